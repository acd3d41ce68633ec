#include "gui/dialogs/form1.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>
#include <QWindow>
#include <algorithm>

#include "core/dialogs/auto_path.h"
#include "core/platform/directories.h"
#include "core/platform/file_facts.h"
#include "core/platform/errors.h"
#include "core/settings/settings.h"
#include "gui/app/app_context.h"
#include "gui/app/frm_editor.h"
#include "gui/platform/text_area.h"
#include "gui/platform/twips.h"

namespace korrimo {
namespace {

QString Display(const std::string& bytes) { return BytesToDisplay(bytes); }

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

// Shows a name that a list cuts off whole, as a tooltip over it: the entries
// of an item view (installed on its viewport) and the shown entry of a drop-
// down list (installed on the list itself).
class CutOffNameTips : public QObject {
 public:
  explicit CutOffNameTips(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return QObject::eventFilter(watched, e);
    auto* help = static_cast<QHelpEvent*>(e);
    QString name;
    QRect area;
    if (auto* combo = qobject_cast<QComboBox*>(watched)) {
      QStyleOptionComboBox opt;
      opt.initFrom(combo);
      const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, combo);
      if (combo->fontMetrics().horizontalAdvance(combo->currentText()) > field.width()) name = combo->currentText();
      area = combo->rect();
    } else if (auto* view = qobject_cast<QAbstractItemView*>(watched->parent())) {
      const QModelIndex index = view->indexAt(help->pos());
      if (index.isValid()) {
        const QRect item = view->visualRect(index);
        const int needed = view->sizeHintForIndex(index).width();
        // Cut off by the item's own width (shortened with "...") or by the
        // edge of the list.
        if (needed > item.width() || item.left() < 0 || item.left() + needed > view->viewport()->width())
          name = index.data(Qt::DisplayRole).toString();
        area = item;
      }
    }
    if (name.isEmpty()) {
      QToolTip::hideText();
    } else {
      QToolTip::showText(help->globalPos(), name, static_cast<QWidget*>(watched), area);
    }
    return true;
  }
};

}  // namespace

// ---- the directory list ------------------------------------------------------

DirListBox::DirListBox(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformRowHeights(true);
  setIndentation(TwipsToPixels(120));
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
    if (item) emit OpenRequested(QByteArray::fromStdString(ItemPath(item)));
  });
}

std::string DirListBox::ItemPath(const QTreeWidgetItem* item) {
  return item ? item->data(0, Qt::UserRole).toByteArray().toStdString() : std::string();
}

QTreeWidgetItem* DirListBox::ItemFor(const std::string& dir) const {
  for (QTreeWidgetItemIterator it(const_cast<DirListBox*>(this)); *it; ++it)
    if (ItemPath(*it) == dir) return *it;
  return nullptr;
}

void DirListBox::Show(const std::string& path, const std::vector<std::string>& subdirs) {
  clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QTreeWidgetItem* parent = nullptr;
  QTreeWidgetItem* chosen = nullptr;
  for (const DirListEntry& e : DirListEntries(path, subdirs)) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, Display(e.name));
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(e.path));
    item->setIcon(0, e.open ? openIcon : closedIcon);
    if (e.open) {
      parent = item;
      chosen = item;
    }
  }
  expandAll();
  path_ = path;
  if (chosen) {
    setCurrentItem(chosen);
    scrollToItem(chosen);
  }
}

void DirListBox::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    if (QTreeWidgetItem* item = currentItem()) emit OpenRequested(QByteArray::fromStdString(ItemPath(item)));
    e->accept();
    return;
  }
  QTreeWidget::keyPressEvent(e);
}

// ---- the dialog -------------------------------------------------------------

Form1::Form1(AppContext& ctx, QWidget* parent) : QDialog(parent), ctx_(ctx) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("choose the auto-path"));
  setWindowIcon(ProgramIcon());
  // A fixed border with a close button and neither minimize nor maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(SansFont());
  // Shown at its own place (not centred) at its outer size, once the frame
  // is known.
  // The inside is the outer size less the frame, but never so small that a
  // title bar cuts off the lists at the bottom.
  auto place = [this] {
    QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect controls = childrenRect();
    setFixedSize(std::max(TwipsToPixels(kWidth) - m.left() - m.right(), controls.right() + 1),
                 std::max(TwipsToPixels(kHeight) - m.top() - m.bottom(), controls.bottom() + 1));
    move(TwipsToPixels(kLeft), TwipsToPixels(kTop));
  };
  setFixedSize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));
  move(TwipsToPixels(kLeft), TwipsToPixels(kTop));
  PlaceWhenFramed(this, place);

  labels_.assign(7, nullptr);
  labels_[1] = AddLabel("Label1", "Choose the directory, where the formpost mail attachement files are stored. ", 240,
                        210, 4860, 435);
  labels_[2] = AddLabel("Label2",
                        "This info is saved and acted upon in every later session. The convert-action will convert "
                        "all formpost-files from this directory, stores them into one textfile and deletes them. ",
                        210, 735, 4935, 645);
  labels_[3] =
      AddLabel("Label3", "The output textfile-name has the currend date and the suffix .txt - eg. : 12_12_96.txt", 210,
               1470, 4635, 495);
  labels_[6] = AddLabel("Label6", "The output textfile is then shown in the editor, so you dont have to save it. ", 210,
                        1995, 5055, 435);
  labels_[5] = AddLabel("Label5", "auto-path:", 210, 2520, 750, 225);
  labels_[4] = AddLabel("Label4", "", 1155, 2520, 4005, 225);

  drive1_ = new QComboBox(this);
  drive1_->setObjectName(QStringLiteral("Drive1"));
  drive1_->setGeometry(TwipsRect(240, 2835, 1695, 330));
  // Linux's screen readers name a drop-down list by its entry and read its
  // description; the others read its name.
  drive1_->setAccessibleName(QStringLiteral("drive"));
  drive1_->setAccessibleDescription(QStringLiteral("drive"));

  file1_ = new QListWidget(this);
  file1_->setObjectName(QStringLiteral("File1"));
  file1_->setGeometry(TwipsRect(2205, 2835, 1635, 2760));
  file1_->setSelectionMode(QAbstractItemView::SingleSelection);
  file1_->setUniformItemSizes(true);
  file1_->setAccessibleName(QStringLiteral("files"));

  command1_ = new QPushButton(QStringLiteral("&ok"), this);
  command1_->setObjectName(QStringLiteral("Command1"));
  command1_->setGeometry(TwipsRect(4080, 2880, 1035, 375));

  dir1_ = new DirListBox(this);
  dir1_->setObjectName(QStringLiteral("Dir1"));
  dir1_->setGeometry(TwipsRect(240, 3360, 1695, 2190));
  dir1_->setAccessibleName(QStringLiteral("directories"));

  command2_ = new QPushButton(QStringLiteral("&cancel"), this);
  command2_->setObjectName(QStringLiteral("Command2"));
  command2_->setGeometry(TwipsRect(4095, 3540, 1035, 375));

  // Neither button is a default button: Enter belongs to the directory list.
  for (QPushButton* b : {command1_, command2_}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }

  // Tab goes through the controls in reading order: down the left column
  // (drive, directories), then the files, then the buttons.
  setTabOrder(drive1_, dir1_);
  setTabOrder(dir1_, file1_);
  setTabOrder(file1_, command1_);
  setTabOrder(command1_, command2_);

  // Names too long for their list show whole as a tooltip.
  auto* tips = new CutOffNameTips(this);
  drive1_->installEventFilter(tips);
  for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dir1_), static_cast<QAbstractItemView*>(file1_),
                                  drive1_->view()})
    view->viewport()->installEventFilter(tips);

  connect(drive1_, &QComboBox::activated, this, &Form1::Drive1_Change);
  connect(dir1_, &DirListBox::OpenRequested, this, [this](const QByteArray& dir) { Dir1_Open(dir.toStdString()); });
  connect(command1_, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(command2_, &QPushButton::clicked, this, &Form1::Command2_Click);
}

QLabel* Form1::AddLabel(const char* name, const QString& text, int left, int top, int width, int height) {
  auto* l = new QLabel(this);
  l->setObjectName(QString::fromLatin1(name));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setText(text);
  l->setGeometry(TwipsRect(left, top, width, height));
  return l;
}

void Form1::ShowLabel4() {
  QLabel* l = Label(4);
  l->setText(Display(Label4Text(dir1_->Path())));
  // The label shows the path's end; the whole path is its tooltip.
  l->setToolTip(Display(dir1_->Path()));
  // Read out with the label before it, whole.
  l->setAccessibleName(QStringLiteral("auto-path: ") + l->text());
  l->setAccessibleDescription(Display(dir1_->Path()));
}

QLabel* Form1::Label(int i) const { return labels_.at(static_cast<std::size_t>(i)); }

void Form1::Load() {
  // Drive1 starts at the file system that holds the current directory.
  drives_ = MountedFileSystems();
  drive1_->clear();
  for (const auto& d : drives_) drive1_->addItem(Display(d));
  const std::string current = MountHolding(drives_, CurrentDirectoryOrRoot());
  auto at = std::find(drives_.begin(), drives_.end(), current);
  driveIndex_ = at == drives_.end() ? 0 : static_cast<int>(at - drives_.begin());
  drive1_->setCurrentIndex(driveIndex_);

  // The directory list opens at the auto-path; where that can no longer be
  // read, at the nearest directory above it that can.
  const std::string start = StartDirectory(ctx_.pm.AutoPath, CurrentDirectoryOrRoot(), HomeDirectory());
  try {
    SetDirPath(start);
  } catch (const RuntimeError& e) {
    ctx_.ui->MsgBox(CannotRead("The directory", start, e));
  }
  ShowLabel4();
  // An auto-path that is gone (deleted, renamed, on a drive not mounted) is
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
                               "The lists show " + dir1_->Path() +
                                   ". Choose the folder where the formpost files are stored and press ok."));
  }
}

void Form1::SetDirPath(const std::string& dir) {
  // Both lists are read before anything is shown, so that a directory that
  // cannot be read leaves them as they were.
  DirContents c = ReadDirectoryContents(dir);
  dir1_->Show(dir, c.subdirs);
  Dir1_Change(c.files);
}

void Form1::Dir1_Change(const std::vector<std::string>& files) {
  filePath_ = dir1_->Path();
  file1_->clear();
  for (const auto& f : files) file1_->addItem(Display(f));
  ShowLabel4();
}

void Form1::Dir1_Open(const std::string& dir) {
  try {
    SetDirPath(dir);
  } catch (const RuntimeError& e) {
    ctx_.ui->MsgBox(CannotRead("The directory", dir, e));
    // The list keeps showing the directory it showed.
    if (QTreeWidgetItem* item = dir1_->ItemFor(dir1_->Path())) dir1_->setCurrentItem(item);
  }
}

void Form1::Drive1_Change(int index) {
  if (index == driveIndex_ || index < 0 || index >= static_cast<int>(drives_.size())) return;
  const std::string& drive = drives_[static_cast<std::size_t>(index)];
  // The file system that holds the current directory shows that directory;
  // every other one its top directory.
  const std::string cwd = CurrentDirectoryOrRoot();
  const std::string target = MountHolding(drives_, cwd) == drive ? cwd : drive;
  try {
    SetDirPath(target);
    driveIndex_ = index;
  } catch (const RuntimeError& e) {
    drive1_->setCurrentIndex(driveIndex_);
    ctx_.ui->MsgBox(CannotRead("The file system", drive, e) + " The lists still show " + dir1_->Path() + ".");
  }
}

void Form1::Command1_Click() {
  Prompter& ui = *ctx_.ui;
  PostModule& pm = ctx_.pm;
  if (ui.MsgBox("Should " + dir1_->Path() + " be the new path for the formpost attachements?", msg::kYesNoExclamation,
                "New auto-path") != msg::kAnswerYes)
    return;
  pm.AutoPath = filePath_;
  try {
    WriteSetting(pm, ui, pm.IniPath, "path", pm.AutoPath);
    accept();
  } catch (const RuntimeError& e) {
    ui.MsgBox(" " + std::to_string(e.code()), msg::kOk, {},
              DetailText(pm.IniPath, CauseSentence(e),
                         "The settings file could not be created, so the new auto-path holds only until the program "
                         "ends."));
  }
}

void Form1::Command2_Click() { reject(); }

void Form1::keyPressEvent(QKeyEvent* e) {
  // Neither button is a cancel button: Escape does not close the dialog.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

void OpenAutoPathDialog(AppContext& ctx, QWidget* parent) {
  Form1 dialog(ctx, parent);
  dialog.Load();
  dialog.exec();
}

void mnuAutoDir_Click(frmEditor& w) { OpenAutoPathDialog(w.ctx(), &w); }

}  // namespace korrimo
