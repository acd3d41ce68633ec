#include "gui/app/frm_editor.h"

#include <QAction>
#include <QByteArray>
#include <QClipboard>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "core/app/start_up.h"
#include "core/convert/convert_command.h"
#include "core/editor/clipboard_commands.h"
#include "core/editor/document_commands.h"
#include "core/editor/shown_document.h"
#include "core/dialogs/filter_prompt.h"
#include "gui/dialogs/form1.h"
#include "gui/dialogs/frm_about.h"
#include "gui/app/find_box.h"
#include "gui/platform/fonts.h"
#include "gui/platform/placement.h"
#include "gui/platform/program_icon.h"
#include "gui/platform/twips.h"

namespace korrimo {

frmEditor::frmEditor(AppContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("frmEditor"));
  setWindowTitle(QString::fromUtf8(kStartCaption));
  setWindowIcon(ProgramIcon());

  txtEdit_ = new TextArea(this);
  txtEdit_->setObjectName(QStringLiteral("txtEdit"));
  txtEdit_->setFont(FixedFont());
  txtEdit_->setAccessibleName(QStringLiteral("Text"));
  txtEdit_->setAccessibleDescription(QStringLiteral("The document, or the digest of the formposts"));
  // The text area always covers the whole client area.
  setCentralWidget(txtEdit_);
  connect(txtEdit_, &QPlainTextEdit::textChanged, this, [this] { txtEdit_Change(ctx_.pm); });
  // The text area never holds more than a document may hold when it is
  // opened again.
  txtEdit_->LimitToDocument([this] { editor::ReportTextTooLong(ui()); });

  BuildMenus();
  resize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));
  // Once the frame is known, the window gets its outer size and is centred.
  PlaceWhenFramed(this, [this] {
    SetOuterSize(this, TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));
    CentreOnScreen(this);
  });
}

void frmEditor::BuildMenus() {
  QMenuBar* bar = menuBar();
  QList<QKeySequence> keys;
  for (const Menu& m : MainMenus()) {
    QMenu* menu = bar->addMenu(QString::fromUtf8(m.caption));
    menu->setObjectName(QString::fromUtf8(m.name));
    for (const MenuItem& it : m.items) {
      QAction* a = it.command == MenuCommand::kNone ? menu->addSeparator() : menu->addAction(QString::fromUtf8(it.caption));
      a->setObjectName(QString::fromUtf8(it.name));
      if (it.command == MenuCommand::kNone) continue;
      if (!it.shortcut.empty()) {
        a->setShortcut(QKeySequence(QString::fromLatin1(ShortcutText(it.shortcut))));
        a->setShortcutContext(Qt::WindowShortcut);
        keys.append(a->shortcut());
      }
      a->setEnabled(it.enabling != Enabling::kAfterLoad);
      const MenuCommand command = it.command;
      connect(a, &QAction::triggered, this, [this, command] { Run(command); });
      items_[command] = a;
    }
    if (QString::fromUtf8(m.name) == QLatin1String("mnuFile")) mnuFile_ = menu;
    if (QString::fromUtf8(m.name) == QLatin1String("mnuEdit")) mnuEdit_ = menu;
    if (QString::fromUtf8(m.name) == QLatin1String("mnuAutotop")) mnuAutotop_ = menu;
  }
  // Element 0 of the recent-files array: a separator, hidden until the first entry.
  mnuFileArray0_ = mnuFile_->addSeparator();
  mnuFileArray0_->setObjectName(QStringLiteral("mnuFileArray_0"));
  mnuFileArray0_->setProperty("index", 0);
  mnuFileArray0_->setVisible(false);
  connect(mnuEdit_, &QMenu::aboutToShow, this, [this] { mnuEdit_Click(*this); });
  // Every menu shortcut goes to its menu item, even while the text area has
  // the focus and would otherwise take the key for itself.
  txtEdit_->SetPassThroughShortcuts(keys);
}

void frmEditor::Run(MenuCommand command) {
  if (RunMenuCommand(ctx_, *this, command)) return;
  switch (command) {
    case MenuCommand::kFind:
    case MenuCommand::kFindNext:
      if (!findBox_) findBox_ = new FindBox(txtEdit_, this);
      command == MenuCommand::kFind ? findBox_->Open() : findBox_->FindNext();
      break;
    case MenuCommand::kAutoDir: OpenAutoPathDialog(ctx_, this); break;
    case MenuCommand::kFileFilter: FileFilterPrompt(ctx_.pm, *ctx_.ui); break;
    case MenuCommand::kAbout: {
      // A fresh about box at every opening, shown modally.
      frmAbout box(this);
      box.exec();
      break;
    }
    default: break;
  }
}

void frmEditor::EnableWhere(Enabling rule, bool on) {
  for (const Menu& m : MainMenus())
    for (const MenuItem& it : m.items)
      if (it.enabling == rule && it.command != MenuCommand::kNone) item(it.command)->setEnabled(on);
}

void frmEditor::Load() {
  StartUp(ctx_);
  TellOfInterruptedSavesAtStart(ctx_);
  // The window is centred at its outer size when it is shown (see the
  // constructor), once the frame around it is known.
}

void frmEditor::closeEvent(QCloseEvent* e) {
  if (!QueryCloseMainWindow(ctx_, *this)) {
    e->ignore();
    return;
  }
  e->accept();
}

// ---- the commands' port ------------------------------------------------------

std::string frmEditor::Text() const { return txtEdit_->Text(); }
void frmEditor::SetText(std::string_view bytes) { txtEdit_->SetText(bytes); }
std::string frmEditor::SelText() const { return txtEdit_->SelText(); }
std::size_t frmEditor::SelLength() const { return static_cast<std::size_t>(txtEdit_->SelLength()); }

bool frmEditor::ReplaceSelection(std::string_view bytes) {
  // One that is taken leaves the caret, at its end, in view.
  if (!txtEdit_->SetSelText(bytes)) return false;
  txtEdit_->ensureCursorVisible();
  return true;
}

std::string frmEditor::Caption() const {
  if (captionShown_ == windowTitle()) return captionBytes_;
  return DisplayToBytes(windowTitle());
}

void frmEditor::SetCaption(const std::string& caption) {
  setWindowTitle(BytesToDisplay(caption));
  captionBytes_ = caption;
  captionShown_ = windowTitle();
}

void frmEditor::EnableClose(bool on) { EnableWhere(Enabling::kAfterLoad, on); }
void frmEditor::EnableCutAndCopy(bool on) { EnableWhere(Enabling::kWithSelection, on); }

void frmEditor::ShowRecentSeparator() { mnuFileArray0_->setVisible(true); }

void frmEditor::AddRecentEntry(int index, const std::string& name) {
  // An "&" in a file name is shown as it is, not taken as an access key.
  QAction* entry = mnuFile_->addAction(BytesToDisplay(LiteralMenuCaption(name)));
  entry->setObjectName(QStringLiteral("mnuFileArray_%1").arg(index));
  entry->setProperty("index", index);
  entry->setProperty("fileName", QByteArray(name.data(), static_cast<qsizetype>(name.size())));
  entry->setVisible(true);
  connect(entry, &QAction::triggered, this, [this, index] { mnuFileArray_Click(ctx_, *this, index); });
}

std::size_t frmEditor::CaretLine() const { return static_cast<std::size_t>(txtEdit_->textCursor().blockNumber()); }

bool frmEditor::ReplaceLine(std::size_t line, std::string_view bytes) {
  QTextDocument* d = txtEdit_->document();
  if (line >= static_cast<std::size_t>(d->blockCount())) return false;
  QTextCursor cursor(d->findBlockByNumber(static_cast<int>(line)));
  cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
  txtEdit_->setTextCursor(cursor);
  // Typed over the selection, as the user's own edit: undo takes it back.
  return ReplaceSelection(bytes);
}

void frmEditor::ShowLineAtTop(std::size_t line) {
  QTextDocument* d = txtEdit_->document();
  QTextBlock block = line < static_cast<std::size_t>(d->blockCount()) ? d->findBlockByNumber(static_cast<int>(line))
                                                                       : d->lastBlock();
  txtEdit_->setTextCursor(QTextCursor(block));
  // Without line wrapping the vertical scroll bar counts lines.
  txtEdit_->verticalScrollBar()->setValue(block.blockNumber());
  txtEdit_->ensureCursorVisible();
}

bool frmEditor::PutOnClipboard(const std::string& bytes) {
  // The clipboard holds the text as other programs read it: line breaks as
  // line feeds.  Bytes that are not text keep the form the text area shows
  // them in, so that they come back as the same bytes when pasted here.
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return false;
  clipboard->clear();
  clipboard->setText(BytesToDisplay(bytes));
  return true;
}

std::optional<std::string> frmEditor::ClipboardText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) return std::nullopt;
  return editor::BytesOfClipboardText(clipboard->text().toStdU16String());
}

void frmEditor::RequestClose() { close(); }  // runs QueryCloseMainWindow

QAction* RecentEntry(frmEditor& w, int index) {
  if (index < 1) return nullptr;
  return w.mnuFile()->findChild<QAction*>(QStringLiteral("mnuFileArray_%1").arg(index), Qt::FindDirectChildrenOnly);
}

std::string RecentEntryName(const QAction* entry) {
  if (!entry) return {};
  QByteArray name = entry->property("fileName").toByteArray();
  return std::string(name.constData(), static_cast<std::size_t>(name.size()));
}

}  // namespace korrimo
