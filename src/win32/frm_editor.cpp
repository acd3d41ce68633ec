#include "win32/frm_editor.h"

#include <commctrl.h>

#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "core/app/start_up.h"
#include "core/convert/convert_command.h"
#include "core/dialogs/filter_prompt.h"
#include "core/editor/clipboard_commands.h"
#include "core/editor/document_commands.h"
#include "core/platform/errors.h"
#include "core/settings/settings.h"
#include "win32/form1.h"
#include "win32/resource.h"

namespace korrimo::win {

bool frmEditor::Create(int show) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = ctx_.instance;
  wc.hIcon = LoadIconW(ctx_.instance, MAKEINTRESOURCEW(IDI_KORRIMO));
  wc.hIconSm = static_cast<HICON>(LoadImageW(ctx_.instance, MAKEINTRESOURCEW(IDI_KORRIMO), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"frmEditor";
  if (!RegisterClassExW(&wc)) return false;
  menu_ = LoadMenuW(ctx_.instance, MAKEINTRESOURCEW(IDR_MENU));
  file_ = GetSubMenu(menu_, 0);
  edit_ = GetSubMenu(menu_, 1);
  accel_ = LoadAcceleratorsW(ctx_.instance, MAKEINTRESOURCEW(IDR_ACCEL));
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  hwnd_ = CreateWindowExW(0, L"frmEditor", L"Korrimo Editor: Untitled", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, TwipsToPixels(kEditorWidthTwips), TwipsToPixels(kEditorHeightTwips),
                          nullptr, menu_, ctx_.instance, this);
  if (!hwnd_) return false;
  caption_ = "Korrimo Editor: Untitled";
  ctx_.main = hwnd_;
  StartUp(ctx_);
  SizeCentred(hwnd_, kEditorWidthTwips, kEditorHeightTwips);
  ShowWindow(hwnd_, show);
  UpdateWindow(hwnd_);
  SetFocus(txtEdit_);
  return true;
}

LRESULT CALLBACK frmEditor::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE) {
    auto* self = static_cast<frmEditor*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->hwnd_ = h;
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<frmEditor*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->Handle(m, w, l) : DefWindowProcW(h, m, w, l);
}

LRESULT frmEditor::Handle(UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_CREATE:
      // No border, both scroll bars (no wrapping), Courier New 8.25 point.
      txtEdit_ = CreateWindowExW(0, L"EDIT", L"",
                                 WS_CHILD | WS_VISIBLE | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_AUTOHSCROLL |
                                     ES_AUTOVSCROLL | ES_WANTRETURN | ES_NOHIDESEL,
                                 0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_TXTEDIT)),
                                 ctx_.instance, nullptr);
      SendMessageW(txtEdit_, WM_SETFONT, reinterpret_cast<WPARAM>(NamedFont(L"Courier New")), FALSE);
      // Typing and pasting never take the text past what a document may hold
      // when it is opened again: the control's keys and pastes are counted
      // by the document model (TextProc); the control's own limit stops
      // whatever else puts text in (an input method's composition) at the
      // document's limit.
      SetWindowSubclass(txtEdit_, TextProc, 0, reinterpret_cast<DWORD_PTR>(this));
      SendMessageW(txtEdit_, EM_SETLIMITTEXT, editor::kMaxDocumentChars, 0);
      return 0;
    case WM_SIZE:
      // The text area always covers the whole client area.
      MoveWindow(txtEdit_, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    case WM_SETFOCUS:
      SetFocus(txtEdit_);
      return 0;
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(l) == txtEdit_) {
        SetBkColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 0));
        return reinterpret_cast<LRESULT>(white_);
      }
      break;
    case WM_INITMENUPOPUP:
      if (reinterpret_cast<HMENU>(w) == edit_) mnuEdit_Click(*this);
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(l) == txtEdit_) {
        if (HIWORD(w) == EN_CHANGE) {
          // The change rule: every change of the contents marks the document.
          ctx_.pm.TextChanged = 1;
          if (!settingText_) FollowLines();
        } else if (HIWORD(w) == EN_MAXTEXT) {
          editor::ReportTextTooLong(*ctx_.ui);
        }
        return 0;
      }
      Command(LOWORD(w));
      return 0;
    case WM_CLOSE:
      // Unsaved changes are offered for saving first; a save that failed or
      // was given up keeps the window, as the window's commands do.
      if (!QueryCloseMainWindow(ctx_, *this)) return 0;
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, m, w, l);
}

void frmEditor::Command(int id) {
  if (id >= ID_FILEITEM && id <= ID_FILEITEM + 5) return mnuFileItem_Click(ctx_, *this, id - ID_FILEITEM);
  if (id > ID_FILEARRAY && id <= ID_FILEARRAY + std::numeric_limits<std::int16_t>::max())
    return mnuFileArray_Click(ctx_, *this, id - ID_FILEARRAY);
  if (id >= ID_EDITITEM && id <= ID_EDITITEM + 2) return mnuEditItem_Click(ctx_, *this, id - ID_EDITITEM);
  switch (id) {
    case ID_AUTO: mnuAuto_Click(ctx_, *this); break;
    case ID_AUTODIR: OpenForm1(ctx_); break;
    case ID_FILTER: mnufilter_Click(); break;
    case ID_ABOUT: OpenAbout(ctx_); break;
    default: break;
  }
}

// ---- the commands' port ---------------------------------------------------------------
std::pair<DWORD, DWORD> frmEditor::Selection() const {
  DWORD start = 0, end = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

namespace {
std::u16string_view Utf16(const std::wstring& s) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size());
}
std::wstring Wide(const std::u16string& u) { return std::wstring(u.begin(), u.end()); }
}  // namespace

std::string frmEditor::Text() const { return doc_.Bytes(Utf16(WindowText(txtEdit_))); }

void frmEditor::SetText(std::string_view bytes) {
  const std::wstring shown = Wide(doc_.Show(bytes));
  settingText_ = true;
  SetWindowTextW(txtEdit_, shown.c_str());
  settingText_ = false;
  // Setting the text is a change of the contents too.
  ctx_.pm.TextChanged = 1;
}

void frmEditor::FollowLines() {
  const auto lines = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_GETLINECOUNT, 0, 0));
  const auto caret = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, Selection().second, 0));
  doc_.Follow(lines, caret);
}

std::string frmEditor::SelText() const {
  const auto [start, end] = Selection();
  const std::wstring all = WindowText(txtEdit_);
  if (start >= end || start >= all.size()) return {};
  // The selected lines in the code pages they were shown in.
  const auto first = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, start, 0));
  return doc_.Bytes(Utf16(all).substr(start, end - start), first);
}

bool frmEditor::Fits(const std::wstring& inserted) {
  const auto [start, end] = Selection();
  if (doc_.EditFits(Utf16(WindowText(txtEdit_)), start, end, Utf16(inserted))) return true;
  editor::ReportTextTooLong(*ctx_.ui);
  return false;
}

LRESULT CALLBACK frmEditor::TextProc(HWND h, UINT m, WPARAM w, LPARAM l, UINT_PTR, DWORD_PTR self) {
  auto& window = *reinterpret_cast<frmEditor*>(self);
  switch (m) {
    case WM_CHAR:
    case WM_IME_CHAR: {
      // What the control puts in for a typed character: a line break for
      // Enter (and Ctrl+Enter), a tab, or the character itself.  Typing
      // that would take the text past the limit is refused, and says so.
      const auto c = static_cast<wchar_t>(w);
      std::wstring typed;
      if (c == L'\r' || c == L'\n')
        typed = L"\r\n";
      else if (c == L'\t' || (c >= L' ' && c != 0x7F))
        typed.assign(1, c);
      if (!typed.empty() && !(GetWindowLongPtrW(h, GWL_STYLE) & ES_READONLY) && !window.Fits(typed)) return 0;
      break;
    }
    case WM_KEYDOWN:
      // Shift+Insert, which the control would paste by itself.
      if (w != VK_INSERT || GetKeyState(VK_SHIFT) >= 0 || GetKeyState(VK_CONTROL) < 0) break;
      [[fallthrough]];
    case WM_PASTE:
      // The control's own pastes go as the Edit menu's does.
      mnuEditItem_Click(window.ctx_, window, 2);
      return 0;
    default:
      break;
  }
  return DefSubclassProc(h, m, w, l);
}

std::size_t frmEditor::SelLength() const {
  const auto [start, end] = Selection();
  return end > start ? end - start : 0;
}

bool frmEditor::ReplaceSelection(std::string_view bytes) {
  const std::wstring text = Display(bytes);
  if (!Fits(text)) return false;
  SendMessageW(txtEdit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(txtEdit_, EM_SCROLLCARET, 0, 0);
  return true;
}

void frmEditor::SetCaption(const std::string& caption) {
  caption_ = caption;
  SetWindowTextW(hwnd_, Display(caption).c_str());
}

void frmEditor::EnableClose(bool on) {
  EnableMenuItem(file_, ID_FILEITEM + 3, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void frmEditor::EnableCutAndCopy(bool on) {
  const UINT state = MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(edit_, ID_EDITITEM + 0, state);
  EnableMenuItem(edit_, ID_EDITITEM + 1, state);
}

void frmEditor::ShowRecentSeparator() {
  // Win32 menus hide no item: element 0, the separator, is added with the
  // first entry.
  if (GetMenuItemCount(file_) == 6) AppendMenuW(file_, MF_SEPARATOR, ID_FILEARRAY, nullptr);
}

void frmEditor::AddRecentEntry(int index, const std::string& name) {
  // An "&" in a file name is shown as it is, not taken as an access key.
  AppendMenuW(file_, MF_STRING, static_cast<UINT_PTR>(ID_FILEARRAY + index), Display(LiteralMenuCaption(name)).c_str());
  DrawMenuBar(hwnd_);
}

std::size_t frmEditor::CaretLine() const {
  DWORD start = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, start, 0));
}

bool frmEditor::ReplaceLine(std::size_t line, std::string_view bytes) {
  const LRESULT at = SendMessageW(txtEdit_, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  if (at < 0) return false;
  const LRESULT length = SendMessageW(txtEdit_, EM_LINELENGTH, static_cast<WPARAM>(at), 0);
  SendMessageW(txtEdit_, EM_SETSEL, static_cast<WPARAM>(at), at + length);
  // EM_REPLACESEL with undo: Ctrl+Z takes the change back.
  return ReplaceSelection(bytes);
}

void frmEditor::ShowLineAtTop(std::size_t line) {
  LRESULT at = SendMessageW(txtEdit_, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  if (at < 0) at = GetWindowTextLengthW(txtEdit_);
  SendMessageW(txtEdit_, EM_SETSEL, static_cast<WPARAM>(at), at);
  const LRESULT first = SendMessageW(txtEdit_, EM_GETFIRSTVISIBLELINE, 0, 0);
  const LRESULT target = SendMessageW(txtEdit_, EM_LINEFROMCHAR, static_cast<WPARAM>(at), 0);
  SendMessageW(txtEdit_, EM_LINESCROLL, 0, target - first);
}

bool frmEditor::PutOnClipboard(const std::string& bytes) {
  if (!OpenClipboard(hwnd_)) return false;
  EmptyClipboard();
  const std::wstring text = Display(bytes);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (mem) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(mem);
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
  return true;
}

std::optional<std::string> frmEditor::ClipboardText() {
  if (!OpenClipboard(hwnd_)) return std::nullopt;
  std::wstring text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return editor::BytesOfClipboardText(Utf16(text));
}

void frmEditor::RequestClose() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

// ---- the Auto menu -------------------------------------------------------------------------
void frmEditor::mnufilter_Click() { FileFilterPrompt(ctx_.pm, *ctx_.ui); }

}  // namespace korrimo::win
