#include "platform/qt_prompter.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include "dialogs/form1.h"
#include "platform/text_area.h"

namespace korrimo {

QString MessageText(const std::string& bytes) { return BytesToDisplay(bytes); }

QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split(QLatin1Char('|'));
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i];
    QString pattern = parts[i + 1];
    if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << QStringLiteral("%1 (%2)").arg(desc, pattern);
  }
  return out;
}

int QtPrompter::MsgBox(const std::string& prompt, int style, const std::string& title) {
  QMessageBox box(parent_);
  box.setWindowTitle(QString::fromStdString(EffectiveTitle(title)));
  box.setText(MessageText(prompt));
  box.setTextFormat(Qt::PlainText);
  const bool yesNo = style == msg::kYesNoExclamation || style == msg::kYesNoQuestion;
  box.setIcon(style == msg::kYesNoQuestion ? QMessageBox::Question
              : (style == msg::kExclamation || style == msg::kYesNoExclamation) ? QMessageBox::Warning
                                                                                : QMessageBox::NoIcon);
  if (yesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(style == msg::kYesNoQuestion ? QMessageBox::No : QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  int r = box.exec();
  if (!yesNo) return msg::kAnswerOk;
  return r == QMessageBox::Yes ? msg::kAnswerYes : msg::kAnswerNo;
}

std::string QtPrompter::InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
  bool ok = false;
  QString text = QInputDialog::getText(parent_, QString::fromStdString(EffectiveTitle(title)), MessageText(prompt),
                                       QLineEdit::Normal, BytesToDisplay(defaultText), &ok);
  return ok ? DisplayToBytes(text) : std::string();
}

std::optional<std::string> QtPrompter::FileDialog(int action, const FileDialogOptions& options) {
  QFileDialog dlg(parent_);
  dlg.setAcceptMode(action == 2 ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(action == 2 ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  QStringList filters = QtNameFilters(options.Filter);
  dlg.setNameFilters(filters);
  int index = options.FilterIndex - 1;
  if (index >= 0 && index < filters.size()) dlg.selectNameFilter(filters[index]);
  // The dialog asks no question of its own: the program asks "Overwrite file?".
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().first().toStdString();
}

void QtPrompter::AutoPathDialog() { OpenAutoPathDialog(ctx_, parent_); }

}  // namespace korrimo
