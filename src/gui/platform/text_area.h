// The text box: a multi-line plain-text area that holds bytes.
//
// Its text is given and taken as bytes whose line ends are carriage return and
// line feed; the codec shows them as UTF-8 and keeps every other byte as it is.
// The menus' shortcuts pass through it to the menu items, so that Ctrl+A,
// Ctrl+X, Ctrl+C and Ctrl+V run the program's commands rather than the text
// area's own.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QPlainTextEdit>
#include <string>
#include <string_view>

namespace korrimo {

// Bytes with "\r\n" line ends to the text the widget holds, and back.
QString BytesToDisplay(std::string_view bytes);
std::string DisplayToBytes(const QString& text);

class TextArea : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit TextArea(QWidget* parent = nullptr);

  // The whole text.
  std::string Text() const;
  void SetText(std::string_view bytes);
  // The selection: its text, its length in characters, and replacing it (or
  // inserting at the caret when nothing is selected).
  std::string SelText() const;
  int SelLength() const;
  void SetSelText(std::string_view bytes);
  // Number of characters the text holds, each line end counted as the two
  // characters carriage return and line feed.
  qsizetype CharacterCount() const;

  void SetPassThroughShortcuts(QList<QKeySequence> keys) { passThrough_ = std::move(keys); }

 protected:
  bool event(QEvent* e) override;

 private:
  QList<QKeySequence> passThrough_;
};

}  // namespace korrimo
