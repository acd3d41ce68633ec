#include "win32/win_prompter.h"

#include "core/menu/menu_table.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>

#include "core/platform/wide_text.h"
#include "core/ui/progress_pace.h"
#include "win32/form1.h"
#include "win32/resource.h"

namespace korrimo::win {

// ---- message boxes ----------------------------------------------------------
namespace {

// A box with Yes and No only has no answer for Esc or its close box: Windows
// ignores both there, and Wine answers them with IDCANCEL.  While such a box
// is up, a hook on its creation keeps both from reaching it.
HHOOK g_cbtHook = nullptr;

LRESULT CALLBACK NoCancelProc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR) {
  if (m == WM_COMMAND && LOWORD(w) == IDCANCEL) return 0;
  if (m == WM_CLOSE) return 0;
  if (m == WM_SYSCOMMAND && (w & 0xFFF0) == SC_CLOSE) return 0;
  return DefSubclassProc(h, m, w, l);
}

LRESULT CALLBACK CbtProc(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(w);
    wchar_t cls[16] = {};
    GetClassNameW(box, cls, 16);
    if (lstrcmpW(cls, L"#32770") == 0) {
      SetWindowSubclass(box, NoCancelProc, 1, 0);
      if (HMENU sys = GetSystemMenu(box, FALSE)) EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
  }
  return CallNextHookEx(g_cbtHook, code, w, l);
}

}  // namespace

WinPrompter::WinPrompter(AppContext& ctx) : ctx_(ctx) {}
WinPrompter::~WinPrompter() = default;

HWND WinPrompter::Owner() const {
  // The window that is active in this program (a dialog over the main
  // window), else the main window.
  HWND active = GetActiveWindow();
  return active ? active : ctx_.main;
}

int WinPrompter::MsgBox(const std::string& prompt, int style, const std::string& title, const std::string& detail) {
  std::string text = prompt;
  if (!detail.empty()) text += "\r\n\r\n" + detail;
  const bool yesNo = IsYesNoStyle(style);
  UINT flags = MB_OK;
  if (style == msg::kExclamation) flags = MB_OK | MB_ICONEXCLAMATION;
  if (style == msg::kYesNoExclamation) flags = MB_YESNO | MB_ICONEXCLAMATION;
  if (style == msg::kYesNoQuestion) flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
  if (style == msg::kYesNoQuestionYesDefault) flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1;
  const std::wstring wtext = Display(text), wtitle = Display(EffectiveTitle(title));
  HWND owner = Owner();
  if (!yesNo) {
    MessageBoxW(owner, wtext.c_str(), wtitle.c_str(), flags);
    return msg::kAnswerOk;
  }
  for (;;) {
    g_cbtHook = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
    const int r = MessageBoxW(owner, wtext.c_str(), wtitle.c_str(), flags);
    if (g_cbtHook) UnhookWindowsHookEx(g_cbtHook);
    g_cbtHook = nullptr;
    if (r == IDYES) return msg::kAnswerYes;
    if (r == IDNO) return msg::kAnswerNo;
    // Neither answer: the box is asked again.  0 means it could not be shown.
    if (r == 0) return msg::kAnswerNo;
  }
}

// The box of MsgBox with OK (the default, also for Esc and the close box) and
// a second button that closes it too and opens the file with the program
// the system opens such files with (for a .txt file the user's text editor),
// or with Notepad where none is registered.
void WinPrompter::FileMessage(const std::string& prompt, const std::string& detail, const std::string& file) {
  constexpr int kOpenInEditor = 100;
  std::string text = prompt;
  if (!detail.empty()) text += "\r\n\r\n" + detail;
  const std::wstring wtext = Display(text), wtitle = Display(EffectiveTitle({}));
  const TASKDIALOG_BUTTON open{kOpenInEditor, L"Open in text editor"};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = Owner();
  config.hInstance = ctx_.instance;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = wtitle.c_str();
  config.pszContent = wtext.c_str();
  config.cButtons = 1;
  config.pButtons = &open;
  config.nDefaultButton = IDOK;
  // Wide enough for the message's longest line (dialog units).
  config.cxWidth = 260;
  int chosen = 0;
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) {
    // Without the task dialog (no common controls 6) the message alone.
    MsgBox(prompt, msg::kOk, {}, detail);
    return;
  }
  if (chosen != kOpenInEditor) return;
  const std::wstring name = WideFromUtf8(file);
  auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(ctx_.main, L"open", name.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // No program is registered for the file's type: Notepad, which every
  // Windows has, opens it.
  if (started == SE_ERR_NOASSOC) {
    const std::wstring quoted = L"\"" + name + L"\"";
    started = reinterpret_cast<INT_PTR>(
        ShellExecuteW(ctx_.main, L"open", L"notepad.exe", quoted.c_str(), nullptr, SW_SHOWNORMAL));
  }
  if (started <= 32)
    MsgBox(kNoProgramOpenedFile, msg::kExclamation, {}, NoProgramOpenedDetail(file));
}

bool WinPrompter::OpenMailto(const std::string& uri) {
  // The program registered for mailto: links opens a new message; without
  // one ShellExecuteW says so (SE_ERR_NOASSOC and the like, all 32 or less).
  const auto started = reinterpret_cast<INT_PTR>(
      ShellExecuteW(ctx_.main, L"open", WideFromUtf8(uri).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return started > 32;
}

// ---- the input box -----------------------------------------------------------
namespace {

struct InputState {
  std::wstring prompt, title, text;
  bool ok = false;
};

INT_PTR CALLBACK InputProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* s = reinterpret_cast<InputState*>(GetWindowLongPtrW(h, DWLP_USER));
  switch (m) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(h, DWLP_USER, l);
      s = reinterpret_cast<InputState*>(l);
      SetWindowTextW(h, s->title.c_str());
      SetDlgItemTextW(h, IDC_PROMPT, s->prompt.c_str());
      SetDlgItemTextW(h, IDC_ANSWER, s->text.c_str());
      SendDlgItemMessageW(h, IDC_ANSWER, EM_SETSEL, 0, -1);
      CentreOnOwner(h);
      SetFocus(GetDlgItem(h, IDC_ANSWER));
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(w) == IDOK) {
        s->text = WindowText(GetDlgItem(h, IDC_ANSWER));
        s->ok = true;
        EndDialog(h, IDOK);
        return TRUE;
      }
      if (LOWORD(w) == IDCANCEL) {
        EndDialog(h, IDCANCEL);
        return TRUE;
      }
      break;
    default:
      break;
  }
  return FALSE;
}

}  // namespace

std::string WinPrompter::InputBox(const std::string& prompt, const std::string& title,
                                  const std::string& defaultText) {
  // The offered text keeps its bytes when it comes back unedited.
  LineCodecs codecs;
  const std::u16string shown = DecodeForDisplay(defaultText, &codecs);
  InputState s{Display(prompt), Display(EffectiveTitle(title)), std::wstring(shown.begin(), shown.end())};
  DialogBoxParamW(ctx_.instance, MAKEINTRESOURCEW(IDD_INPUT), Owner(), InputProc, reinterpret_cast<LPARAM>(&s));
  if (!s.ok) return std::string();
  return EncodeFromDisplay(std::u16string(s.text.begin(), s.text.end()), &codecs);
}

// ---- the file dialogs ----------------------------------------------------------
std::wstring CommonDialogFilter(const std::string& filter) {
  std::wstring out = Display(filter);
  for (wchar_t& c : out)
    if (c == L'|') c = L'\0';
  out.push_back(L'\0');
  out.push_back(L'\0');
  return out;
}

std::optional<std::string> WinPrompter::FileDialog(FileDialogAction action, const FileDialogOptions& options) {
  const std::wstring filter = CommonDialogFilter(options.Filter);
  std::wstring name(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Owner();
  ofn.lpstrFilter = filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(options.FilterIndex);
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = static_cast<DWORD>(name.size());
  // The document's own name (the dialog opens in its folder with it), or
  // the folder to start in.
  std::wstring dir;
  if (const std::wstring offered = WideFromUtf8(options.InitialName);
      !offered.empty() && offered.size() < name.size()) {
    std::copy(offered.begin(), offered.end(), name.begin());
  } else if (!options.InitialDir.empty()) {
    dir = WideFromUtf8(options.InitialDir);
    ofn.lpstrInitialDir = dir.c_str();
  }
  // The dialog asks no question of its own: the program asks "Overwrite
  // file?"; it keeps the current directory as it was.
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  const bool save = action == FileDialogAction::kSave;
  if (!save) ofn.Flags |= OFN_FILEMUSTEXIST;
  const BOOL ok = save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn);
  if (!ok) return std::nullopt;
  name.resize(wcslen(name.c_str()));
  return Utf8FromWide(name);
}

void WinPrompter::AutoPathDialog() { OpenForm1(ctx_); }

// ---- progress -------------------------------------------------------------------
class WinProgress : public ProgressSink {
 public:
  WinProgress(AppContext& ctx, const std::string& title) : ctx_(ctx), title_(Display(EffectiveTitle(title))) {}
  ~WinProgress() override {
    if (dialog_) DestroyWindow(dialog_);
  }
  bool Report(int done, int total, const std::string& name) override {
    if (cancelled_) return false;
    const ProgressPace::Step step = pace_.Next(dialog_ != nullptr);
    if (step == ProgressPace::Step::kNone) return !cancelled_;
    if (step == ProgressPace::Step::kShow) Show();
    if (!dialog_) return !cancelled_;
    HWND bar = GetDlgItem(dialog_, IDC_PROGRESSBAR);
    SendMessageW(bar, PBM_SETMARQUEE, FALSE, 0);
    SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) & ~static_cast<LONG_PTR>(PBS_MARQUEE));
    SendMessageW(bar, PBM_SETRANGE32, 0, total);
    SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    SetDlgItemTextW(dialog_, IDC_PROMPT,
                    (L"converting " + std::to_wstring(done) + L" of " + std::to_wstring(total) + L"\r\n" +
                     Display(name))
                        .c_str());
    Pump();
    return !cancelled_;
  }
  bool Waiting(const std::string& text) override {
    if (!dialog_) Show();
    const std::wstring label = Display(text);
    if (WindowText(GetDlgItem(dialog_, IDC_PROMPT)) != label) {
      HWND bar = GetDlgItem(dialog_, IDC_PROGRESSBAR);
      SetWindowLongPtrW(bar, GWL_STYLE, GetWindowLongPtrW(bar, GWL_STYLE) | PBS_MARQUEE);
      SendMessageW(bar, PBM_SETMARQUEE, TRUE, 50);
      SetDlgItemTextW(dialog_, IDC_PROMPT, label.c_str());
    }
    Pump();
    return !cancelled_;
  }
  // The dialog's messages are looked at every few milliseconds, so that a
  // Cancel answers at once, also while the command commits what it did.
  bool AnswersWhileBusy() const override { return true; }
  bool Poll() override {
    const auto now = std::chrono::steady_clock::now();
    if (dialog_ && now - lastPump_ >= kPollEvery) {
      lastPump_ = now;
      Pump();
    }
    return !cancelled_;
  }
  void Finish() override {
    if (!dialog_) return;
    EnableWindow(ctx_.main, TRUE);
    DestroyWindow(dialog_);
    dialog_ = nullptr;
  }

 private:
  static INT_PTR CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_INITDIALOG) {
      SetWindowLongPtrW(h, DWLP_USER, l);
      return TRUE;
    }
    auto* self = reinterpret_cast<WinProgress*>(GetWindowLongPtrW(h, DWLP_USER));
    if (self && m == WM_COMMAND && LOWORD(w) == IDCANCEL) {
      // Answered at once: the run stops before its next file and keeps
      // what it converted.
      self->cancelled_ = true;
      EnableWindow(GetDlgItem(h, IDCANCEL), FALSE);
      SetDlgItemTextW(h, IDC_PROMPT, L"stopping; the formposts converted so far are kept");
      return TRUE;
    }
    return FALSE;
  }
  void Show() {
    dialog_ = CreateDialogParamW(ctx_.instance, MAKEINTRESOURCEW(IDD_PROGRESS), ctx_.main, Proc,
                                 reinterpret_cast<LPARAM>(this));
    if (!dialog_) return;
    SetWindowTextW(dialog_, title_.c_str());
    CentreOnOwner(dialog_);
    // Modal: the main window takes no input while the run goes on.
    EnableWindow(ctx_.main, FALSE);
    ShowWindow(dialog_, SW_SHOW);
    UpdateWindow(dialog_);
  }
  void Pump() {
    lastPump_ = std::chrono::steady_clock::now();
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (m.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(m.wParam));
        cancelled_ = true;
        break;
      }
      if (dialog_ && IsDialogMessageW(dialog_, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }

  AppContext& ctx_;
  std::wstring title_;
  HWND dialog_ = nullptr;
  bool cancelled_ = false;
  ProgressPace pace_;
  static constexpr std::chrono::milliseconds kPollEvery{15};
  std::chrono::steady_clock::time_point lastPump_{};
};

ProgressSink* WinPrompter::BeginProgress(const std::string& title) {
  progress_ = std::make_unique<WinProgress>(ctx_, title);
  return progress_.get();
}

std::string WinPrompter::MenuShortcut(MenuCommand command) const { return MenuShortcutText(command); }

}  // namespace korrimo::win
