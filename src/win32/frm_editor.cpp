#include "win32/frm_editor.h"

#include <limits>
#include <optional>

#include "core/convert/convert_run.h"
#include "core/platform/directories.h"
#include "core/platform/file_facts.h"
#include "core/platform/file_stamp.h"
#include "core/platform/paths.h"
#include "core/platform/errors.h"
#include "core/settings/settings.h"
#include "win32/form1.h"
#include "win32/resource.h"

namespace korrimo::win {
namespace {

constexpr int kWidthTwips = 7695, kHeightTwips = 6780;
constexpr const char* kLoadedCaption = "korrimo editor: ";
constexpr const char* kUntitledCaption = "korrimo editor:  noname";
constexpr const char* kTooMuch = "More text than the editor can handle!";
constexpr const char* kUntitled = "noname";
constexpr const char* kWriteAdvice =
    "Nothing was written; the text is still in the editor. Save it under another name (File \u25B8 save as...).";

FileDialogOptions DocumentDialog() {
  return {"All Files (*.*)|*.*|Text Files (*.txt)|*.txt|Batch Files (*.bat)|*.bat", 2};
}

// The name the document's questions and messages show: the full name, also
// for a name that the current directory completes.
std::string FullName(const std::string& name) {
  if (name.empty() || fs::IsAbsolutePath(name)) return name;
  try {
    return fs::JoinPath(fs::CurrentDirectory(), name);
  } catch (const RuntimeError&) {
    return name;
  }
}

// A failure's detail: the file the command was about, the cause, and the
// other file or folder the failing step was about, where there was one.
std::string FailureDetail(const RuntimeError& e, const std::string& name, const std::string& advice) {
  std::string cause = CauseSentence(e);
  const std::string file = FullName(name);
  const std::string subject = FullName(e.subject());
  if (fs::IsAbsolutePath(subject) && subject != file && fs::DirName(subject) != fs::DirName(file))
    cause = subject + ": " + cause;
  return DetailText(file, cause, advice);
}

std::string TooMuchDetail() {
  return "The editor holds at most " + std::to_string(editor::kMaxDocumentChars) +
         " characters; what would go beyond was not taken.";
}

}  // namespace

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
                          CW_USEDEFAULT, TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips), nullptr, menu_,
                          ctx_.instance, this);
  if (!hwnd_) return false;
  caption_ = "Korrimo Editor: Untitled";
  ctx_.main = hwnd_;
  Load();
  SizeCentred(hwnd_, kWidthTwips, kHeightTwips);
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
      // when it is opened again.
      SendMessageW(txtEdit_, EM_SETLIMITTEXT, editor::kMaxDocumentChars, 0);
      codecs_.assign(1, LineCodec::kUtf8);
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
      if (reinterpret_cast<HMENU>(w) == edit_) mnuEdit_Click();
      return 0;
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(l) == txtEdit_) {
        if (HIWORD(w) == EN_CHANGE) {
          // The change rule: every change of the contents marks the document.
          ctx_.pm.TextChanged = 1;
          if (!settingText_) FollowLines();
        } else if (HIWORD(w) == EN_MAXTEXT) {
          ctx_.ui->MsgBox(kTooMuch, msg::kOk, {}, TooMuchDetail());
        }
        return 0;
      }
      Command(LOWORD(w));
      return 0;
    case WM_CLOSE:
      // Unsaved changes are offered for saving first; a save that failed or
      // was given up keeps the window, as the window's commands do.
      if (ctx_.pm.TextChanged == 1 && !ConfirmSave()) return 0;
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
  if (id >= ID_FILEITEM && id <= ID_FILEITEM + 5) return mnuFileItem_Click(id - ID_FILEITEM);
  if (id > ID_FILEARRAY && id <= ID_FILEARRAY + std::numeric_limits<std::int16_t>::max())
    return mnuFileArray_Click(id - ID_FILEARRAY);
  if (id >= ID_EDITITEM && id <= ID_EDITITEM + 2) return mnuEditItem_Click(id - ID_EDITITEM);
  switch (id) {
    case ID_AUTO: mnuAuto_Click(); break;
    case ID_AUTODIR: OpenForm1(ctx_); break;
    case ID_FILTER: mnufilter_Click(); break;
    case ID_ABOUT: OpenAbout(ctx_); break;
    default: break;
  }
}

// ---- start-up ---------------------------------------------------------------------
void frmEditor::Load() {
  PostModule& pm = ctx_.pm;
  Prompter& ui = *ctx_.ui;
  pm.TextChanged = 0;
  pm.IniPath = ctx_.folders ? ctx_.folders->iniPath : fs::JoinPath(pm.AppDir, kSettingsFileName);
  bool foldersReported = false;
  if (ctx_.folders) {
    try {
      PrepareProgramFolders(*ctx_.folders);
    } catch (const RuntimeError& e) {
      ui.MsgBox("The folders " + pm.AppDir + " and " + fs::DirName(pm.IniPath) + " cannot be prepared: " + e.what() +
                " (" + std::to_string(e.code()) + ").");
      foldersReported = true;
    }
  }
  try {
    fs::ChangeDirectory(pm.AppDir);
  } catch (const RuntimeError& e) {
    if (!foldersReported)
      ui.MsgBox("The program folder " + pm.AppDir + " cannot be made the current directory: " + e.what() + " (" +
                std::to_string(e.code()) + ").");
  }
  pm.CurrentFile = "noname";
  try {
    if (fs::IsPresentButNotRegular(pm.IniPath)) {
      ui.MsgBox("pull@err=" + std::to_string(err::kPathFileAccess), msg::kOk, {},
                DetailText(pm.IniPath, "It is no regular file.",
                           "The program goes on with the default settings. Put the settings file back in its place."));
      pm.AutoPath = pm.AppDir;
      pm.FileFilter = "form*";
    } else {
      // Read once for both settings: a file that cannot be read is reported once.
      const std::optional<std::string> text = ReadSettingsText(pm, ui, pm.IniPath);
      pm.AutoPath = text ? FindSetting(*text, "path") : std::string();
      pm.FileFilter = text ? FindSetting(*text, "filter") : std::string();
    }
  } catch (const RuntimeError& e) {
    ui.MsgBox("The settings file " + pm.IniPath + " cannot be created: " + DescribeCode(e.code()) + " (" +
              std::to_string(e.code()) + "). The default settings are used until it can be written.");
    pm.AutoPath = pm.AppDir;
    pm.FileFilter = "form*";
  }
  pm.File1.Pattern = pm.FileFilter;
  pm.CrLf = "\r\n";
}

// ---- the text area ---------------------------------------------------------------------
std::string frmEditor::Text() const { return BytesFromEditText(WindowText(txtEdit_), &codecs_); }

void frmEditor::SetText(const std::string& bytes) {
  LineCodecs codecs;
  const std::wstring shown = EditTextFromBytes(bytes, &codecs);
  settingText_ = true;
  SetWindowTextW(txtEdit_, shown.c_str());
  settingText_ = false;
  codecs_ = std::move(codecs);
  if (codecs_.empty()) codecs_.push_back(LineCodec::kUtf8);
  // Setting the text is a change of the contents too.
  ctx_.pm.TextChanged = 1;
}

void frmEditor::FollowLines() {
  const auto lines = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_GETLINECOUNT, 0, 0));
  if (lines == codecs_.size() || lines == 0) return;
  DWORD start = 0, end = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const auto caret = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, end, 0));
  if (lines > codecs_.size()) {
    // New lines take the code page of the line they were split from.
    const std::size_t added = lines - codecs_.size();
    const std::size_t from = caret >= added ? caret - added : 0;
    const LineCodec c = from < codecs_.size() ? codecs_[from] : LineCodec::kUtf8;
    codecs_.insert(codecs_.begin() + static_cast<std::ptrdiff_t>(std::min(from + 1, codecs_.size())), added, c);
  } else {
    // Lines joined into the caret's line are gone.
    const std::size_t removed = codecs_.size() - lines;
    const std::size_t at = std::min(caret + 1, codecs_.size());
    codecs_.erase(codecs_.begin() + static_cast<std::ptrdiff_t>(at),
                  codecs_.begin() + static_cast<std::ptrdiff_t>(std::min(at + removed, codecs_.size())));
  }
  codecs_.resize(lines, LineCodec::kUtf8);
}

std::string frmEditor::SelText() const {
  DWORD start = 0, end = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const std::wstring all = WindowText(txtEdit_);
  if (start >= end || start >= all.size()) return {};
  // The selected lines in the code pages they were shown in.
  const auto first = static_cast<std::size_t>(SendMessageW(txtEdit_, EM_LINEFROMCHAR, start, 0));
  LineCodecs codecs(codecs_.begin() + static_cast<std::ptrdiff_t>(std::min(first, codecs_.size())), codecs_.end());
  return BytesFromEditText(std::wstring_view(all).substr(start, end - start), &codecs);
}

int frmEditor::SelLength() const {
  DWORD start = 0, end = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  return static_cast<int>(end - start);
}

bool frmEditor::ReplaceSel(const std::wstring& text) {
  const int length = GetWindowTextLengthW(txtEdit_);
  if (static_cast<std::size_t>(length - SelLength()) + text.size() > editor::kMaxDocumentChars) {
    ctx_.ui->MsgBox(kTooMuch, msg::kOk, {}, TooMuchDetail());
    return false;
  }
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

// ---- the File menu ----------------------------------------------------------------------
void frmEditor::WriteText(const std::string& name) {
  PostModule& pm = ctx_.pm;
  const fs::FileStamp stamp = editor::WriteDocumentFile(name, editor::DocumentFileBytes(Text(), pm.DocumentLineEnd));
  pm.Origin = {name, stamp};
}

void frmEditor::EmptyDocument() {
  SetText("");
  ctx_.pm.DocumentLineEnd = editor::LineEnd::kCrLf;
  ctx_.pm.Origin = {};
}

bool frmEditor::MayWriteOverChanges(const std::string& name) {
  return ctx_.ui->MsgBox("The file changed on disk since it was loaded. Overwrite it with the editor's text?",
                         msg::kYesNoQuestion, {},
                         DetailText(FullName(name), "",
                                    "No keeps both: the file stays as it is on disk, and the text stays in the "
                                    "editor, to be saved under another name (File \u25B8 save as...).")) ==
         msg::kAnswerYes;
}

bool frmEditor::MayOverwrite(const std::string& name) {
  return ctx_.ui->MsgBox("Overwrite file?", msg::kYesNoQuestion, {}, FullName(name)) == msg::kAnswerYes;
}

frmEditor::WriteOver frmEditor::AskBeforeWritingOver(const std::string& name) {
  // A question may stand open for minutes: the file is looked at again after
  // each answer, and a change since is asked about before anything is written.
  bool overwriteAsked = false;
  std::optional<fs::FileStamp> accepted;  // the changed file the user said Yes to
  for (;;) {
    if (!editor::ChangedOnDisk(name, ctx_.pm.Origin)) {
      if (overwriteAsked || accepted) return WriteOver::kWrite;
      if (!MayOverwrite(name)) return WriteOver::kDeclined;
      overwriteAsked = true;
      continue;
    }
    // A file that is gone counts as a change of its own (an empty stamp).
    const fs::FileStamp now = [&name] {
      try {
        return fs::StatFile(name);
      } catch (const RuntimeError& e) {
        if (e.code() != err::kFileNotFound) throw;
        return fs::FileStamp{};
      }
    }();
    if (accepted && *accepted == now) return WriteOver::kWrite;
    if (!MayWriteOverChanges(name)) return WriteOver::kKept;
    accepted = now;
  }
}

void frmEditor::ShowAsOpened(const std::string& name) {
  EnableClose(true);
  SetCaption(kLoadedCaption + name);
}

void frmEditor::OpenNamed(const std::string& name) {
  PostModule& pm = ctx_.pm;
  const std::string earlier = pm.CurrentFile;
  pm.CurrentFile = name;
  const bool evenIfShown = earlier != name || pm.TextChanged == 1;
  if (OpenDocument(pm.CurrentFile, evenIfShown) == Opened::kNotLoaded) {
    pm.CurrentFile = earlier;
    return;
  }
  pm.TextChanged = 0;
}

void frmEditor::mnuFileItem_Click(int index) {
  PostModule& pm = ctx_.pm;
  try {
    switch (index) {
      case 0:  // new
        if (pm.TextChanged == 1 && !ConfirmSave()) return;
        EmptyDocument();
        pm.CurrentFile = kUntitled;
        SetCaption("korrimo editor:  " + pm.CurrentFile);
        pm.TextChanged = 0;
        break;
      case 1: {  // open
        if (pm.TextChanged == 1 && !ConfirmSave()) return;
        std::optional<std::string> chosen = ctx_.ui->FileDialog(1, DocumentDialog());
        if (chosen) OpenNamed(*chosen);
        break;
      }
      case 2: {  // save as
        std::optional<std::string> chosen = ctx_.ui->FileDialog(2, DocumentDialog());
        if (!chosen) return;
        pm.CurrentFile = *chosen;
        // The caption then names the file the text now is, as after Open.
        if (SaveTextAs(pm.CurrentFile) == Saved::kWritten) SetCaption(kLoadedCaption + pm.CurrentFile);
        break;
      }
      case 3:  // close
        if (pm.CurrentFile == kUntitled) {
          // An untitled text is written only under a name the user chooses.
          if (pm.TextChanged == 1 && !ConfirmSave()) return;
        } else {
          // A failed write, or a changed file the user keeps, keeps the text.
          const Saved r = SaveTextAs(pm.CurrentFile);
          if (r == Saved::kFailed || r == Saved::kKept) return;
        }
        EmptyDocument();
        SetCaption(kUntitledCaption);
        EnableClose(false);
        pm.CurrentFile = kUntitled;
        pm.TextChanged = 0;
        break;
      case 5:  // quit
        SendMessageW(hwnd_, WM_CLOSE, 0, 0);
        break;
      default:
        break;
    }
  } catch (const RuntimeError& e) {
    ctx_.ui->MsgBox("File@err:" + std::to_string(e.code()), msg::kOk, {},
                    DetailText(FullName(e.subject()), CauseSentence(e), kWriteAdvice));
  }
}

bool frmEditor::ConfirmSave() {
  PostModule& pm = ctx_.pm;
  Prompter& ui = *ctx_.ui;
  const std::string earlier = pm.CurrentFile;
  try {
    // An untitled text has no file of its own, whatever a file named
    // "noname" in the current directory holds.
    if (pm.CurrentFile != kUntitled && fs::FileExists(pm.CurrentFile)) {
      const WriteOver answer = AskBeforeWritingOver(pm.CurrentFile);
      if (answer == WriteOver::kKept) return false;
      if (answer == WriteOver::kDeclined) return true;
    } else {
      if (ui.MsgBox("Save file?", msg::kYesNoQuestion, {},
                    pm.CurrentFile == kUntitled
                        ? "The text has no file name yet: Yes lets you choose one."
                        : DetailText(FullName(pm.CurrentFile), "There is no file of that name.",
                                     "Yes lets you choose where to save the text.")) == msg::kAnswerNo)
        return true;
      std::optional<std::string> chosen = ui.FileDialog(2, DocumentDialog());
      if (!chosen) return false;
      pm.CurrentFile = *chosen;
      // The save dialog asks nothing of its own: a file it names is not
      // written over unasked.
      if (!pm.CurrentFile.empty() && fs::FileExists(pm.CurrentFile) && !MayOverwrite(pm.CurrentFile)) {
        pm.CurrentFile = earlier;
        return false;
      }
    }
    if (pm.CurrentFile.empty()) {
      ui.MsgBox("Invalid  filename", msg::kOk, {}, "The save dialog gave no file name; nothing was written.");
      pm.CurrentFile = earlier;
      return false;
    }
    WriteText(pm.CurrentFile);
    return true;
  } catch (const RuntimeError& e) {
    const std::string failed = pm.CurrentFile;
    pm.CurrentFile = earlier;
    ui.MsgBox("File@err:" + std::to_string(e.code()), msg::kOk, {}, FailureDetail(e, failed, kWriteAdvice));
    return false;
  }
}

frmEditor::Opened frmEditor::OpenDocument(const std::string& name, bool evenIfShown) {
  PostModule& pm = ctx_.pm;
  if (!evenIfShown && caption_ == kLoadedCaption + name) return Opened::kAlreadyShown;
  editor::LoadedDocument doc;
  try {
    if (!editor::ReadDocument(name, doc)) {
      const std::string& nl = pm.CrLf;
      ctx_.ui->MsgBox(std::string(kTooMuch) + nl + "To view or print, " + nl + "you may open it with WinWord, Write, " +
                          nl + "Wordpad or the wordprocessor of your choice.",
                      msg::kOk, {},
                      DetailText(FullName(name), "The editor holds at most " +
                                                     std::to_string(editor::kMaxDocumentChars) + " characters."));
      return Opened::kNotLoaded;
    }
  } catch (const RuntimeError& e) {
    ctx_.ui->MsgBox("Open-file error; try again .... make shure there is no outer dimension lock!", msg::kExclamation,
                    "post editor", FailureDetail(e, name, "The editor still shows the text it showed before."));
    return Opened::kNotLoaded;
  }
  SetText(doc.text);
  pm.DocumentLineEnd = doc.lineEnd;
  pm.Origin = {name, doc.stamp};
  EnableClose(true);
  AddRecentFile();
  SetCaption(kLoadedCaption + name);
  return Opened::kLoaded;
}

frmEditor::Saved frmEditor::SaveTextAs(const std::string& name) {
  try {
    if (fs::FileExists(name)) {
      const WriteOver answer = AskBeforeWritingOver(name);
      if (answer == WriteOver::kKept) return Saved::kKept;
      if (answer == WriteOver::kDeclined) return Saved::kDeclined;
    }
    WriteText(name);
  } catch (const RuntimeError& e) {
    ctx_.ui->MsgBox("Write error; try again! .... or paste it to outer space", msg::kExclamation, {},
                    FailureDetail(e, name, kWriteAdvice));
    return Saved::kFailed;
  }
  ctx_.pm.TextChanged = 0;
  return Saved::kWritten;
}

// ---- recent files --------------------------------------------------------------------------
void frmEditor::AddRecentFile() {
  PostModule& pm = ctx_.pm;
  // Element 0, the separator, is there from the first entry on.
  if (recent_.empty() && GetMenuItemCount(file_) == 6) AppendMenuW(file_, MF_SEPARATOR, ID_FILEARRAY, nullptr);
  if (pm.CurrentFile == "-") return;
  for (const auto& r : recent_)
    if (r == pm.CurrentFile) return;
  if (pm.RecentCount == std::numeric_limits<std::int16_t>::max()) return;
  recent_.push_back(pm.CurrentFile);
  const int index = ++pm.RecentCount;
  // An "&" in a file name is shown as it is, not taken as an access key.
  std::wstring caption;
  for (wchar_t c : Display(pm.CurrentFile)) {
    if (c == L'&') caption.push_back(L'&');
    caption.push_back(c);
  }
  AppendMenuW(file_, MF_STRING, static_cast<UINT_PTR>(ID_FILEARRAY + index), caption.c_str());
  DrawMenuBar(hwnd_);
}

void frmEditor::mnuFileArray_Click(int index) {
  if (index < 1 || static_cast<std::size_t>(index) > recent_.size()) return;
  const std::string name = recent_[static_cast<std::size_t>(index - 1)];
  if (ctx_.pm.TextChanged == 1 && !ConfirmSave()) return;
  OpenNamed(name);
}

// ---- the Edit menu -----------------------------------------------------------------------
void frmEditor::mnuEdit_Click() {
  const UINT state = MF_BYCOMMAND | (SelLength() > 0 ? MF_ENABLED : MF_GRAYED);
  EnableMenuItem(edit_, ID_EDITITEM + 0, state);
  EnableMenuItem(edit_, ID_EDITITEM + 1, state);
}

namespace {

// Empties the clipboard and puts text on it; false when it cannot be had.
bool PutOnClipboard(HWND owner, const std::wstring& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
  if (mem) {
    if (void* p = GlobalLock(mem)) {
      memcpy(p, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(mem);
      if (!SetClipboardData(CF_UNICODETEXT, mem)) GlobalFree(mem);
    } else {
      GlobalFree(mem);
    }
  }
  CloseClipboard();
  return true;
}

// The clipboard's text with CR LF line breaks; empty when it holds none.
std::optional<std::wstring> ClipboardText(HWND owner) {
  if (!OpenClipboard(owner)) return std::nullopt;
  std::wstring text;
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
      for (const wchar_t* q = p; *q; ++q) {
        if (*q == L'\r') {
          text += L"\r\n";
          if (q[1] == L'\n') ++q;
        } else if (*q == L'\n') {
          text += L"\r\n";
        } else {
          text.push_back(*q);
        }
      }
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return text;
}

}  // namespace

void frmEditor::mnuEditItem_Click(int index) {
  DWORD start = 0, end = 0;
  SendMessageW(txtEdit_, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const std::wstring all = WindowText(txtEdit_);
  const std::wstring selected = start < end && start < all.size() ? all.substr(start, end - start) : std::wstring();
  // Without a usable clipboard the commands still mark the document, and cut
  // does not delete the text it could not keep.
  switch (index) {
    case 0:  // cut
      ctx_.pm.TextChanged = 1;
      if (PutOnClipboard(hwnd_, selected)) ReplaceSel(L"");
      break;
    case 1:  // copy
      ctx_.pm.TextChanged = 1;
      PutOnClipboard(hwnd_, selected);
      break;
    case 2:  // paste
      ctx_.pm.TextChanged = 1;
      ReplaceSel(ClipboardText(hwnd_).value_or(std::wstring()));
      break;
    default:
      break;
  }
}

// ---- the Auto menu -------------------------------------------------------------------------
void frmEditor::mnuAuto_Click() {
  PostModule& pm = ctx_.pm;
  if (pm.TextChanged == 1 && !ConfirmSave()) return;
  ConvertReport report;
  const ConvertOutcome outcome = ConvertRun(
      pm, *ctx_.ui, *ctx_.clock, [this](const std::string& text) { SetText(text); }, {}, &report);
  if (outcome != ConvertOutcome::kShown) return;
  // The digest is the document now: ticking a record and saving writes it.
  ShowAsOpened(pm.CurrentFile);
  // The caret at the start of the run's first record, that line at the top.
  const auto line = static_cast<WPARAM>(report.firstRecordLine);
  LRESULT at = SendMessageW(txtEdit_, EM_LINEINDEX, line, 0);
  if (at < 0) at = GetWindowTextLengthW(txtEdit_);
  SendMessageW(txtEdit_, EM_SETSEL, static_cast<WPARAM>(at), at);
  const LRESULT first = SendMessageW(txtEdit_, EM_GETFIRSTVISIBLELINE, 0, 0);
  const LRESULT target = SendMessageW(txtEdit_, EM_LINEFROMCHAR, static_cast<WPARAM>(at), 0);
  SendMessageW(txtEdit_, EM_LINESCROLL, 0, target - first);
}

void frmEditor::mnufilter_Click() {
  PostModule& pm = ctx_.pm;
  Prompter& ui = *ctx_.ui;
  const std::string answer = ui.InputBox("Enter new filefilter", "Select Filter", pm.FileFilter);
  if (answer.empty()) return;
  pm.FileFilter = answer;
  pm.File1.Pattern = pm.FileFilter;
  try {
    WriteSetting(pm, ui, pm.IniPath, "filter", pm.FileFilter);
  } catch (const RuntimeError& e) {
    ui.MsgBox("The file filter " + pm.FileFilter + " cannot be stored: the settings file " + pm.IniPath +
              " cannot be created: " + DescribeCode(e.code()) + " (" + std::to_string(e.code()) +
              "). The new filter is used until the program ends.");
  }
}

}  // namespace korrimo::win
