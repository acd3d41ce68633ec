// The progress dialog of a long conversion, driven through the real window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QProgressDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "core/platform/directories.h"
#include "core/platform/fault_hook.h"
#include "core/platform/paths.h"
#include "gui/app/frm_editor.h"
#include "gui/dialogs/qt_prompter.h"
#include "support/fault_hook_guard.h"
#include "support/scripted_prompter.h"
#include "support/test_support.h"

namespace korrimo {
namespace {

// Scripted answers, but the real progress dialog.
class ProgressPrompter : public test::ScriptedPrompter {
 public:
  ProgressSink* BeginProgress(const std::string& title) override {
    sink = std::make_unique<QtProgress>(parent, title);
    return sink.get();
  }
  QWidget* parent = nullptr;
  std::unique_ptr<QtProgress> sink;
};

TEST(ConvertProgress, ALongRunShowsItsProgressAndCancelKeepsTheRest) {
  test::TempDir appDir, postDir;
  const int n = 3000;
  for (int i = 0; i < n; ++i) test::WriteBytes(postDir / test::NumberedFormpost(i, 4), "n=" + std::to_string(i));
  // An earlier run of the day has filled the digest past what the editor
  // takes, so that it is too long to show however few records this run
  // writes before Cancel.
  const std::string earlier = std::string(33000, 'x') + "\r\n";
  test::WriteBytes(postDir / "20_12_26.txt", earlier);
  ProgressPrompter ui;
  FixedClock clock;
  clock.SetDate(2026, 12, 20);
  AppContext ctx;
  ctx.pm.AppDir = appDir.path();
  ctx.ui = &ui;
  ctx.clock = &clock;
  frmEditor win(ctx);
  ui.parent = &win;
  win.Load();
  ctx.pm.AutoPath = postDir.path();
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));

  // Each file takes a little while, so that the run lasts long enough to show
  // its progress.
  test::FaultHookGuard faults([](fs::SysOp op, const std::string& path) {
    if (op == fs::SysOp::kOpen && test::ShownName(path).rfind("formpost", 0) == 0) ::usleep(300);
    return 0;
  });
  QString label, title;
  bool modal = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = win.findChild<QProgressDialog*>("progress");
    if (dlg && dlg->isVisible() && dlg->value() > 0 && label.isEmpty()) {
      label = dlg->labelText();
      title = dlg->windowTitle();
      modal = dlg->isModal();
      dlg->findChild<QPushButton*>()->click();  // Cancel
    }
  });
  poll.start(20);
  QTest::keyClick(&win, Qt::Key_A, Qt::ControlModifier);
  poll.stop();
  faults.Clear();

  ASSERT_FALSE(label.isEmpty()) << "no progress dialog was seen";
  EXPECT_TRUE(modal);
  EXPECT_EQ(title, "Korrimo");
  EXPECT_TRUE(label.startsWith("converting ")) << label.toStdString();
  EXPECT_TRUE(label.contains(QStringLiteral(" of %1\nformpost").arg(n))) << label.toStdString();

  // Everything written stays written; every file not converted stays.
  const std::string digest = test::ReadBytes(postDir / "20_12_26.txt");
  int left = 0, recorded = 0;
  EXPECT_EQ(digest.substr(0, earlier.size()), earlier);
  for (int i = 0; i < n; ++i) {
    const std::string name = test::NumberedFormpost(i, 4);
    bool stays = test::Exists(postDir / name);
    bool inDigest = digest.find("\r\nn: " + std::to_string(i) + "\r\n") != std::string::npos;
    EXPECT_NE(stays, inDigest) << name;
    left += stays;
    recorded += inDigest;
  }
  EXPECT_GT(left, 0);
  EXPECT_GT(recorded, 0);
  EXPECT_EQ(left + recorded, n);
  EXPECT_FALSE(win.findChild<QProgressDialog*>("progress")->isVisible());
  // One message says that the run stopped, with both counts, before the
  // digest is shown (here: refused as too long).
  ASSERT_EQ(ui.Messages().size(), 2u);
  EXPECT_EQ(ui.Message(0), "The conversion was stopped: " + std::to_string(recorded) +
                                  " formposts were converted, " + std::to_string(left) +
                                  " formposts stay in the auto-path.");
  EXPECT_EQ(ui.Message(1).rfind("More messages than editor can handle!", 0), 0u);
}

TEST(ConvertProgress, ARunThatWaitsForAnotherRunOfTheFolderSaysSoAndCancelStopsIt) {
  test::TempDir appDir, postDir;
  test::WriteBytes(postDir / "formpost", "n=1");
  ProgressPrompter ui;
  FixedClock clock;
  clock.SetDate(2026, 12, 20);
  AppContext ctx;
  ctx.pm.AppDir = appDir.path();
  ctx.ui = &ui;
  ctx.clock = &clock;
  frmEditor win(ctx);
  ui.parent = &win;
  win.Load();
  ctx.pm.AutoPath = postDir.path();
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));

  fs::DirectoryLock other(postDir.path());  // another run converts this folder
  ASSERT_TRUE(other.TryLock());
  QString label;
  bool modal = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dlg = win.findChild<QProgressDialog*>("progress");
    if (dlg && dlg->isVisible() && label.isEmpty()) {
      label = dlg->labelText();
      modal = dlg->isModal();
      dlg->findChild<QPushButton*>()->click();  // Cancel
    }
  });
  poll.start(20);
  QTest::keyClick(&win, Qt::Key_A, Qt::ControlModifier);
  poll.stop();

  EXPECT_EQ(label, "waiting for another conversion of this folder to end");
  EXPECT_TRUE(modal);
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_TRUE(test::Exists(postDir / "formpost"));
  EXPECT_FALSE(test::Exists(postDir / "20_12_26.txt"));
  EXPECT_FALSE(win.findChild<QProgressDialog*>("progress")->isVisible());
}

// Reports until the dialog shows itself (after half a second), or a few
// seconds went by.
bool ReportUntilShown(QtProgress& progress) {
  QElapsedTimer clock;
  clock.start();
  while (!progress.dialog()->isVisible() && clock.elapsed() < 5000) {
    progress.Report(1, 3, "formpost");
    QTest::qWait(10);
  }
  return progress.dialog()->isVisible();
}

TEST(ConvertProgress, TheDialogKeepsOneSizeAndCutsALongNameShortInItsMiddle) {
  QWidget win;
  win.resize(500, 400);
  win.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
  QtProgress progress(&win, "Korrimo");
  ASSERT_TRUE(ReportUntilShown(progress));
  QProgressDialog* dlg = progress.dialog();
  const QSize size = dlg->size();

  const std::string name = "formpost_" + std::string(300, 'x') + "_end";
  QElapsedTimer clock;  // updates come a few times a second
  clock.start();
  while (!dlg->labelText().contains(QStringLiteral("_end")) && clock.elapsed() < 5000) {
    progress.Report(2, 3, name);
    QTest::qWait(10);
  }
  const QString label = dlg->labelText();
  EXPECT_TRUE(label.startsWith(QStringLiteral("converting 2 of 3\nformpost_"))) << label.toStdString();
  EXPECT_TRUE(label.endsWith(QStringLiteral("_end"))) << label.toStdString();
  EXPECT_TRUE(label.contains(QChar(0x2026))) << label.toStdString();
  EXPECT_EQ(dlg->size(), size);

  progress.Waiting("waiting for another conversion of this folder to end");
  EXPECT_EQ(dlg->size(), size);
  progress.Finish();
  EXPECT_FALSE(dlg->isVisible());
}

}  // namespace
}  // namespace korrimo
