// The text box: a multi-line plain-text area that holds a document's bytes.
//
// Its text is given and taken as bytes whose line ends are carriage return and
// line feed; the document model (editor::ShownDocument) shows each line as
// UTF-8 or, when it is not valid UTF-8, as Windows-1252, keeps every byte as
// it is and remembers the code page of each line as the user edits, so that
// the text is written back in it.  The text area holds at most what a
// document may hold: typing or pasting that would take it past that is
// refused.  The menus' shortcuts pass through it to the menu items, so that
// Ctrl+A, Ctrl+X, Ctrl+C and Ctrl+V run the program's commands rather than
// the text area's own.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <string_view>

#include "core/editor/shown_document.h"

namespace korrimo {

// Bytes with "\r\n" line ends to the text the widget holds, and back; with
// codecs, the code page of each line goes there and comes back from there.
QString BytesToDisplay(std::string_view bytes, LineCodecs* codecs = nullptr);
std::string DisplayToBytes(const QString& text, const LineCodecs* codecs = nullptr);

class TextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TextArea(QWidget* parent = nullptr);

  // The whole text.
  std::string Text() const;
  void SetText(std::string_view bytes);
  // The selection: its text, its length in characters, and replacing it (or
  // inserting at the caret when nothing is selected).  SetSelText refuses a
  // text that would take the text area past its limit and returns false.
  std::string SelText() const;
  int SelLength() const;
  bool SetSelText(std::string_view bytes);
  // Number of characters the text holds, each line end counted as the two
  // characters carriage return and line feed.
  qsizetype CharacterCount() const;

  // Holds typing and pasting to what a document may hold, counted as
  // loading the saved text counts it, and says what to do when an edit is
  // refused for it.
  void LimitToDocument(std::function<void()> refused) {
    limited_ = true;
    refused_ = std::move(refused);
  }

  void SetPassThroughShortcuts(QList<QKeySequence> keys) { passThrough_ = std::move(keys); }

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  // Whether replacing the selection with text keeps within the limit; when
  // not, the refusal is reported.
  bool Fits(const QString& inserted);
  // Tells the document model which lines an edit joined and split.
  void FollowEdit(int position, int added);

  editor::ShownDocument doc_{editor::WidgetBreaks::kLf};
  int blocks_ = 1;  // the block count the model knows
  bool settingText_ = false;
  QList<QKeySequence> passThrough_;
  bool limited_ = false;
  std::function<void()> refused_;
};

}  // namespace korrimo
