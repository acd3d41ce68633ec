#include "win32/form1.h"

#include <shellapi.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "core/dialogs/form1_logic.h"
#include "core/ui/dialog_layouts.h"
#include "win32/resource.h"

namespace korrimo::win {
namespace {

namespace form1 = layout::form1;
namespace about = layout::about;

// The dialog's controls, mapped onto the core's handlers (Form1Logic).
class Form1 : private Form1View {
 public:
  // The logic receives this object as its view while the window handles are still null, so it can
  // show something only after Create has run. ctx.ui is dereferenced here and must already be set.
  explicit Form1(AppContext& ctx) : ctx_(ctx), logic_(ctx.pm, *ctx.ui, *this) {}

  // Dialogs get messages such as WM_SETFONT before WM_INITDIALOG. The user data is still null
  // then, and FALSE leaves those messages to the dialog manager.
  static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
      SetWindowLongPtrW(h, DWLP_USER, l);
      auto* self = reinterpret_cast<Form1*>(l);
      self->h_ = h;
      self->Create();
      // The directory list has the focus, also behind a message of Load.
      SetFocus(self->dir1_);
      // Comes after Create, because what the logic shows is sent to the handles that Create
      // stores.
      self->logic_.Load();
      return FALSE;  // the focus is set
    }
    auto* self = reinterpret_cast<Form1*>(GetWindowLongPtrW(h, DWLP_USER));
    return self ? self->Handle(m, w, l) : FALSE;
  }

 private:
  void Create() {
    SetWindowTextW(h_, Display(form1::kTitle).c_str());
    SendMessageW(h_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconW(ctx_.instance, MAKEINTRESOURCEW(IDI_KORRIMO))));
    // The frame is sized so that its outer size is the designed one.
    SizeAt(h_, form1::kWindow.left, form1::kWindow.top, form1::kWindow.width, form1::kWindow.height);
    HFONT arial = NamedFont(L"Arial");
    auto label = [&](int id, const layout::Control& lbl) {
      return AddChild(h_, L"STATIC", Display(lbl.text), SS_LEFT | SS_NOPREFIX, id, lbl.box, arial);
    };
    label(IDC_LABEL1, form1::kLabel1);
    label(IDC_LABEL2, form1::kLabel2);
    label(IDC_LABEL3, form1::kLabel3);
    label(IDC_LABEL6, form1::kLabel6);
    label(IDC_LABEL5, form1::kLabel5);
    label4_ = label(IDC_LABEL4, form1::kLabel4);
    // The drop-down list opens below the field; its height is the list's.
    layout::Box drive = form1::kDrive1.box;
    drive.height = 2400;
    // Both lists draw their own lines (an icon, and the directories'
    // indent) and keep their names as strings, so that typing a letter
    // moves to the name that begins with it.
    drive1_ = AddChild(h_, L"COMBOBOX", L"",
                       CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP, IDC_DRIVE1,
                       drive, arial);
    file1_ = AddChild(h_, L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, IDC_FILE1,
                      form1::kFile1.box, arial);
    AddChild(h_, L"BUTTON", Display(form1::kCommand1.text), BS_PUSHBUTTON | WS_TABSTOP, IDC_COMMAND1,
             form1::kCommand1.box, arial);
    dir1_ = AddChild(h_, L"LISTBOX", L"",
                     LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER |
                         WS_TABSTOP,
                     IDC_DIR1, form1::kDir1.box, arial);
    AddChild(h_, L"BUTTON", Display(form1::kCommand2.text), BS_PUSHBUTTON | WS_TABSTOP, IDC_COMMAND2,
             form1::kCommand2.box, arial);
    FitLabels(h_);
    GrowToChildren(h_);
  }

  // ---- what the handlers show ----
  void ShowDrives(const std::vector<std::string>& drives, std::size_t index) override {
    SendMessageW(drive1_, CB_RESETCONTENT, 0, 0);
    for (const auto& d : drives) SendMessageW(drive1_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Display(d).c_str()));
    SelectDrive(index);
  }
  void SelectDrive(std::size_t index) override { SendMessageW(drive1_, CB_SETCURSEL, index, 0); }
  // Each entry's name; its level and whether it is open go with it, for the
  // drawing of its indent and icon.
  void ShowDirList(const std::vector<DirListEntry>& entries, std::size_t chosen) override {
    SendMessageW(dir1_, LB_RESETCONTENT, 0, 0);
    for (const DirListEntry& e : entries) {
      const auto at = SendMessageW(dir1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Display(e.name).c_str()));
      const LPARAM look = (e.level << 2) | (e.level == 0 ? kRoot : e.open ? kOpen : 0);
      SendMessageW(dir1_, LB_SETITEMDATA, static_cast<WPARAM>(at), look);
    }
    SelectDirEntry(chosen);
  }
  void SelectDirEntry(std::size_t index) override { SendMessageW(dir1_, LB_SETCURSEL, index, 0); }
  void ShowFiles(const std::vector<std::string>& names) override {
    SendMessageW(file1_, LB_RESETCONTENT, 0, 0);
    for (const auto& f : names) SendMessageW(file1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Display(f).c_str()));
  }
  void ShowLabel4(const std::string& shown, const std::string&) override {
    SetWindowTextW(label4_, Display(shown).c_str());
  }
  void Close(bool accepted) override { EndDialog(h_, accepted ? IDOK : IDCANCEL); }

  // Opening a directory of the list: a double-click, or Enter on it.
  void Dir1_Open() { logic_.Dir1_OpenEntry(SendMessageW(dir1_, LB_GETCURSEL, 0, 0)); }
  void Drive1_Change() { logic_.Drive1_Change(static_cast<int>(SendMessageW(drive1_, CB_GETCURSEL, 0, 0))); }

  // ---- the lists' lines: the shell's small icon, and a directory's indent ----
  static constexpr LPARAM kOpen = 1, kRoot = 2;
  // The shell's small icon for a folder (open or closed) of any name, or for
  // a drive's root.
  static HICON SmallIcon(const wchar_t* path, DWORD attributes, UINT flags) {
    SHFILEINFOW info{};
    if (!SHGetFileInfoW(path, attributes, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | flags)) return nullptr;
    return info.hIcon;
  }
  // A folder's icon, closed or open; the root, a drive's or a share's, has
  // its own.
  HICON Icon(LPARAM look, const std::wstring& name) {
    if (look & kRoot) return DriveIcon(name);
    const int which = (look & kOpen) ? 1 : 0;
    if (!icons_[which])
      icons_[which] = SmallIcon(L"folder", FILE_ATTRIBUTE_DIRECTORY,
                                SHGFI_USEFILEATTRIBUTES | (which == 1 ? SHGFI_OPENICON : 0));
    return icons_[which];
  }
  HICON DriveIcon(const std::wstring& root) {
    auto it = driveIcons_.find(root);
    if (it == driveIcons_.end()) it = driveIcons_.emplace(root, SmallIcon(root.c_str(), 0, 0)).first;
    return it->second;
  }
  static int IconSize() { return GetSystemMetrics(SM_CXSMICON); }
  void MeasureLine(MEASUREITEMSTRUCT* mi) const {
    HDC dc = GetDC(h_);
    HGDIOBJ old = SelectObject(dc, NamedFont(L"Arial"));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(h_, dc);
    mi->itemHeight = static_cast<UINT>(std::max<int>(tm.tmHeight, GetSystemMetrics(SM_CYSMICON)) + 2);
  }
  void DrawLine(const DRAWITEMSTRUCT* di) {
    const bool list = di->CtlType == ODT_LISTBOX;
    HWND control = di->hwndItem;
    HDC dc = di->hDC;
    RECT r = di->rcItem;
    const bool selected = (di->itemState & ODS_SELECTED) != 0;
    FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    if (di->itemID == static_cast<UINT>(-1)) return;
    const auto len = SendMessageW(control, list ? LB_GETTEXTLEN : CB_GETLBTEXTLEN, di->itemID, 0);
    std::wstring name(static_cast<std::size_t>(std::max<LRESULT>(len, 0)) + 1, L'\0');
    SendMessageW(control, list ? LB_GETTEXT : CB_GETLBTEXT, di->itemID, reinterpret_cast<LPARAM>(name.data()));
    name.resize(static_cast<std::size_t>(std::max<LRESULT>(len, 0)));
    const int size = IconSize();
    int x = r.left + 2;
    HICON icon = nullptr;
    if (list) {
      const LPARAM look = static_cast<LPARAM>(di->itemData);
      x += static_cast<int>(look >> 2) * (size * 3 / 4);
      icon = Icon(look, name);
    } else {
      icon = DriveIcon(name);
    }
    if (icon) DrawIconEx(dc, x, r.top + (r.bottom - r.top - size) / 2, icon, size, size, 0, nullptr, DI_NORMAL);
    r.left = x + size + 3;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextW(dc, name.c_str(), static_cast<int>(name.size()), &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    if ((di->itemState & ODS_FOCUS) && !(di->itemState & ODS_NOFOCUSRECT)) DrawFocusRect(dc, &di->rcItem);
  }

  INT_PTR Handle(UINT m, WPARAM w, LPARAM l) {
    if (m == WM_CTLCOLORSTATIC || m == WM_CTLCOLORBTN) return FALSE;
    if (m == WM_MEASUREITEM) {
      MeasureLine(reinterpret_cast<MEASUREITEMSTRUCT*>(l));
      return TRUE;
    }
    if (m == WM_DRAWITEM) {
      DrawLine(reinterpret_cast<const DRAWITEMSTRUCT*>(l));
      return TRUE;
    }
    if (m == WM_DESTROY) {
      for (HICON& i : icons_)
        if (i) DestroyIcon(std::exchange(i, nullptr));
      for (auto& [root, icon] : driveIcons_)
        if (icon) DestroyIcon(icon);
      driveIcons_.clear();
      return FALSE;
    }
    if (m == WM_CLOSE) {
      logic_.Command2_Click();  // the close box cancels
      return TRUE;
    }
    if (m != WM_COMMAND) return FALSE;
    const int id = LOWORD(w), code = HIWORD(w);
    switch (id) {
      case IDC_COMMAND1:
        if (code == BN_CLICKED) logic_.Command1_Click();
        return TRUE;
      case IDC_COMMAND2:
        if (code == BN_CLICKED) logic_.Command2_Click();
        return TRUE;
      case IDC_DIR1:
        if (code == LBN_DBLCLK) Dir1_Open();
        return TRUE;
      case IDC_DRIVE1:
        if (code == CBN_SELCHANGE) Drive1_Change();
        return TRUE;
      case IDOK:
        // Enter: opens the directory chosen in the directory list, or
        // presses the button that has the focus; neither button is a default.
        if (GetFocus() == dir1_) {
          Dir1_Open();
        } else if (GetFocus() == GetDlgItem(h_, IDC_COMMAND1)) {
          logic_.Command1_Click();
        } else if (GetFocus() == GetDlgItem(h_, IDC_COMMAND2)) {
          logic_.Command2_Click();
        }
        return TRUE;
      case IDCANCEL:
        // Esc: neither button is a cancel button, so it does nothing.  The
        // close box comes as WM_CLOSE.
        return TRUE;
      default:
        return FALSE;
    }
  }

  AppContext& ctx_;
  Form1Logic logic_;
  HWND h_ = nullptr, label4_ = nullptr, drive1_ = nullptr, dir1_ = nullptr, file1_ = nullptr;
  HICON icons_[2] = {};  // a folder, an open folder
  std::map<std::wstring, HICON> driveIcons_;  // each drive's own, by its root
};

// ---- frmAbout ----------------------------------------------------------------
INT_PTR CALLBACK AboutProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_INITDIALOG: {
      auto* ctx = reinterpret_cast<AppContext*>(l);
      SetWindowTextW(h, Display(about::kTitle).c_str());
      SizeCentred(h, about::kWidth, about::kHeight);
      HFONT arial = NamedFont(L"Arial"), sans = NamedFont(L"MS Sans Serif");
      auto label = [&](int id, const layout::Control& lbl, HFONT f) {
        AddChild(h, L"STATIC", Display(lbl.text), SS_LEFT | SS_NOPREFIX, id, lbl.box, f);
      };
      label(IDC_LABEL1, about::kLabel1, arial);
      label(IDC_LABEL2, about::kLabel2, arial);
      label(IDC_LABEL3, about::kLabel3, arial);
      label(IDC_LABEL6, about::kLabel6, arial);
      label(IDC_LABEL7, about::kLabel7, sans);
      AddChild(h, L"BUTTON", Display(about::kCmdAbout.text), BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, about::kCmdAbout.box,
               arial);
      AddChild(h, L"STATIC", L"", SS_BLACKFRAME, IDC_SHAPE1, about::kShape1.box, nullptr);
      label(IDC_LABEL4, about::kLabel4, arial);
      label(IDC_LABEL5, about::kLabel5, arial);
      HWND image = AddChild(h, L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, IDC_IMAGE1, about::kImage1.box, nullptr);
      // The picture, stretched to the control's size.
      HANDLE pic = LoadImageW(ctx->instance, MAKEINTRESOURCEW(IDI_ABOUT), IMAGE_ICON,
                              TwipsToPixels(about::kImage1.box.width), TwipsToPixels(about::kImage1.box.height), 0);
      if (pic) SendMessageW(image, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(pic));
      PlaceTwips(image, about::kImage1.box.left, about::kImage1.box.top, about::kImage1.box.width,
                 about::kImage1.box.height);
      FitLabels(h);
      GrowToChildren(h);
      CentreOnScreen(h);
      SetFocus(GetDlgItem(h, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      // "&ok", Enter and Esc close it.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        EndDialog(h, IDOK);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

void OpenForm1(AppContext& ctx) {
  // DialogBoxParamW returns only after the dialog has ended, so this local object outlives the
  // pointer kept in the window.
  Form1 dialog(ctx);
  DialogBoxParamW(ctx.instance, MAKEINTRESOURCEW(IDD_FORM1), ctx.main, Form1::Proc, reinterpret_cast<LPARAM>(&dialog));
}

void OpenAbout(AppContext& ctx) {
  DialogBoxParamW(ctx.instance, MAKEINTRESOURCEW(IDD_ABOUT), ctx.main, AboutProc, reinterpret_cast<LPARAM>(&ctx));
}

}  // namespace korrimo::win
