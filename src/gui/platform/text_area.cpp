/*
 * Converts text between a document's bytes and the UTF-16 the widget edits, and keeps doc_, which
 * remembers a code page for each line, in step with the edits. SetText fills both; later changes
 * reach FollowEdit through contentsChange, and Text and SelText go back to bytes through doc_.
 * Typing, input methods, pasting and SetSelText ask Fits before they change anything, so a refused
 * edit leaves the text as it was.
 */
#include "gui/platform/text_area.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace korrimo {
namespace {

// The view points into s and copies nothing, so s must outlive it; a temporary lasts until the end
// of the full expression, which is enough for the calls below.
std::u16string_view Utf16(const QString& s) {
  return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
}
QString FromUtf16(const std::u16string& u) {
  return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

}  // namespace

QString BytesToDisplay(std::string_view bytes, LineCodecs* codecs) {
  return FromUtf16(editor::ShowBytes(bytes, editor::WidgetBreaks::kLf, codecs));
}

std::string DisplayToBytes(const QString& text, const LineCodecs* codecs) {
  return editor::BytesOfShown(Utf16(text), editor::WidgetBreaks::kLf, codecs);
}

TextArea::TextArea(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setFrameShape(QFrame::NoFrame);
  setTabChangesFocus(false);
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Text, Qt::black);
  setPalette(p);
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { FollowEdit(position, added); });
}

void TextArea::FollowEdit(int position, int added) {
  if (settingText_) return;
  const QTextDocument* d = document();
  const QTextBlock first = d->findBlock(position);
  QTextBlock last = d->findBlock(position + added);
  if (!last.isValid()) last = d->lastBlock();
  const int line = first.isValid() ? first.blockNumber() : 0;
  // The line breaks in what came in; those that went with what was taken
  // away are what is left of the change in the count of lines.
  const int split = std::max(0, last.blockNumber() - line);
  // With 5 lines, pasting text with one break over a selection holding two leaves 4: split is 1
  // and joined is 1 - (4 - 5) = 2.
  const int joined = std::max(0, split - (d->blockCount() - blocks_));
  blocks_ = d->blockCount();
  doc_.Edited(static_cast<std::size_t>(line), static_cast<std::size_t>(joined), static_cast<std::size_t>(split));
}

std::string TextArea::Text() const {
  // toRawText keeps every character as it is (toPlainText would turn
  // non-breaking spaces into blanks); paragraph breaks become line breaks.
  return doc_.Bytes(Utf16(document()->toRawText()));
}

void TextArea::SetText(std::string_view bytes) {
  const QString shown = FromUtf16(doc_.Show(bytes));
  // setPlainText emits contentsChange too; the flag keeps FollowEdit from reporting the load as an
  // edit to the model Show has just filled, so blocks_ has to be recounted here.
  settingText_ = true;
  setPlainText(shown);
  settingText_ = false;
  blocks_ = document()->blockCount();
}

std::string TextArea::SelText() const {
  const QTextCursor c = textCursor();
  // Code pages are kept by line, so the model needs to know at which line the selection starts.
  const int first = document()->findBlock(c.selectionStart()).blockNumber();
  return doc_.Bytes(Utf16(c.selectedText()), static_cast<std::size_t>(std::max(first, 0)));
}

int TextArea::SelLength() const {
  QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

bool TextArea::SetSelText(std::string_view bytes) {
  const QString text = BytesToDisplay(bytes);
  if (!Fits(text)) return false;
  textCursor().insertText(text);
  return true;
}

qsizetype TextArea::CharacterCount() const {
  // The document counts one character per line end; the text counts two.
  const QTextDocument* d = document();
  // For "ab" and "cd" on two lines characterCount is 6; less 1, plus one break, gives 6, the
  // length of "ab\r\ncd".
  qsizetype chars = d->characterCount() - 1;  // without the document's closing paragraph mark
  return chars + (d->blockCount() - 1);
}

bool TextArea::Fits(const QString& inserted) {
  if (!limited_ || inserted.isEmpty()) return true;
  const QTextCursor c = textCursor();
  const std::size_t after = static_cast<std::size_t>(CharacterCount()) - doc_.CountedLength(Utf16(c.selectedText())) +
                            doc_.CountedLength(Utf16(inserted));
  // Saved and opened again, a last line without a line end gains one.
  const QTextDocument* d = document();
  const int end = d->characterCount() - 1;
  // The closing mark stands at end, so the last real character is at end - 1. A selection that
  // reaches the end is replaced, and the inserted text supplies the last character; back() is
  // valid because empty text returned earlier.
  const QChar last = c.selectionEnd() < end ? d->characterAt(end - 1) : inserted.back();
  if (editor::WithinDocumentLimit(after, last == QLatin1Char('\n') || last == QChar::ParagraphSeparator)) return true;
  if (refused_) refused_();
  return false;
}

void TextArea::keyPressEvent(QKeyEvent* e) {
  if (!isReadOnly() && limited_) {
    QString typed;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      typed = QStringLiteral("\n");
    } else if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
      typed = e->text();
      // Backspace arrives with a control character as its text; clearing it lets the key still
      // delete when the document is full.
      if (!typed.isEmpty() && !typed.at(0).isPrint() && typed != QLatin1String("\t")) typed.clear();
    }
    if (!typed.isEmpty() && !Fits(typed)) {
      e->accept();
      return;
    }
  }
  QPlainTextEdit::keyPressEvent(e);
}

void TextArea::inputMethodEvent(QInputMethodEvent* e) {
  // A composition still in progress has an empty commit string, which Fits lets through.
  if (!Fits(e->commitString())) {
    e->accept();
    return;
  }
  QPlainTextEdit::inputMethodEvent(e);
}

void TextArea::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText()) {
    QString text = source->text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!Fits(text)) return;
  }
  QPlainTextEdit::insertFromMimeData(source);
  ensureCursorVisible();
}

bool TextArea::event(QEvent* e) {
  // The base class accepts this event for its own editing keys, which would make Ctrl+C an
  // ordinary key press here and keep the menu's shortcut from firing.
  if (e->type() == QEvent::ShortcutOverride) {
    auto* ke = static_cast<QKeyEvent*>(e);
    QKeySequence pressed(ke->keyCombination());
    for (const QKeySequence& k : passThrough_) {
      if (k == pressed) {
        // Leave the event unaccepted so that the shortcut reaches the menu.
        e->ignore();
        return true;
      }
    }
  }
  return QPlainTextEdit::event(e);
}

}  // namespace korrimo
