#include "platform/text_area.h"

#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "platform/codec.h"

namespace korrimo {

QString BytesToDisplay(std::string_view bytes) {
  std::string lf;
  lf.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // CR LF -> LF
    lf.push_back(bytes[i]);
  }
  std::u16string u = DecodeForDisplay(lf);
  return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string DisplayToBytes(const QString& text) {
  std::string lf = EncodeFromDisplay(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                         static_cast<std::size_t>(text.size())));
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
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
}

std::string TextArea::Text() const {
  // toRawText keeps every character as it is (toPlainText would turn
  // non-breaking spaces into blanks); paragraph breaks become line breaks.
  return DisplayToBytes(document()->toRawText());
}

void TextArea::SetText(std::string_view bytes) { setPlainText(BytesToDisplay(bytes)); }

std::string TextArea::SelText() const { return DisplayToBytes(textCursor().selectedText()); }

int TextArea::SelLength() const {
  QTextCursor c = textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void TextArea::SetSelText(std::string_view bytes) { textCursor().insertText(BytesToDisplay(bytes)); }

qsizetype TextArea::CharacterCount() const {
  // The document counts one character per line end; the text counts two.
  const QTextDocument* d = document();
  qsizetype chars = d->characterCount() - 1;  // without the document's closing paragraph mark
  return chars + (d->blockCount() - 1);
}

bool TextArea::event(QEvent* e) {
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
