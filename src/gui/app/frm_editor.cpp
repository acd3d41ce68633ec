#include "gui/app/frm_editor.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>

#include "core/editor/document.h"
#include "core/platform/directories.h"
#include "core/platform/errors.h"
#include "core/platform/file_facts.h"
#include "core/platform/paths.h"
#include "core/settings/settings.h"
#include "gui/convert/convert_command.h"
#include "gui/dialogs/filter_prompt.h"
#include "gui/dialogs/form1.h"
#include "gui/dialogs/frm_about.h"
#include "gui/editor/clipboard_commands.h"
#include "gui/editor/document_commands.h"
#include "gui/platform/twips.h"

// The program's pictures (resources/korrimo.qrc) are compiled into the static
// window library, which nothing refers to by name; registering them here
// keeps the linker from leaving them out.
static int RegisterProgramResources() {
  Q_INIT_RESOURCE(korrimo);
  return 0;
}

namespace korrimo {

QIcon ProgramIcon() {
  [[maybe_unused]] static const int registered = RegisterProgramResources();
  static const QString kPath = QStringLiteral(":/icons/korrimo.svg");
  return QFile::exists(kPath) ? QIcon(kPath) : QIcon();
}

frmEditor::frmEditor(AppContext& ctx, QWidget* parent) : QMainWindow(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("frmEditor"));
  setWindowTitle(QStringLiteral("Korrimo Editor: Untitled"));
  setWindowIcon(ProgramIcon());

  txtEdit_ = new TextArea(this);
  txtEdit_->setObjectName(QStringLiteral("txtEdit"));
  txtEdit_->setFont(FixedFont());
  txtEdit_->setAccessibleName(QStringLiteral("Text"));
  txtEdit_->setAccessibleDescription(QStringLiteral("The document, or the digest of the formposts"));
  // The text area always covers the whole client area.
  setCentralWidget(txtEdit_);
  // The change rule: every change of the contents, by the user or by the
  // program, marks the document as changed.
  connect(txtEdit_, &QPlainTextEdit::textChanged, this, [this] { ctx_.pm.TextChanged = 1; });
  // The text area never holds more than a document may hold when it is
  // opened again.
  txtEdit_->SetCharacterLimit(static_cast<qsizetype>(editor::kMaxDocumentChars),
                              [this] {
                                ui().MsgBox("More text than the editor can handle!", msg::kOk, {},
                                            "The editor holds at most " + std::to_string(editor::kMaxDocumentChars) +
                                                " characters; what would go beyond was not taken.");
                              });

  BuildMenus();
  resize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));
  // Once the frame is known, the window gets its outer size and is centred.
  PlaceWhenFramed(this, [this] {
    SetOuterSize(this, TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));
    CentreOnScreen(this);
  });
}

QAction* frmEditor::AddItem(QMenu* menu, const QString& objectName, const QString& caption, int index,
                            const QKeySequence& shortcut) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(objectName);
  a->setProperty("index", index);
  if (!shortcut.isEmpty()) {
    a->setShortcut(shortcut);
    a->setShortcutContext(Qt::WindowShortcut);
  }
  return a;
}

void frmEditor::BuildMenus() {
  QMenuBar* bar = menuBar();

  mnuFile_ = bar->addMenu(QStringLiteral("&File"));
  mnuFile_->setObjectName(QStringLiteral("mnuFile"));
  const char* fileCaptions[] = {"&new", "&open", "&save as...", "&close", "-", "&quit"};
  for (int i = 0; i < 6; ++i) {
    QString name = QStringLiteral("mnuFileItem_%1").arg(i);
    QAction* a;
    if (i == 4) {
      a = mnuFile_->addSeparator();
      a->setObjectName(name);
      a->setProperty("index", i);
    } else {
      a = AddItem(mnuFile_, name, QString::fromLatin1(fileCaptions[i]), i);
      connect(a, &QAction::triggered, this, [this, i] { mnuFileItem_Click(*this, i); });
    }
    mnuFileItem_[static_cast<std::size_t>(i)] = a;
  }
  mnuFileItem_[3]->setEnabled(false);
  // Element 0 of the recent-files array: a separator, hidden until the first entry.
  mnuFileArray0_ = mnuFile_->addSeparator();
  mnuFileArray0_->setObjectName(QStringLiteral("mnuFileArray_0"));
  mnuFileArray0_->setProperty("index", 0);
  mnuFileArray0_->setVisible(false);

  mnuEdit_ = bar->addMenu(QStringLiteral("&Edit"));
  mnuEdit_->setObjectName(QStringLiteral("mnuEdit"));
  connect(mnuEdit_, &QMenu::aboutToShow, this, [this] { mnuEdit_Click(*this); });
  const char* editCaptions[] = {"cut", "copy", "paste"};
  const QKeySequence editKeys[] = {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::CTRL | Qt::Key_C),
                                   QKeySequence(Qt::CTRL | Qt::Key_V)};
  for (int i = 0; i < 3; ++i) {
    QAction* a = AddItem(mnuEdit_, QStringLiteral("mnuEditItem_%1").arg(i), QString::fromLatin1(editCaptions[i]),
                         i, editKeys[i]);
    connect(a, &QAction::triggered, this, [this, i] { mnuEditItem_Click(*this, i); });
    mnuEditItem_[static_cast<std::size_t>(i)] = a;
  }

  mnuAutotop_ = bar->addMenu(QStringLiteral("&Auto"));
  mnuAutotop_->setObjectName(QStringLiteral("mnuAutotop"));
  mnuAuto_ = AddItem(mnuAutotop_, QStringLiteral("mnuAuto"), QStringLiteral("&convert"), 0,
                     QKeySequence(Qt::CTRL | Qt::Key_A));
  mnuAutoDir_ = AddItem(mnuAutotop_, QStringLiteral("mnuAutoDir"), QStringLiteral("formpost &dir ..."), 1,
                        QKeySequence(Qt::CTRL | Qt::Key_D));
  mnufilter_ = AddItem(mnuAutotop_, QStringLiteral("mnufilter"), QStringLiteral("&file-filter"), 2,
                       QKeySequence(Qt::CTRL | Qt::Key_F));
  mnuabout_ = AddItem(mnuAutotop_, QStringLiteral("mnuabout"), QStringLiteral("&all about it"), 3,
                      QKeySequence(Qt::Key_F1));
  connect(mnuAuto_, &QAction::triggered, this, [this] { mnuAuto_Click(*this); });
  connect(mnuAutoDir_, &QAction::triggered, this, [this] { mnuAutoDir_Click(*this); });
  connect(mnufilter_, &QAction::triggered, this, [this] { mnufilter_Click(*this); });
  connect(mnuabout_, &QAction::triggered, this, [this] { mnuabout_Click(*this); });

  // Every menu shortcut goes to its menu item, even while the text area has
  // the focus and would otherwise take the key for itself.
  QList<QKeySequence> keys;
  for (QAction* a : findChildren<QAction*>())
    if (!a->shortcut().isEmpty()) keys.append(a->shortcut());
  txtEdit_->SetPassThroughShortcuts(keys);
}

void frmEditor::Load() {
  PostModule& pm = ctx_.pm;
  pm.TextChanged = 0;
  pm.IniPath = ctx_.folders ? ctx_.folders->iniPath : fs::JoinPath(pm.AppDir, kSettingsFileName);
  bool foldersReported = false;
  if (ctx_.folders) {
    try {
      PrepareProgramFolders(*ctx_.folders);
    } catch (const RuntimeError& e) {
      ui().MsgBox("The folders " + pm.AppDir + " and " + fs::DirName(pm.IniPath) + " cannot be prepared: " +
                  e.what() + " (" + std::to_string(e.code()) + ").");
      foldersReported = true;
    }
  }
  try {
    fs::ChangeDirectory(pm.AppDir);
  } catch (const RuntimeError& e) {
    // A folder that could not be made was named already.
    if (!foldersReported)
      ui().MsgBox("The program folder " + pm.AppDir + " cannot be made the current directory: " + e.what() +
                  " (" + std::to_string(e.code()) + ").");
  }
  pm.CurrentFile = "noname";
  try {
    if (fs::IsPresentButNotRegular(pm.IniPath)) {
      // A FIFO or a device where the settings file belongs is refused once,
      // without waiting on it, and the program goes on with the defaults.
      ui().MsgBox("pull@err=" + std::to_string(err::kPathFileAccess), msg::kOk, {},
                  DetailText(pm.IniPath, "It is no regular file.",
                             "The program goes on with the default settings. Put the settings file back in its place."));
      pm.AutoPath = pm.AppDir;
      pm.FileFilter = "form*";
    } else {
      // Read once for both settings: a file that cannot be read is reported
      // once.
      const std::optional<std::string> text = ReadSettingsText(pm, ui(), pm.IniPath);
      pm.AutoPath = text ? FindSetting(*text, "path") : std::string();
      pm.FileFilter = text ? FindSetting(*text, "filter") : std::string();
    }
  } catch (const RuntimeError& e) {
    // The default settings file could not be created.  The program still
    // starts, with the default settings in memory.
    ui().MsgBox("The settings file " + pm.IniPath + " cannot be created: " + DescribeCode(e.code()) + " (" +
                std::to_string(e.code()) + "). The default settings are used until it can be written.");
    pm.AutoPath = pm.AppDir;
    pm.FileFilter = "form*";
  }
  pm.File1.Pattern = pm.FileFilter;
  pm.CrLf = "\r\n";
  // The window is centred at its outer size when it is shown (see the
  // constructor), once the frame around it is known.
}

void frmEditor::closeEvent(QCloseEvent* e) {
  if (!QueryCloseMainWindow(*this)) {
    e->ignore();
    return;
  }
  e->accept();
}

}  // namespace korrimo
