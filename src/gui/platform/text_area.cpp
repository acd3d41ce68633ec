#include "gui/platform/text_area.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace korrimo {
namespace {

// A block's user state holds its line's code page; -1 (Qt's default) is a
// new line, written in UTF-8.
int StateOf(LineCodec c) { return c == LineCodec::kWindows1252 ? 1 : 0; }
LineCodec CodecOfState(int state) { return state == 1 ? LineCodec::kWindows1252 : LineCodec::kUtf8; }

// Characters as the limit counts them: a line break is two.
qsizetype CountedLength(const QString& s) {
  qsizetype n = s.size();
  for (QChar c : s)
    if (c == QLatin1Char('\n') || c == QChar::ParagraphSeparator) ++n;
  return n;
}

// The code pages of the blocks from first to last.
LineCodecs CodecsOf(QTextBlock first, const QTextBlock& last) {
  LineCodecs codecs;
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    codecs.push_back(CodecOfState(b.userState()));
    if (b == last) break;
  }
  return codecs;
}

}  // namespace

QString BytesToDisplay(std::string_view bytes, LineCodecs* codecs) {
  std::string lf;
  lf.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;  // CR LF -> LF
    lf.push_back(bytes[i]);
  }
  std::u16string u = DecodeForDisplay(lf, codecs);
  return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

std::string DisplayToBytes(const QString& text, const LineCodecs* codecs) {
  std::string lf = EncodeFromDisplay(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())),
      codecs);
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
  connect(document(), &QTextDocument::contentsChange, this,
          [this](int position, int, int added) { InheritCodecs(position, added); });
}

void TextArea::InheritCodecs(int position, int added) {
  QTextDocument* d = document();
  QTextBlock first = d->findBlock(position);
  QTextBlock last = d->findBlock(position + added);
  if (!last.isValid()) last = d->lastBlock();
  int state = first.userState();
  if (state < 0 && first.previous().isValid()) state = first.previous().userState();
  if (state < 0) return;
  for (QTextBlock b = first; b.isValid(); b = b.next()) {
    if (b.userState() < 0) b.setUserState(state);
    if (b == last) break;
  }
}

std::string TextArea::Text() const {
  // toRawText keeps every character as it is (toPlainText would turn
  // non-breaking spaces into blanks); paragraph breaks become line breaks.
  const QTextDocument* d = document();
  const LineCodecs codecs = CodecsOf(d->firstBlock(), d->lastBlock());
  return DisplayToBytes(d->toRawText(), &codecs);
}

void TextArea::SetText(std::string_view bytes) {
  LineCodecs codecs;
  setPlainText(BytesToDisplay(bytes, &codecs));
  std::size_t i = 0;
  for (QTextBlock b = document()->firstBlock(); b.isValid() && i < codecs.size(); b = b.next(), ++i)
    b.setUserState(StateOf(codecs[i]));
}

std::string TextArea::SelText() const {
  QTextCursor c = textCursor();
  const QTextDocument* d = document();
  const LineCodecs codecs = CodecsOf(d->findBlock(c.selectionStart()), d->findBlock(c.selectionEnd()));
  return DisplayToBytes(c.selectedText(), &codecs);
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
  qsizetype chars = d->characterCount() - 1;  // without the document's closing paragraph mark
  return chars + (d->blockCount() - 1);
}

bool TextArea::Fits(const QString& inserted) {
  if (limit_ < 0 || inserted.isEmpty()) return true;
  const QTextCursor c = textCursor();
  qsizetype after = CharacterCount() - CountedLength(c.selectedText()) + CountedLength(inserted);
  // Saved and opened again, a last line without a line end gains one.
  const QTextDocument* d = document();
  const int end = d->characterCount() - 1;
  QChar last;
  if (c.selectionEnd() < end) {
    last = d->characterAt(end - 1);
  } else {
    last = inserted.back();
  }
  if (last != QLatin1Char('\n') && last != QChar::ParagraphSeparator) after += 2;
  if (after <= limit_) return true;
  if (refused_) refused_();
  return false;
}

void TextArea::keyPressEvent(QKeyEvent* e) {
  if (!isReadOnly() && limit_ >= 0) {
    QString typed;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      typed = QStringLiteral("\n");
    } else if (!(e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
      typed = e->text();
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
