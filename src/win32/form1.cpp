/*
 * Runs two modal dialogs whose controls are created in code at places given in twips. In the
 * first, window messages go from the dialog procedure to Form1Logic, and the logic answers through
 * the view interface that the dialog class implements, so the class holds window handles but no
 * list contents of its own. The object's address travels through the dialog parameter into the
 * window's user data, where later messages find it. The about box keeps no state: it is laid out
 * once and then waits for the command that closes it.
 */
#include "win32/form1.h"

#include <algorithm>
#include <vector>

#include "core/dialogs/form1_logic.h"
#include "win32/resource.h"

namespace korrimo::win {
namespace {

// Window and control places, in twips.
constexpr int kLeft = 1485, kTop = 1545, kWidth = 5415, kHeight = 5790;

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
    SetWindowTextW(h_, L"choose the auto-path");
    SendMessageW(h_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(LoadIconW(ctx_.instance, MAKEINTRESOURCEW(IDI_KORRIMO))));
    // The frame is sized so that its outer size is the designed one.
    SizeAt(h_, kLeft, kTop, kWidth, kHeight);
    HFONT arial = NamedFont(L"Arial");
    // SS_NOPREFIX shows an "&" as it is instead of underlining the next letter. The handle is
    // returned for the one label whose text changes later.
    auto label = [&](int id, const wchar_t* text, int l, int t, int w, int hgt) {
      return AddChild(h_, L"STATIC", text, SS_LEFT | SS_NOPREFIX, id, l, t, w, hgt, arial);
    };
    label(IDC_LABEL1, L"Choose the directory, where the formpost mail attachement files are stored. ", 240, 210, 4860,
          435);
    label(IDC_LABEL2,
          L"This info is saved and acted upon in every later session. The convert-action will convert all "
          L"formpost-files from this directory, stores them into one textfile and deletes them. ",
          210, 735, 4935, 645);
    label(IDC_LABEL3, L"The output textfile-name has the currend date and the suffix .txt - eg. : 12_12_96.txt", 210,
          1470, 4635, 495);
    label(IDC_LABEL6, L"The output textfile is then shown in the editor, so you dont have to save it. ", 210, 1995, 5055,
          435);
    label(IDC_LABEL5, L"auto-path:", 210, 2520, 750, 225);
    label4_ = label(IDC_LABEL4, L"", 1155, 2520, 4005, 225);
    // The drop-down list opens below the field; its height is the list's.
    drive1_ = AddChild(h_, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, IDC_DRIVE1, 240, 2835, 1695,
                       2400, arial);
    // Without LBS_NOTIFY this list reports neither selections nor double-clicks, so Handle has no
    // case for it: it only displays names.
    file1_ = AddChild(h_, L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, IDC_FILE1,
                      2205, 2835, 1635, 2760, arial);
    // Uses its own id instead of IDOK, so Handle can tell a click on it from the IDOK that Enter
    // produces while a list has the focus.
    AddChild(h_, L"BUTTON", L"&ok", BS_PUSHBUTTON | WS_TABSTOP, IDC_COMMAND1, 4080, 2880, 1035, 375, arial);
    // LBS_NOTIFY is what makes the list send LBN_DBLCLK; without it a double-click would open
    // nothing.
    dir1_ = AddChild(h_, L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                     IDC_DIR1, 240, 3360, 1695, 2190, arial);
    AddChild(h_, L"BUTTON", L"&cancel", BS_PUSHBUTTON | WS_TABSTOP, IDC_COMMAND2, 4095, 3540, 1035, 375, arial);
    // Done once all controls exist. The file list ends at 2835 + 2760 = 5595 twips, which leaves
    // only 195 of the outer height of 5790 for caption and borders, or 13 pixels at 96 dpi.
    GrowToChildren(h_);
  }

  // ---- what the handlers show ----
  void ShowDrives(const std::vector<std::string>& drives, std::size_t index) override {
    // Emptied first, or the old entries would shift the positions. The box has no CBS_SORT, so
    // entries keep the vector's order and an index means the same drive here and in the logic.
    SendMessageW(drive1_, CB_RESETCONTENT, 0, 0);
    for (const auto& d : drives) SendMessageW(drive1_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Display(d).c_str()));
    SelectDrive(index);
  }
  // CB_SETCURSEL sends no CBN_SELCHANGE, so a selection made by the logic does not come back as
  // Drive1_Change.
  void SelectDrive(std::size_t index) override { SendMessageW(drive1_, CB_SETCURSEL, index, 0); }
  // Indented by level, as a list box shows no tree.
  void ShowDirList(const std::vector<DirListEntry>& entries, std::size_t chosen) override {
    SendMessageW(dir1_, LB_RESETCONTENT, 0, 0);
    for (const DirListEntry& e : entries) {
      // Two spaces a level: an entry of level 3 starts after six. The list is unsorted, so row n
      // is entries[n], and Dir1_Open can hand over the bare row number.
      std::wstring shown(static_cast<std::size_t>(e.level) * 2, L' ');
      shown += Display(e.name);
      SendMessageW(dir1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
    }
    // Must follow the filling, since LB_RESETCONTENT also drops the selection.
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
  // EndDialog only marks the dialog as ending. The window goes once the current message is done,
  // so a handler may still use the controls after calling this.
  void Close(bool accepted) override { EndDialog(h_, accepted ? IDOK : IDCANCEL); }

  // Opening a directory of the list: a double-click, or Enter on it.
  void Dir1_Open() { logic_.Dir1_OpenEntry(SendMessageW(dir1_, LB_GETCURSEL, 0, 0)); }
  void Drive1_Change() { logic_.Drive1_Change(static_cast<int>(SendMessageW(drive1_, CB_GETCURSEL, 0, 0))); }

  // TRUE means the message is dealt with; FALSE leaves it to the dialog manager's default
  // handling.
  INT_PTR Handle(UINT m, WPARAM w, LPARAM) {
    if (m == WM_CTLCOLORSTATIC || m == WM_CTLCOLORBTN) return FALSE;
    // Left to the dialog manager, WM_CLOSE would turn into an IDCANCEL command, which the switch
    // below swallows, and the close box would have no effect.
    if (m == WM_CLOSE) {
      logic_.Command2_Click();  // the close box cancels
      return TRUE;
    }
    if (m != WM_COMMAND) return FALSE;
    // Notification numbers overlap between control classes: 1 is LBN_SELCHANGE from a list box but
    // CBN_SELCHANGE from a combo box. So the id is looked at first and the code only within its
    // case.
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
  // Null until WM_INITDIALOG. Only controls that are filled or read later are kept; the two
  // buttons are looked up by id.
  HWND h_ = nullptr, label4_ = nullptr, drive1_ = nullptr, dir1_ = nullptr, file1_ = nullptr;
};

// ---- frmAbout ----------------------------------------------------------------
INT_PTR CALLBACK AboutProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The context arrives as the parameter of WM_INITDIALOG and is needed only there, so nothing is
  // stored in the window.
  switch (m) {
    case WM_INITDIALOG: {
      auto* ctx = reinterpret_cast<AppContext*>(l);
      SizeCentred(h, 8985, 4170);
      HFONT arial = NamedFont(L"Arial"), sans = NamedFont(L"MS Sans Serif");
      auto label = [&](int id, const wchar_t* text, int left, int top, int width, int height, HFONT f) {
        AddChild(h, L"STATIC", text, SS_LEFT | SS_NOPREFIX, id, left, top, width, height, f);
      };
      label(IDC_LABEL1,
            L"Picture this: you have your page on the web. You have the eudora mailclient, or a programm wich "
            L"stores mail-attachments in a special directory automatically.",
            315, 105, 5685, 645, arial);
      label(IDC_LABEL2,
            L"With this programm you can convert html-form contents wich are emailed to you to a human readable "
            L"format - easily.",
            315, 735, 5685, 435, arial);
      label(IDC_LABEL3,
            L"Eudora names incoming attachment-files \"formpost\" resp. \"formpos1\", \"formpos2\"... If your files "
            L"have another naming-convention, you can specify a filter for this like *.att or *.pos. Note that the "
            L"output-files have the extension .txt.",
            315, 1260, 5685, 645, arial);
      label(IDC_LABEL6,
            L"Sample-formpost-files are included. Also included is a html-file with a standard answer-form. To use "
            L"it, you just have to open it in a editor and type in your email-adress. Get online, load this file, "
            L"fill it out and post it with the submit-button. After appropriate-time, check your mailaccount and "
            L"recieve the postings. Then convert the attachment-files with this programm. ",
            315, 1995, 5685, 1065, arial);
      label(IDC_LABEL7, L"...enjoy!", 5040, 3045, 855, 225, sans);
      AddChild(h, L"BUTTON", L"&ok", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK, 315, 3465, 2850, 435, arial);
      // Frames the two labels that follow: it runs from 3465 to 3465 + 435 = 3900 twips, and the
      // lower label ends at 3675 + 225 = 3900.
      AddChild(h, L"STATIC", L"", SS_BLACKFRAME, IDC_SHAPE1, 5880, 3465, 2955, 435, nullptr);
      label(IDC_LABEL4, L"KorrimoPost for Windows", 6090, 3465, 2640, 225, arial);
      label(IDC_LABEL5, L"formposts made readable", 6090, 3675, 2640, 225, arial);
      HWND image = AddChild(h, L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, IDC_IMAGE1, 6300, 210, 2535, 2850, nullptr);
      // The picture, stretched to the control's size.
      HANDLE pic = LoadImageW(ctx->instance, MAKEINTRESOURCEW(IDI_ABOUT), IMAGE_ICON, TwipsToPixels(2535),
                              TwipsToPixels(2850), 0);
      // If the picture cannot be loaded, the control stays empty and the box opens all the same.
      if (pic) SendMessageW(image, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(pic));
      // A static control may take on the size of the icon it is given, so its place is set again
      // afterwards.
      PlaceTwips(image, 6300, 210, 2535, 2850);
      GrowToChildren(h);
      // Growing the window after SizeCentred can move its middle, hence the second centring.
      CentreOnScreen(h);
      SetFocus(GetDlgItem(h, IDOK));
      return FALSE;
    }
    case WM_COMMAND:
      // "&ok", Enter and Esc close it.
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        // Both ways out give the same result, as OpenAbout does not look at it.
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
