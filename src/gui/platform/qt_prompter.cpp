#include "platform/qt_prompter.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <limits>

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
  // Over the main window once it is shown; before that (a message at
  // start-up) centred on the screen.
  QMessageBox box(parent_ && parent_->isVisible() ? parent_ : nullptr);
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
  // A box is at least as wide as its title, which a short text would
  // otherwise leave cut off by the window manager.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120, 0,
                                  QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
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
  // The dialog asks no question of its own: the program asks "Overwrite file?".
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Each filter is shown by its description alone ("Text Files (*.txt)"),
  // not with the patterns Qt filters by repeated after it.
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  QStringList filters = QtNameFilters(options.Filter);
  dlg.setNameFilters(filters);
  int index = options.FilterIndex - 1;
  if (index >= 0 && index < filters.size()) dlg.selectNameFilter(filters[index]);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  return dlg.selectedFiles().first().toStdString();
}

void QtPrompter::AutoPathDialog() { OpenAutoPathDialog(ctx_, parent_); }

ProgressSink* QtPrompter::BeginProgress(const std::string& title) {
  progress_ = std::make_unique<QtProgress>(parent_, title);
  return progress_.get();
}

QtProgress::QtProgress(QWidget* parent, const std::string& title)
    : dialog_(new QProgressDialog(parent)), start_(std::chrono::steady_clock::now()) {
  dialog_->setObjectName(QStringLiteral("progress"));
  dialog_->setWindowTitle(QString::fromStdString(EffectiveTitle(title)));
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setCancelButtonText(QStringLiteral("Cancel"));
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  // Shown by Report once the command has run for half a second, not by the
  // dialog's own estimate.
  dialog_->setMinimumDuration(std::numeric_limits<int>::max());
  dialog_->setMinimumWidth(360);
  dialog_->reset();
  dialog_->hide();
}

QtProgress::~QtProgress() { delete dialog_.data(); }

bool QtProgress::Report(int done, int total, const std::string& name) {
  using namespace std::chrono;
  if (!dialog_) return true;
  auto now = steady_clock::now();
  if (!dialog_->isVisible()) {
    if (now - start_ < milliseconds(500)) return true;
    dialog_->show();
  } else if (now - lastUpdate_ < milliseconds(40)) {
    return true;  // a few updates a second are enough to read and to cancel
  }
  lastUpdate_ = now;
  dialog_->setMaximum(total);
  dialog_->setValue(done);
  dialog_->setLabelText(QStringLiteral("converting %1 of %2\n%3").arg(done).arg(total).arg(BytesToDisplay(name)));
  QCoreApplication::processEvents();
  return !dialog_->wasCanceled();
}

bool QtProgress::Waiting(const std::string& text) {
  if (!dialog_) return true;
  const QString label = BytesToDisplay(text);
  if (!dialog_->isVisible() || dialog_->labelText() != label) {
    dialog_->setRange(0, 0);  // a busy bar: there is nothing to count yet
    dialog_->setLabelText(label);
    dialog_->show();
  }
  QCoreApplication::processEvents();
  return !dialog_->wasCanceled();
}

void QtProgress::Finish() {
  if (dialog_) dialog_->hide();
}

}  // namespace korrimo
