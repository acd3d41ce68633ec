#include "win32/form1.h"

#include <algorithm>
#include <vector>

#include "core/dialogs/auto_path.h"
#include "core/platform/directories.h"
#include "core/platform/file_facts.h"
#include "core/platform/errors.h"
#include "core/settings/settings.h"
#include "win32/resource.h"

namespace korrimo::win {
namespace {

// Window and control places, in twips.
constexpr int kLeft = 1485, kTop = 1545, kWidth = 5415, kHeight = 5790;

std::string CurrentDirectoryOrRoot() {
  try {
    return fs::CurrentDirectory();
  } catch (const RuntimeError&) {
    return RootDirectory("");
  }
}

std::string CannotRead(const char* what, const std::string& path, const RuntimeError& e) {
  return std::string(what) + " " + path + " cannot be read: " + DescribeCode(e.code()) + " (" +
         std::to_string(e.code()) + ").";
}

class Form1 {
 public:
  explicit Form1(AppContext& ctx) : ctx_(ctx) {}

  static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
      SetWindowLongPtrW(h, DWLP_USER, l);
      auto* self = reinterpret_cast<Form1*>(l);
      self->h_ = h;
      self->Create();
      self->Load();
      return FALSE;  // Load gave the directory list the focus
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
    file1_ = AddChild(h_, L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, IDC_FILE1,
                      2205, 2835, 1635, 2760, arial);
    AddChild(h_, L"BUTTON", L"&ok", BS_PUSHBUTTON | WS_TABSTOP, IDC_COMMAND1, 4080, 2880, 1035, 375, arial);
    dir1_ = AddChild(h_, L"LISTBOX", L"", LBS_NOINTEGRALHEIGHT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
                     IDC_DIR1, 240, 3360, 1695, 2190, arial);
    AddChild(h_, L"BUTTON", L"&cancel", BS_PUSHBUTTON | WS_TABSTOP, IDC_COMMAND2, 4095, 3540, 1035, 375, arial);
    GrowToChildren(h_);
  }

  // The Load event: Drive1 at the file system that holds the current
  // directory, the directory list at the auto-path (or the nearest readable
  // directory above it).
  void Load() {
    drives_ = MountedFileSystems();
    for (const auto& d : drives_) SendMessageW(drive1_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Display(d).c_str()));
    const std::string current = MountHolding(drives_, CurrentDirectoryOrRoot());
    auto at = std::find(drives_.begin(), drives_.end(), current);
    driveIndex_ = at == drives_.end() ? 0 : static_cast<int>(at - drives_.begin());
    SendMessageW(drive1_, CB_SETCURSEL, static_cast<WPARAM>(driveIndex_), 0);
    const std::string start = StartDirectory(ctx_.pm.AutoPath, CurrentDirectoryOrRoot(), HomeDirectory());
    try {
      SetDirPath(start);
    } catch (const RuntimeError& e) {
      ctx_.ui->MsgBox(CannotRead("The directory", start, e));
    }
    ShowLabel4();
    SetFocus(dir1_);
    // An auto-path that is gone (deleted, renamed, on a drive not there) is
    // why the dialog opened after a conversion: say so.
    const std::string& autoPath = ctx_.pm.AutoPath;
    if (!autoPath.empty() && !fs::DirectoryExists(autoPath)) {
      bool isFile = false;
      try {
        isFile = fs::IsPresentButNotRegular(autoPath) || fs::FileExists(autoPath);
      } catch (const RuntimeError&) {
      }
      ctx_.ui->MsgBox("The auto-path " + autoPath + " is not there.", msg::kOk, {},
                      DetailText(isFile ? "It is no folder." : "No such folder.",
                                 "The lists show " + path_ +
                                     ". Choose the folder where the formpost files are stored and press ok."));
    }
  }

  // Sets the path of Dir1, and with it the file list and Label4; both lists
  // are read first, so that a directory that cannot be read changes nothing.
  void SetDirPath(const std::string& dir) {
    DirContents c = ReadDirectoryContents(dir);
    entries_ = DirListEntries(dir, c.subdirs);
    path_ = dir;
    SendMessageW(dir1_, LB_RESETCONTENT, 0, 0);
    int selected = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const DirListEntry& e = entries_[i];
      std::wstring shown(static_cast<std::size_t>(e.level) * 2, L' ');
      shown += Display(e.name);
      SendMessageW(dir1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
      if (e.path == dir) selected = static_cast<int>(i);
    }
    SendMessageW(dir1_, LB_SETCURSEL, static_cast<WPARAM>(selected), 0);
    // The Change event of Dir1: the file list follows it.
    filePath_ = path_;
    SendMessageW(file1_, LB_RESETCONTENT, 0, 0);
    for (const auto& f : c.files) SendMessageW(file1_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Display(f).c_str()));
    ShowLabel4();
  }

  void ShowLabel4() { SetWindowTextW(label4_, Display(Label4Text(path_)).c_str()); }

  // Opening a directory of the list: a double-click, or Enter on it.
  void Dir1_Open() {
    const LRESULT i = SendMessageW(dir1_, LB_GETCURSEL, 0, 0);
    if (i < 0 || static_cast<std::size_t>(i) >= entries_.size()) return;
    const std::string dir = entries_[static_cast<std::size_t>(i)].path;
    try {
      SetDirPath(dir);
    } catch (const RuntimeError& e) {
      ctx_.ui->MsgBox(CannotRead("The directory", dir, e));
      SetDirPathShown();
    }
  }
  // Selects the entry of the directory the list shows.
  void SetDirPathShown() {
    for (std::size_t i = 0; i < entries_.size(); ++i)
      if (entries_[i].path == path_) SendMessageW(dir1_, LB_SETCURSEL, i, 0);
  }

  void Drive1_Change() {
    const int index = static_cast<int>(SendMessageW(drive1_, CB_GETCURSEL, 0, 0));
    if (index == driveIndex_ || index < 0 || index >= static_cast<int>(drives_.size())) return;
    const std::string& drive = drives_[static_cast<std::size_t>(index)];
    // The drive that holds the current directory shows that directory; every
    // other one its top directory.
    const std::string cwd = CurrentDirectoryOrRoot();
    const std::string target = MountHolding(drives_, cwd) == drive ? cwd : drive;
    try {
      SetDirPath(target);
      driveIndex_ = index;
    } catch (const RuntimeError& e) {
      SendMessageW(drive1_, CB_SETCURSEL, static_cast<WPARAM>(driveIndex_), 0);
      ctx_.ui->MsgBox(CannotRead("The file system", drive, e) + " The lists still show " + path_ + ".");
    }
  }

  void Command1_Click() {
    Prompter& ui = *ctx_.ui;
    PostModule& pm = ctx_.pm;
    if (ui.MsgBox("Should " + path_ + " be the new path for the formpost attachements?", msg::kYesNoExclamation,
                  "New auto-path") != msg::kAnswerYes)
      return;
    pm.AutoPath = filePath_;
    try {
      WriteSetting(pm, ui, pm.IniPath, "path", pm.AutoPath);
      EndDialog(h_, IDOK);
    } catch (const RuntimeError& e) {
      ui.MsgBox(" " + std::to_string(e.code()), msg::kOk, {},
                DetailText(pm.IniPath, CauseSentence(e),
                           "The settings file could not be created, so the new auto-path holds only until the program "
                           "ends."));
    }
  }

  INT_PTR Handle(UINT m, WPARAM w, LPARAM) {
    if (m == WM_CTLCOLORSTATIC || m == WM_CTLCOLORBTN) return FALSE;
    if (m == WM_CLOSE) {
      EndDialog(h_, IDCANCEL);  // the close box cancels
      return TRUE;
    }
    if (m != WM_COMMAND) return FALSE;
    const int id = LOWORD(w), code = HIWORD(w);
    switch (id) {
      case IDC_COMMAND1:
        if (code == BN_CLICKED) Command1_Click();
        return TRUE;
      case IDC_COMMAND2:
        if (code == BN_CLICKED) EndDialog(h_, IDCANCEL);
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
          Command1_Click();
        } else if (GetFocus() == GetDlgItem(h_, IDC_COMMAND2)) {
          EndDialog(h_, IDCANCEL);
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
  HWND h_ = nullptr, label4_ = nullptr, drive1_ = nullptr, dir1_ = nullptr, file1_ = nullptr;
  std::vector<std::string> drives_;
  int driveIndex_ = 0;
  std::vector<DirListEntry> entries_;
  std::string path_, filePath_;
};

// ---- frmAbout ----------------------------------------------------------------
INT_PTR CALLBACK AboutProc(HWND h, UINT m, WPARAM w, LPARAM l) {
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
      AddChild(h, L"STATIC", L"", SS_BLACKFRAME, IDC_SHAPE1, 5880, 3465, 2955, 435, nullptr);
      label(IDC_LABEL4, L"KorrimoPost for Windows", 6090, 3465, 2640, 225, arial);
      label(IDC_LABEL5, L"formposts made readable", 6090, 3675, 2640, 225, arial);
      HWND image = AddChild(h, L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, IDC_IMAGE1, 6300, 210, 2535, 2850, nullptr);
      // The picture, stretched to the control's size.
      HANDLE pic = LoadImageW(ctx->instance, MAKEINTRESOURCEW(IDI_ABOUT), IMAGE_ICON, TwipsToPixels(2535),
                              TwipsToPixels(2850), 0);
      if (pic) SendMessageW(image, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(pic));
      PlaceTwips(image, 6300, 210, 2535, 2850);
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
  Form1 dialog(ctx);
  DialogBoxParamW(ctx.instance, MAKEINTRESOURCEW(IDD_FORM1), ctx.main, Form1::Proc, reinterpret_cast<LPARAM>(&dialog));
}

void OpenAbout(AppContext& ctx) {
  DialogBoxParamW(ctx.instance, MAKEINTRESOURCEW(IDD_ABOUT), ctx.main, AboutProc, reinterpret_cast<LPARAM>(&ctx));
}

}  // namespace korrimo::win
