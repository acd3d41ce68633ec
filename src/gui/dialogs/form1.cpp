#include "gui/dialogs/form1.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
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

#include "core/app/app_context.h"
#include "core/dialogs/auto_path.h"
#include "gui/platform/text_area.h"
#include "gui/platform/fonts.h"
#include "gui/platform/placement.h"
#include "gui/platform/program_icon.h"
#include "gui/platform/twips.h"

namespace korrimo {
namespace {

namespace form1 = layout::form1;

QString Display(const std::string& bytes) { return BytesToDisplay(bytes); }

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

void DirListBox::Show(const std::vector<DirListEntry>& entries, std::size_t chosen) {
  clear();
  items_.clear();
  const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  // Each open entry is the parent of the ones after it.
  QTreeWidgetItem* parent = nullptr;
  for (const DirListEntry& e : entries) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, Display(e.name));
    item->setData(0, Qt::UserRole, QByteArray::fromStdString(e.path));
    item->setIcon(0, e.open ? openIcon : closedIcon);
    if (e.open) parent = item;
    items_.push_back(item);
  }
  expandAll();
  path_ = chosen < entries.size() ? entries[chosen].path : std::string();
  if (chosen < items_.size()) {
    setCurrentItem(items_[chosen]);
    scrollToItem(items_[chosen]);
  }
}

void DirListBox::SelectEntry(std::size_t index) {
  if (index < items_.size()) setCurrentItem(items_[index]);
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

Form1::Form1(AppContext& ctx, QWidget* parent) : QDialog(parent), logic_(ctx.pm, *ctx.ui, *this) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromLatin1(form1::kTitle));
  setWindowIcon(ProgramIcon());
  // A fixed border with a close button and neither minimize nor maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(SansFont());
  // Shown at its own place (not centred) at its outer size, once the frame
  // is known: on the screen of the window it opens over, and kept on it.
  // The inside is the outer size less the frame, but never so small that a
  // title bar cuts off the lists at the bottom.
  auto place = [this] {
    QMargins m = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    const QRect controls = childrenRect();
    setFixedSize(std::max(TwipsToPixels(kWidth) - m.left() - m.right(), controls.right() + 1),
                 std::max(TwipsToPixels(kHeight) - m.top() - m.bottom(), controls.bottom() + 1));
    MoveToOwnPlace();
  };
  setFixedSize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));
  MoveToOwnPlace();
  PlaceWhenFramed(this, place);

  labels_.assign(7, nullptr);
  labels_[1] = AddLabel(form1::kLabel1);
  labels_[2] = AddLabel(form1::kLabel2);
  labels_[3] = AddLabel(form1::kLabel3);
  labels_[6] = AddLabel(form1::kLabel6);
  labels_[5] = AddLabel(form1::kLabel5);
  labels_[4] = AddLabel(form1::kLabel4);

  drive1_ = new QComboBox(this);
  drive1_->setObjectName(QString::fromLatin1(form1::kDrive1.name));
  drive1_->setGeometry(TwipsRect(form1::kDrive1.box));
  // Linux's screen readers name a drop-down list by its entry and read its
  // description; the others read its name.
  drive1_->setAccessibleName(QStringLiteral("drive"));
  drive1_->setAccessibleDescription(QStringLiteral("drive"));

  file1_ = new QListWidget(this);
  file1_->setObjectName(QString::fromLatin1(form1::kFile1.name));
  file1_->setGeometry(TwipsRect(form1::kFile1.box));
  file1_->setSelectionMode(QAbstractItemView::SingleSelection);
  file1_->setUniformItemSizes(true);
  file1_->setAccessibleName(QStringLiteral("files"));

  command1_ = new QPushButton(QString::fromLatin1(form1::kCommand1.text), this);
  command1_->setObjectName(QString::fromLatin1(form1::kCommand1.name));
  command1_->setGeometry(TwipsRect(form1::kCommand1.box));

  dir1_ = new DirListBox(this);
  dir1_->setObjectName(QString::fromLatin1(form1::kDir1.name));
  dir1_->setGeometry(TwipsRect(form1::kDir1.box));
  dir1_->setAccessibleName(QStringLiteral("directories"));

  command2_ = new QPushButton(QString::fromLatin1(form1::kCommand2.text), this);
  command2_->setObjectName(QString::fromLatin1(form1::kCommand2.name));
  command2_->setGeometry(TwipsRect(form1::kCommand2.box));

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

  connect(drive1_, &QComboBox::activated, this, [this](int index) { logic_.Drive1_Change(index); });
  connect(dir1_, &DirListBox::OpenRequested, this,
          [this](const QByteArray& dir) { logic_.Dir1_Open(dir.toStdString()); });
  connect(command1_, &QPushButton::clicked, this, [this] { logic_.Command1_Click(); });
  connect(command2_, &QPushButton::clicked, this, [this] { logic_.Command2_Click(); });
}

QLabel* Form1::AddLabel(const layout::Control& label) {
  auto* l = new QLabel(this);
  l->setObjectName(QString::fromLatin1(label.name));
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  l->setText(QString::fromLatin1(label.text));
  l->setGeometry(TwipsRect(label.box));
  return l;
}

QLabel* Form1::Label(int i) const { return labels_.at(static_cast<std::size_t>(i)); }

void Form1::Load() { logic_.Load(); }

void Form1::MoveToOwnPlace() {
  const QWidget* owner = parentWidget() ? parentWidget()->window() : this;
  const QScreen* s = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  const QPoint origin = s ? s->geometry().topLeft() : QPoint();
  move(origin.x() + TwipsToPixels(kLeft), origin.y() + TwipsToPixels(kTop));
  KeepOnScreen(this);
}

void Form1::ShowDrives(const std::vector<std::string>& drives, std::size_t index) {
  drive1_->clear();
  for (const auto& d : drives) drive1_->addItem(Display(d));
  SelectDrive(index);
}

void Form1::SelectDrive(std::size_t index) { drive1_->setCurrentIndex(static_cast<int>(index)); }

void Form1::ShowDirList(const std::vector<DirListEntry>& entries, std::size_t chosen) { dir1_->Show(entries, chosen); }

void Form1::SelectDirEntry(std::size_t index) { dir1_->SelectEntry(index); }

void Form1::ShowFiles(const std::vector<std::string>& names) {
  file1_->clear();
  for (const auto& f : names) file1_->addItem(Display(f));
}

void Form1::ShowLabel4(const std::string& shown, const std::string& path) {
  QLabel* l = Label(4);
  l->setText(Display(shown));
  // The label shows the path's end; the whole path is its tooltip.
  l->setToolTip(Display(path));
  // Read out with the label before it, whole.
  l->setAccessibleName(QStringLiteral("auto-path: ") + l->text());
  l->setAccessibleDescription(Display(path));
}

void Form1::Close(bool accepted) {
  if (accepted) {
    accept();
  } else {
    reject();
  }
}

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

}  // namespace korrimo
