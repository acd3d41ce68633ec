/*
 * Builds the main window around one multi-line edit control and carries messages, menu commands
 * and the core's requests between them. Create makes the menus and the window; after that Proc
 * hands messages to Handle, which sends menu ids to Command and the edit control's notifications
 * to the core. TextProc sits in front of the control, measures typed text before it goes in and
 * turns pastes over to the core's paste command. The control holds characters while the core works
 * in bytes, so doc_ converts the texts read from it and learns of edits through FollowLines.
 */
#include "win32/frm_editor.h"

#include <commctrl.h>

#include <commdlg.h>

#include <cstring>
#include <iterator>
#include <vector>
#include <limits>
#include <optional>
#include <utility>

#include "core/menu/menu_table.h"
#include "core/app/start_up.h"
#include "core/convert/convert_command.h"
#include "core/dialogs/filter_prompt.h"
#include "core/editor/clipboard_commands.h"
#include "core/editor/document.h"
#include "core/editor/document_commands.h"
#include "core/editor/find.h"
#include "core/platform/errors.h"
#include "core/settings/settings.h"
#include "win32/form1.h"
#include "win32/resource.h"

namespace korrimo::win {

namespace {
// The view borrows the characters of s, so s has to outlive it; a temporary, as in Text, lasts to
// the end of the full expression. The cast relies on both character types having the same size.
std::u16string_view Utf16(const std::wstring& s) {
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  return std::u16string_view(reinterpret_cast<const char16_t*>(s.data()), s.size());
}
// Copies unit by unit, so a surrogate pair stays two units and the length does not change.
std::wstring Wide(const std::u16string& u) { return std::wstring(u.begin(), u.end()); }
}  // namespace

// Returns false when the class or the window cannot be made. The menus and the white brush come
// first because the window needs them as soon as it exists.
bool frmEditor::Create(int show) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = Proc;
  wc.hInstance = ctx_.instance;
  wc.hIcon = LoadIconW(ctx_.instance, MAKEINTRESOURCEW(IDI_KORRIMO));
  wc.hIconSm = static_cast<HICON>(LoadImageW(ctx_.instance, MAKEINTRESOURCEW(IDI_KORRIMO), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // Windows takes a system colour index plus one here, so that index 0 is not mistaken for no
  // brush.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"frmEditor";
  if (!RegisterClassExW(&wc)) return false;
  BuildMenus();
  findMessage_ = RegisterWindowMessageW(FINDMSGSTRING);
  white_ = CreateSolidBrush(RGB(255, 255, 255));
  // WM_NCCREATE and WM_CREATE arrive before this call returns, so hwnd_ and txtEdit_ are already
  // set afterwards. The last argument is how Proc finds this object.
  hwnd_ = CreateWindowExW(0, L"frmEditor", Display(kStartCaption).c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, TwipsToPixels(kEditorWidthTwips), TwipsToPixels(kEditorHeightTwips),
                          nullptr, menu_, ctx_.instance, this);
  if (!hwnd_) return false;
  caption_ = kStartCaption;
  // Set before StartUp, which is given nothing but the context.
  ctx_.main = hwnd_;
  StartUp(ctx_);
  TellOfInterruptedSavesAtStart(ctx_);
  // The window is still hidden here, so it does not jump on the screen while it takes its size and
  // place.
  SizeCentred(hwnd_, kEditorWidthTwips, kEditorHeightTwips);
  ShowWindow(hwnd_, show);
  UpdateWindow(hwnd_);
  SetFocus(txtEdit_);
  return true;
}

void frmEditor::BuildMenus() {
  // The menu bar and the shortcut keys, both from the core's menu table.
  menu_ = CreateMenu();
  // Gathers one entry for each item with a shortcut, under the item's own id, so a key press
  // reaches Command just as a click does.
  std::vector<ACCEL> keys;
  for (const Menu& m : MainMenus()) {
    HMENU popup = CreatePopupMenu();
    for (const MenuItem& it : m.items) {
      const auto id = static_cast<UINT_PTR>(it.id);
      if (it.command == MenuCommand::kNone) {
        AppendMenuW(popup, MF_SEPARATOR, id, nullptr);
        continue;
      }
      std::string caption = it.caption;
      if (!it.shortcut.empty()) {
        caption += "\t" + ShortcutText(it.shortcut);
        // With FVIRTKEY the key is a virtual key code, not a character. Letters must be capitals
        // for this: 'C' is the code of the C key, while 'c' has the value of a number pad key.
        BYTE flags = FVIRTKEY;
        if (it.shortcut.ctrl) flags |= FCONTROL;
        if (it.shortcut.shift) flags |= FSHIFT;
        // Function keys are counted from 1: function 3 gives VK_F1 + 2, which is VK_F3.
        const WORD key = it.shortcut.letter ? static_cast<WORD>(it.shortcut.letter)
                                            : static_cast<WORD>(VK_F1 + it.shortcut.function - 1);
        keys.push_back({flags, key, static_cast<WORD>(it.id)});
      }
      // Items that need a loaded document start grey and stay so until EnableClose(true).
      AppendMenuW(popup, MF_STRING | (it.enabling == Enabling::kAfterLoad ? MF_GRAYED : 0), id,
                  Display(caption).c_str());
    }
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), Display(m.caption).c_str());
    // The names are compared as text, not as pointers. file_ later takes the recent entries, and
    // edit_ tells Handle which popup is opening.
    if (std::string_view(m.name) == "mnuFile") file_ = popup;
    if (std::string_view(m.name) == "mnuEdit") edit_ = popup;
  }
  accel_ = CreateAcceleratorTableW(keys.data(), static_cast<int>(keys.size()));
}

LRESULT CALLBACK frmEditor::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The object is stored with the window at this first chance, so Handle can already use hwnd_
  // when WM_CREATE comes. Messages that arrive earlier find no object and get the default
  // treatment.
  if (m == WM_NCCREATE) {
    auto* self = static_cast<frmEditor*>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams);
    self->hwnd_ = h;
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<frmEditor*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  return self ? self->Handle(m, w, l) : DefWindowProcW(h, m, w, l);
}

LRESULT frmEditor::Handle(UINT m, WPARAM w, LPARAM l) {
  // RegisterWindowMessageW gives 0 on failure, and 0 is also WM_NULL. Without the second test such
  // a message would have its l read as a FINDREPLACEW pointer.
  if (m == findMessage_ && findMessage_ != 0) {
    const auto* fr = reinterpret_cast<const FINDREPLACEW*>(l);
    // The dialog is going away, so its handle is dropped; otherwise OpenFind would set the focus
    // to a dead window instead of opening a new one.
    if (fr->Flags & FR_DIALOGTERM)
      findDialog_ = nullptr;
    else if (fr->Flags & FR_FINDNEXT)
      FindNext();
    return 0;
  }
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
      // Going over this limit makes the control send EN_MAXTEXT, which Handle turns into the same
      // message that Fits shows.
      SendMessageW(txtEdit_, EM_SETLIMITTEXT, editor::kMaxDocumentChars, 0);
      return 0;
    case WM_SIZE:
      // The text area always covers the whole client area.
      MoveWindow(txtEdit_, 0, 0, LOWORD(l), HIWORD(l), TRUE);
      return 0;
    // The frame takes no typing itself, so it passes the focus on whenever it is given it.
    case WM_SETFOCUS:
      SetFocus(txtEdit_);
      return 0;
    case WM_CTLCOLOREDIT:
      if (reinterpret_cast<HWND>(l) == txtEdit_) {
        SetBkColor(reinterpret_cast<HDC>(w), RGB(255, 255, 255));
        SetTextColor(reinterpret_cast<HDC>(w), RGB(0, 0, 0));
        // The brush fills the area behind the text and matches the background colour set above.
        // The control does not take it over, so white_ must stay alive as long as the control.
        return reinterpret_cast<LRESULT>(white_);
      }
      break;
    case WM_INITMENUPOPUP:
      // Runs before the popup is shown, so changes to its items are visible at once.
      if (reinterpret_cast<HMENU>(w) == edit_) mnuEdit_Click(*this);
      return 0;
    case WM_COMMAND:
      // For a notification l holds the control's handle; for menu items and shortcut keys it is 0,
      // and those go on to Command.
      if (reinterpret_cast<HWND>(l) == txtEdit_) {
        if (HIWORD(w) == EN_CHANGE) {
          txtEdit_Change(ctx_.pm);
          // While SetText fills the control, doc_ already knows the text from Show, so its lines
          // must not be followed as if the user had edited them.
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
      // Ends the message loop in wWinMain, whose exit code is this 0.
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, m, w, l);
}

void frmEditor::Command(int id) {
  // Recent entries have the base id plus their index: base + 3 opens entry 3. The base itself
  // belongs to the separator and is left out.
  if (id > kRecentFilesBaseId && id <= kRecentFilesBaseId + std::numeric_limits<std::int16_t>::max())
    return mnuFileArray_Click(ctx_, *this, id - kRecentFilesBaseId);
  const MenuItem* item = FindMenuItemById(id);
  // Commands that the core carries out end here; the switch below has those that open this front
  // end's own windows.
  if (!item || RunMenuCommand(ctx_, *this, item->command)) return;
  switch (item->command) {
    case MenuCommand::kFind: OpenFind(); break;
    case MenuCommand::kFindNext: FindNext(); break;
    case MenuCommand::kAutoDir: OpenForm1(ctx_); break;
    case MenuCommand::kFileFilter: mnufilter_Click(); break;
    case MenuCommand::kAbout: OpenAbout(ctx_); break;
    default: break;
  }
}

// ---- Edit > find: the common Find dialog, as Notepad has it ----------------------------
void frmEditor::OpenFind() {
  // Filling find_ again under an open dialog would disturb it, since the dialog keeps using the
  // structure and findWhat_ until it closes. An open one just gets the focus.
  if (findDialog_) {
    SetFocus(findDialog_);
    return;
  }
  find_ = {};
  find_.lStructSize = sizeof find_;
  find_.hwndOwner = hwnd_;
  find_.lpstrFindWhat = findWhat_;
  find_.wFindWhatLen = static_cast<WORD>(std::size(findWhat_));
  // Down only, no whole-word choice: the box has the text and match case.
  find_.Flags = FR_DOWN | FR_HIDEUPDOWN | FR_HIDEWHOLEWORD | (findFlags_ & FR_MATCHCASE);
  findDialog_ = FindTextW(&find_);
}

// Serves both the dialog's button and the menu item. With the dialog closed it goes on with the
// last word and the last match case choice; with no word yet it opens the dialog.
void frmEditor::FindNext() {
  if (findDialog_) findFlags_ = find_.Flags;
  std::wstring what = findWhat_;
  if (what.empty()) return OpenFind();
  std::wstring text = WindowText(txtEdit_);
  // Without match case both texts are folded alike first.
  if (!(findFlags_ & FR_MATCHCASE)) {
    // Lower-casing works in place and keeps the length, so a position found in the folded copy is
    // also right in the control.
    CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    CharLowerBuffW(what.data(), static_cast<DWORD>(what.size()));
  }
  // Starting at the end of the selection makes repeated searches move on: a five-letter word found
  // at 120 is selected as 120 to 125, and the next search begins at 125.
  const std::optional<editor::Found> found = editor::FindWrapping(Utf16(text), Utf16(what), Selection().second);
  // The word goes in a box over the dialog, which cannot show it.
  HWND over = findDialog_ ? findDialog_ : hwnd_;
  if (!found) {
    MessageBoxW(over, Display(editor::kNotFound).c_str(), Display(msg::kAppTitle).c_str(), MB_OK | MB_ICONINFORMATION);
    return;
  }
  SendMessageW(txtEdit_, EM_SETSEL, found->at, static_cast<LPARAM>(found->at + what.size()));
  SendMessageW(txtEdit_, EM_SCROLLCARET, 0, 0);
  if (found->wrapped)
    MessageBoxW(over, Display(editor::kFoundFromTop).c_str(), Display(msg::kAppTitle).c_str(), MB_OK | MB_ICONINFORMATION);
}

// ---- the commands' port ---------------------------------------------------------------
std::pair<DWORD, DWORD> frmEditor::Selection() const {
  // The ends are fetched through pointers because the message's return value has just 16 bits for
  // each, too few for a position such as 70000.
  DWORD start = 0, end = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return {start, end};
}

std::string frmEditor::Text() const { return doc_.Bytes(Utf16(WindowText(txtEdit_))); }

void frmEditor::SetText(std::string_view bytes) {
  const std::wstring shown = Wide(doc_.Show(bytes));
  // Set around the call alone, so that later edits are followed by doc_ again.
  settingText_ = true;
  SetWindowTextW(txtEdit_, shown.c_str());
  settingText_ = false;
  // Setting the text is a change of the contents too; a multi-line edit
  // control sends no EN_CHANGE for it.
  txtEdit_Change(ctx_.pm);
}

// Called after each EN_CHANGE that SetText did not cause. The control does not wrap, so its line
// count is the text's own. The caret is taken as the selection's end.
void frmEditor::FollowLines() {
  const auto lines = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_GETLINECOUNT, 0, 0));
  const auto caret = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, Selection().second, 0));
  doc_.Follow(lines, caret);
}

std::string frmEditor::SelText() const {
  const auto [start, end] = Selection();
  const std::wstring all = WindowText(txtEdit_);
  // Nothing selected, or a selection past the text just read, gives an empty string; substr would
  // throw for a start beyond the end.
  if (start >= end || start >= all.size()) return {};
  // The selected lines in the code pages they were shown in.
  const auto first = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, start, 0));
  return doc_.Bytes(Utf16(all).substr(start, end - start), first);
}

// Judges the text as it would be after the edit: what is selected goes out and inserted comes in.
// Nothing is changed here, and the user is told when the answer is no.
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
      // Enter is measured as two characters, CR and LF. Other control characters, such as
      // Backspace, leave typed empty and go to the control unmeasured.
      if (c == L'\r' || c == L'\n')
        typed = L"\r\n";
      else if (c == L'\t' || (c >= L' ' && c != 0x7F))
        typed.assign(1, c);
      // A read-only control would insert nothing, so the limit is not checked for it. Returning 0
      // swallows the key.
      if (!typed.empty() && !(GetWindowLongPtrW(h, GWL_STYLE) & ES_READONLY) && !window.Fits(typed)) return 0;
      break;
    }
    case WM_KEYDOWN:
      // Shift+Insert, which the control would paste by itself.
      if (w != VK_INSERT || GetKeyState(VK_SHIFT) >= 0 || GetKeyState(VK_CONTROL) < 0) break;
      [[fallthrough]];
    case WM_PASTE:
      // The control's own pastes go as the Edit menu's does.
      mnuEditPaste_Click(window.ctx_, window);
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

// Returns false with the text untouched when the result would be too long. With nothing selected
// the bytes go in at the caret.
bool frmEditor::ReplaceSelection(std::string_view bytes) {
  const std::wstring text = Display(bytes);
  if (!Fits(text)) return false;
  SendMessageW(txtEdit_, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
  SendMessageW(txtEdit_, EM_SCROLLCARET, 0, 0);
  return true;
}

void frmEditor::SetCaption(const std::string& caption) {
  // Kept as given, because Caption must return the same bytes and not a text converted to the
  // screen and back.
  caption_ = caption;
  SetWindowTextW(hwnd_, Display(caption).c_str());
}

// Looks up the items by their rule in the menu table, so a new item there follows along without a
// change here. Separators carry no command and are passed over.
void frmEditor::EnableWhere(Enabling rule, bool on) {
  for (const Menu& m : MainMenus())
    for (const MenuItem& it : m.items)
      if (it.enabling == rule && it.command != MenuCommand::kNone)
        EnableMenuItem(menu_, static_cast<UINT>(it.id), MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
}

void frmEditor::EnableClose(bool on) { EnableWhere(Enabling::kAfterLoad, on); }
void frmEditor::EnableCutAndCopy(bool on) { EnableWhere(Enabling::kWithSelection, on); }

void frmEditor::ShowRecentSeparator() {
  // Win32 menus hide no item: element 0, the separator, is added with the
  // first entry.
  if (recentSeparator_) return;
  // Uses the base id itself, which Command does not take for a recent entry.
  AppendMenuW(file_, MF_SEPARATOR, kRecentFilesBaseId, nullptr);
  recentSeparator_ = true;
}

void frmEditor::AddRecentEntry(int index, const std::string& name) {
  // An "&" in a file name is shown as it is, not taken as an access key.
  AppendMenuW(file_, MF_STRING, static_cast<UINT_PTR>(kRecentFilesBaseId + index), Display(LiteralMenuCaption(name)).c_str());
  DrawMenuBar(hwnd_);
}

std::size_t frmEditor::CaretLine() const {
  // Takes the start of the selection, where FollowLines takes its end, so the two differ when
  // several lines are selected.
  DWORD start = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  return static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, start, 0));
}

bool frmEditor::ReplaceLine(std::size_t line, std::string_view bytes) {
  const LRESULT at = SendMessageW(txtEdit_, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  // EM_LINEINDEX gives -1 for a line the text does not have.
  if (at < 0) return false;
  const LRESULT length = SendMessageW(txtEdit_, EM_LINELENGTH, static_cast<WPARAM>(at), 0);
  // The length leaves out the line break, so the break stays and the lines below keep their
  // numbers if bytes holds none. If the new text is refused, the old line is left selected.
  SendMessageW(txtEdit_, EM_SETSEL, static_cast<WPARAM>(at), at + length);
  // EM_REPLACESEL with undo: Ctrl+Z takes the change back.
  return ReplaceSelection(bytes);
}

void frmEditor::ShowLineAtTop(std::size_t line) {
  LRESULT at = SendMessageW(txtEdit_, EM_LINEINDEX, static_cast<WPARAM>(line), 0);
  // A line past the end means the end of the text.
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
  // The extra character is the closing zero that CF_UNICODETEXT needs: 5 characters take 12 bytes.
  // The memory must be movable for the clipboard.
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (mem) {
    if (void* p = GlobalLock(mem)) {
      std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(mem);
      // Once this succeeds the system owns the memory and it must not be freed here; after a
      // failure it is still ours.
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
  return true;
}

// No value means that the clipboard could not be opened, which differs from one that holds no
// text: that goes on as an empty text.
std::optional<std::string> frmEditor::ClipboardText() {
  if (!OpenClipboard(hwnd_)) return std::nullopt;
  std::wstring text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      // Copied before the clipboard is closed, since the handle belongs to the clipboard. The copy
      // ends at the first zero character.
      text = p;
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return editor::BytesOfClipboardText(Utf16(text));
}

// Sent, not posted, so the question about unsaved changes is settled before this returns, and the
// window may be gone by then.
void frmEditor::RequestClose() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

// ---- the Auto menu -------------------------------------------------------------------------
void frmEditor::mnufilter_Click() { FileFilterPrompt(ctx_.pm, *ctx_.ui); }

}  // namespace korrimo::win
