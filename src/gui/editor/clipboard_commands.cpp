#include "gui/editor/clipboard_commands.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

#include "gui/app/frm_editor.h"
#include "gui/platform/text_area.h"

namespace korrimo {
namespace {

// The clipboard holds the text as other programs read it: line breaks as
// line feeds.  Bytes that are not text keep the form the text area shows
// them in, so that they come back as the same bytes when pasted here.
QString ClipboardText(const std::string& bytes) { return BytesToDisplay(bytes); }

std::string PastedBytes(QString text) {
  // Line breaks from other programs may be carriage return and line feed,
  // or a carriage return alone.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return DisplayToBytes(text);
}

// Empties the clipboard and puts the selected text on it.
void PutSelection(QClipboard* clipboard, TextArea* text) {
  if (!clipboard) return;
  clipboard->clear();
  clipboard->setText(ClipboardText(text->SelText()));
}

}  // namespace

void mnuEdit_Click(frmEditor& w) {
  const bool selected = w.txtEdit()->SelLength() > 0;
  w.mnuEditItem(0)->setEnabled(selected);
  w.mnuEditItem(1)->setEnabled(selected);
}

void mnuEditItem_Click(frmEditor& w, int index) {
  // Without a usable clipboard the commands still mark the document, and
  // cut does not delete the text it could not keep.
  QClipboard* clipboard = QGuiApplication::clipboard();
  TextArea* text = w.txtEdit();
  switch (index) {
    case 0:  // cut
      w.pm().TextChanged = 1;
      PutSelection(clipboard, text);
      if (clipboard) text->SetSelText("");
      break;
    case 1:  // copy
      w.pm().TextChanged = 1;
      PutSelection(clipboard, text);
      break;
    case 2:  // paste
      w.pm().TextChanged = 1;
      // A paste that would take the text past its limit is refused by the
      // text area; one that is taken leaves the caret, at its end, in view.
      if (text->SetSelText(clipboard ? PastedBytes(clipboard->text()) : std::string())) text->ensureCursorVisible();
      break;
    default:
      break;
  }
}

}  // namespace korrimo
