#include "gui/app/find_box.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "core/editor/find.h"
#include "gui/platform/placement.h"

namespace korrimo {

FindBox::FindBox(QPlainTextEdit* text, QWidget* parent) : QDialog(parent), text_(text) {
  setObjectName(QStringLiteral("findBox"));
  setWindowTitle(QString::fromUtf8(editor::kFindTitle));
  // Beside the window, not modal: the user goes on editing while it stands.
  setModal(false);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  auto* grid = new QGridLayout(this);
  auto* label = new QLabel(QString::fromUtf8(editor::kFindWhat), this);
  what_ = new QLineEdit(this);
  what_->setObjectName(QStringLiteral("findWhat"));
  label->setBuddy(what_);
  matchCase_ = new QCheckBox(QString::fromUtf8(editor::kMatchCase), this);
  matchCase_->setObjectName(QStringLiteral("matchCase"));
  next_ = new QPushButton(QString::fromUtf8(editor::kFindNextButton), this);
  next_->setObjectName(QStringLiteral("findNext"));
  next_->setDefault(true);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("findStatus"));
  grid->addWidget(label, 0, 0);
  grid->addWidget(what_, 0, 1);
  grid->addWidget(next_, 0, 2);
  grid->addWidget(matchCase_, 1, 1);
  grid->addWidget(status_, 2, 0, 1, 3);
  // A small box of one size: no maximize button, no size grip.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  connect(next_, &QPushButton::clicked, this, &FindBox::FindNext);
  connect(what_, &QLineEdit::textEdited, status_, &QLabel::clear);
  // At the main window's top right, over the text's line ends rather than
  // its middle, where a match would be hidden behind it.
  PlaceWhenFramed(this, [this, parent] {
    const QRect over = parent->window()->frameGeometry();
    const QSize outer = frameGeometry().size();
    move(over.right() - outer.width() - 24, over.top() + 64);
  });
}

void FindBox::Open() {
  show();
  raise();
  activateWindow();
  what_->setFocus();
  what_->selectAll();
}

void FindBox::FindNext() {
  const QString what = what_->text();
  if (what.isEmpty()) return Open();
  const QTextDocument::FindFlags flags = matchCase_->isChecked() ? QTextDocument::FindCaseSensitively
                                                                 : QTextDocument::FindFlags();
  QString said;
  if (!text_->find(what, flags)) {
    // At the end: on from the top, the caret kept where it was when there
    // is no match at all.
    const QTextCursor was = text_->textCursor();
    text_->moveCursor(QTextCursor::Start);
    if (text_->find(what, flags)) {
      said = QString::fromUtf8(editor::kFoundFromTop);
    } else {
      text_->setTextCursor(was);
      said = QString::fromUtf8(editor::kNotFound);
    }
  }
  text_->ensureCursorVisible();
  status_->setText(said);
  // A word the user should see is said in the box, which opens for it.
  if (!said.isEmpty() && !isVisible()) show();
}

}  // namespace korrimo
