// Edit > find: a small box beside the main window that searches the text
// area with its own search (QPlainTextEdit::find), selects what it found and
// scrolls it into view, goes on from the top at the end and says so, and
// says "not found" in itself.
#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace korrimo {

class FindBox : public QDialog {
  Q_OBJECT
 public:
  FindBox(QPlainTextEdit* text, QWidget* parent);
  // Edit > find: shows the box with its text selected.
  void Open();
  // Edit > find next (and the box's button): the next match after the
  // selection; without a text to find, the box opens.
  void FindNext();

  QLineEdit* what() const { return what_; }
  QCheckBox* matchCase() const { return matchCase_; }
  QLabel* status() const { return status_; }

 private:
  QPlainTextEdit* text_;
  QLineEdit* what_;
  QCheckBox* matchCase_;
  QPushButton* next_;
  QLabel* status_;
};

}  // namespace korrimo
