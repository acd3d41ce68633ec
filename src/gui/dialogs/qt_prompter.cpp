#include "gui/dialogs/qt_prompter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QKeyEvent>
#include <QLabel>
#include <QFileDialog>
#include <QStandardPaths>
#include <QProcess>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <limits>
#include <utility>

#include "core/menu/menu_table.h"
#include "gui/dialogs/form1.h"
#include "gui/platform/placement.h"
#include "gui/platform/program_icon.h"
#include "gui/platform/text_area.h"

namespace korrimo {

QString MessageText(const std::string& bytes) { return BytesToDisplay(bytes); }

namespace {

// The progress bar is read out with the figures the label shows.
void AnnounceFigures(QProgressDialog* dialog, QString figures) {
  if (auto* bar = dialog->findChild<QProgressBar*>())
    bar->setAccessibleName(figures.replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

// A message box that, when it must be answered, ignores Esc and the close
// button of its title bar: a box with only Yes and No waits for one of them,
// so that a reflex never stands for an answer.
class AnswerBox final : public QMessageBox {
 public:
  AnswerBox(QWidget* parent, bool mustAnswer) : QMessageBox(parent), mustAnswer_(mustAnswer) {
    // No close button where the window system lets the program say so.
    if (mustAnswer_) setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (mustAnswer_ && e->matches(QKeySequence::Cancel)) {
      e->accept();
      return;
    }
    QMessageBox::keyPressEvent(e);
  }
  void closeEvent(QCloseEvent* e) override {
    if (mustAnswer_) {
      e->ignore();
      return;
    }
    QMessageBox::closeEvent(e);
  }

 private:
  bool mustAnswer_;
};

}  // namespace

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

QWidget* QtPrompter::DialogParent() const {
  // Over the dialog that asks, when one is open; else over the main window
  // once it is shown; before that (a message at start-up) on the screen.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  return parent_ && parent_->isVisible() ? parent_ : nullptr;
}

int QtPrompter::MsgBox(const std::string& prompt, int style, const std::string& title, const std::string& detail) {
  return ShowBox(prompt, style, title, detail, {});
}

bool OpenMailtoOnDesktop(const std::string& uri) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
  // xdg-open, behind QDesktopServices, is started whether or not a program
  // takes mailto: links, and learns it only then: the desktop's default is
  // asked first.
  const QString mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
  if (!mime.isEmpty()) {
    QProcess query;
    query.start(mime, {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    if (query.waitForFinished(10000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0 &&
        query.readAllStandardOutput().trimmed().isEmpty())
      return false;
  }
#endif
  return QDesktopServices::openUrl(QUrl::fromEncoded(QByteArray::fromStdString(uri), QUrl::StrictMode));
}

bool QtPrompter::OpenMailto(const std::string& uri) { return OpenMailtoOnDesktop(uri); }

void QtPrompter::FileMessage(const std::string& prompt, const std::string& detail, const std::string& file) {
  ShowBox(prompt, msg::kOk, {}, detail, file);
}

int QtPrompter::ShowBox(const std::string& prompt, int style, const std::string& title, const std::string& detail,
                        const std::string& file) {
  const bool yesNo = IsYesNoStyle(style);
  AnswerBox box(DialogParent(), yesNo);
  box.setWindowIcon(ProgramIcon());
  box.setWindowTitle(QString::fromStdString(EffectiveTitle(title)));
  box.setText(MessageText(prompt));
  box.setTextFormat(Qt::PlainText);
  // The detail stands below the prompt, as plain text too: a path may hold
  // anything that rich text would take for markup.
  if (!detail.empty()) {
    box.setInformativeText(MessageText(detail));
    if (auto* info = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
      info->setTextFormat(Qt::PlainText);
      info->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
  }
  box.setIcon(style == msg::kYesNoQuestion || style == msg::kYesNoQuestionYesDefault ? QMessageBox::Question
              : (style == msg::kExclamation || style == msg::kYesNoExclamation) ? QMessageBox::Warning
                                                                                : QMessageBox::NoIcon);
  // The icon is read out as the kind of message it marks.
  if (auto* icon = box.findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")))
    icon->setAccessibleName(box.icon() == QMessageBox::Question ? QStringLiteral("question")
                                                                : QStringLiteral("exclamation"));
  if (yesNo) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(style == msg::kYesNoQuestion ? QMessageBox::No : QMessageBox::Yes);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  if (!file.empty()) {
    // Closes the box, as OK does, and hands the file to the desktop.
    QPushButton* open = box.addButton(QStringLiteral("Open in text editor"), QMessageBox::ActionRole);
    open->setObjectName(QStringLiteral("openInTextEditor"));
    const QString path = QFile::decodeName(QByteArray::fromStdString(file));
    // A desktop without a program for the file says nothing of its own:
    // the user is told, once the box has closed.
    QObject::connect(open, &QAbstractButton::clicked, &box, [this, path, file] {
      if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path))) openFailed_ = file;
    });
    box.setDefaultButton(QMessageBox::Ok);
  }
  // A box is at least as wide as its title, which a short text would
  // otherwise leave cut off by the window manager.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(box.fontMetrics().horizontalAdvance(box.windowTitle()) + 120, 0,
                                  QSizePolicy::Minimum, QSizePolicy::Expanding),
                  grid->rowCount(), 0, 1, grid->columnCount());
  // Centred on the window that asks by its frame, once the window manager
  // has framed the box.
  if (QWidget* owner = box.parentWidget()) PlaceWhenFramed(&box, [&box, owner] { CentreOnWindow(&box, owner); });
  int r = box.exec();
  if (!openFailed_.empty()) {
    const std::string failed = std::exchange(openFailed_, std::string());
    ShowBox(kNoProgramOpenedFile, msg::kExclamation, {}, NoProgramOpenedDetail(failed), {});
  }
  if (!yesNo) return msg::kAnswerOk;
  return r == QMessageBox::Yes ? msg::kAnswerYes : msg::kAnswerNo;
}

std::string QtPrompter::InputBox(const std::string& prompt, const std::string& title,
                                 const std::string& defaultText) {
  QInputDialog dlg(DialogParent());
  dlg.setWindowIcon(ProgramIcon());
  dlg.setWindowTitle(QString::fromStdString(EffectiveTitle(title)));
  dlg.setLabelText(MessageText(prompt));
  dlg.setInputMode(QInputDialog::TextInput);
  // The default text keeps its bytes when it comes back unedited.
  LineCodecs codecs;
  dlg.setTextValue(BytesToDisplay(defaultText, &codecs));
  if (dlg.exec() != QDialog::Accepted) return std::string();
  return DisplayToBytes(dlg.textValue(), &codecs);
}

std::optional<std::string> QtPrompter::FileDialog(FileDialogAction action, const FileDialogOptions& options) {
  QFileDialog dlg(DialogParent());
  dlg.setWindowIcon(ProgramIcon());
  const bool save = action == FileDialogAction::kSave;
  dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // The dialog asks no question of its own: the program asks "Overwrite file?".
  dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
  // Each filter is shown by its description alone ("Text Files (*.txt)"),
  // not with the patterns Qt filters by repeated after it.
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  QStringList filters = QtNameFilters(options.Filter);
  dlg.setNameFilters(filters);
  int index = options.FilterIndex - 1;
  if (index >= 0 && index < filters.size()) dlg.selectNameFilter(filters[index]);
  // The document's own name, in its folder; or the folder to start in.
  if (!options.InitialName.empty()) {
    const QFileInfo name(QFile::decodeName(QByteArray::fromStdString(options.InitialName)));
    dlg.setDirectory(name.absolutePath());
    dlg.selectFile(name.fileName());
  } else if (!options.InitialDir.empty()) {
    dlg.setDirectory(QFile::decodeName(QByteArray::fromStdString(options.InitialDir)));
  }
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
  // The system's own separators ("\\" on Windows), as the core's paths have.
  return QDir::toNativeSeparators(dlg.selectedFiles().first()).toStdString();
}

void QtPrompter::AutoPathDialog() { OpenAutoPathDialog(ctx_, parent_); }

ProgressSink* QtPrompter::BeginProgress(const std::string& title) {
  progress_ = std::make_unique<QtProgress>(parent_, title);
  return progress_.get();
}

QtProgress::QtProgress(QWidget* parent, const std::string& title)
    : parent_(parent),
      hadParent_(parent != nullptr),
      title_(QString::fromStdString(EffectiveTitle(title))) {}

QProgressDialog* QtProgress::dialog() {
  // A dialog that went with its parent window, or whose window went before
  // it was needed, is not made again.
  if (dialog_ || made_ || (hadParent_ && !parent_)) return dialog_;
  made_ = true;
  dialog_ = new QProgressDialog(parent_);
  dialog_->setObjectName(QStringLiteral("progress"));
  dialog_->setWindowIcon(ProgramIcon());
  dialog_->setWindowTitle(title_);
  dialog_->setWindowModality(Qt::ApplicationModal);
  dialog_->setCancelButtonText(QStringLiteral("Cancel"));
  dialog_->setAutoClose(false);
  dialog_->setAutoReset(false);
  // Shown by Report when the pace says so, not by the dialog's own estimate.
  dialog_->setMinimumDuration(std::numeric_limits<int>::max());
  // One size throughout, that of the figures' two lines: a window that grows
  // while the command is busy shows the strip it grew by unpainted until the
  // next update.  A long name is cut short to fit instead (Figures).
  dialog_->setLabelText(QStringLiteral("converting 0 of 0\nformpost"));
  dialog_->setFixedSize(dialog_->sizeHint().expandedTo(QSize(360, 0)));
  dialog_->setLabelText(QString());
  dialog_->reset();
  dialog_->hide();
  AnnounceFigures(dialog_, QStringLiteral("converting"));
  // Centred by its frame on the window that runs the command (or on the
  // screen), once the window manager has framed it.
  QProgressDialog* d = dialog_;
  QWidget* parent = parent_;  // the dialog's parent: it lives as long as the dialog
  PlaceWhenFramed(d, [d, parent] { parent ? CentreOnWindow(d, parent) : CentreOnScreen(d); });
  return dialog_;
}

QString QtProgress::Figures(int done, int total, const std::string& name) const {
  const QString head = QStringLiteral("converting %1 of %2\n").arg(done).arg(total);
  QLabel* label = dialog_->findChild<QLabel*>();
  const QFontMetrics metrics = label ? label->fontMetrics() : dialog_->fontMetrics();
  const int margin = dialog_->style()->pixelMetric(QStyle::PM_LayoutLeftMargin) +
                     dialog_->style()->pixelMetric(QStyle::PM_LayoutRightMargin);
  return head + metrics.elidedText(BytesToDisplay(name), Qt::ElideMiddle, dialog_->width() - margin - 8);
}

void QtProgress::Show() {
  // The window is created at its place: a window manager that frames it
  // while the requests moving it there are still on their way takes it where
  // it was created, and Qt, which moved it, does not learn of that.
  QWidget* parent = dialog_->parentWidget();
  parent ? CentreOnWindow(dialog_, parent) : CentreOnScreen(dialog_);
  dialog_->show();
  // The command is busy between its few updates a second: the dialog is
  // painted as soon as the window system has put it on the screen, rather
  // than at the next update, which left it blank for that long.  A window
  // system that never shows it holds the command up for a second at most.
  QTimer deadline;
  deadline.setSingleShot(true);
  deadline.start(1000);
  while (deadline.isActive() && dialog_ && !(dialog_->windowHandle() && dialog_->windowHandle()->isExposed()))
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  if (dialog_) dialog_->repaint();
}

QtProgress::~QtProgress() { delete dialog_.data(); }

bool QtProgress::Report(int done, int total, const std::string& name) {
  const ProgressPace::Step step = pace_.Next(dialog_ && dialog_->isVisible());
  if (step == ProgressPace::Step::kNone) return true;
  QProgressDialog* d = dialog();
  if (!d) return true;
  d->setMaximum(total);
  d->setValue(done);
  d->setLabelText(Figures(done, total, name));
  AnnounceFigures(d, QStringLiteral("converting %1 of %2\n%3").arg(done).arg(total).arg(BytesToDisplay(name)));
  if (step == ProgressPace::Step::kShow) Show();
  QCoreApplication::processEvents();
  return !dialog_ || !dialog_->wasCanceled();
}

bool QtProgress::Waiting(const std::string& text) {
  QProgressDialog* d = dialog();
  if (!d) return true;
  const QString label = BytesToDisplay(text);
  if (!d->isVisible() || d->labelText() != label) {
    d->setRange(0, 0);  // a busy bar: there is nothing to count yet
    d->setLabelText(label);
    if (!d->isVisible()) Show();
  }
  QCoreApplication::processEvents();
  return !dialog_ || !dialog_->wasCanceled();
}

void QtProgress::Finish() {
  if (dialog_) dialog_->hide();
}

std::string QtPrompter::MenuShortcut(MenuCommand command) const { return MenuShortcutText(command); }

}  // namespace korrimo
