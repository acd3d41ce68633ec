// Takes pictures of the program's windows for the documentation: the main
// window with its empty text area, the auto-path dialog (on a small mail
// folder), the file-filter prompt and the about box, each as the window
// itself draws it.  Runs on a temporary application
// directory, so no settings of a real installation are touched.
//
//   korrimo_screenshots OUTDIR    (under a display, for example xvfb-run)
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "gui/app/frm_editor.h"
#include "gui/dialogs/qt_prompter.h"
#include "gui/platform/program_icon.h"
#include "support/test_support.h"

namespace {

using namespace korrimo;

bool Save(QWidget* w, const QString& file) {
  QApplication::processEvents();
  bool ok = w->grab().save(file, "PNG");
  std::printf("%s %s (%dx%d)\n", ok ? "wrote" : "could not write", qPrintable(file), w->width(), w->height());
  return ok;
}

// The program's icon at the sizes desktops show it, side by side.
bool SaveIconStrip(const QString& file) {
  const int sizes[] = {16, 22, 24, 32, 48, 64, 128};
  QImage strip(16 + 7 * 8 + 16 + 22 + 24 + 32 + 48 + 64 + 128, 128 + 16, QImage::Format_ARGB32);
  strip.fill(Qt::white);
  QPainter p(&strip);
  int x = 8;
  for (int s : sizes) {
    p.drawPixmap(x, 8 + 128 - s, korrimo::ProgramIcon().pixmap(s, s));
    x += s + 8;
  }
  p.end();
  bool ok = strip.save(file, "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(file));
  return ok;
}

// Triggers the menu item and saves the modal window it opens; false when none
// opened within a few seconds.
bool ShootModal(QAction* item, const QString& file) {
  bool taken = false;
  auto* poll = new QTimer;
  int tries = 0;
  QObject::connect(poll, &QTimer::timeout, [&] {
    QWidget* box = QApplication::activeModalWidget();
    if (box && box->isVisible() && QTest::qWaitForWindowExposed(box)) {
      poll->stop();
      QTest::qWait(200);
      taken = Save(box, file);
      box->close();
    } else if (++tries > 50) {
      poll->stop();
      if (box) box->close();
    }
  });
  poll->start(100);
  item->trigger();
  delete poll;
  return taken;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KorrimoPost"));
  std::setlocale(LC_ALL, "");
  // Absolute now: start-up makes the application directory the current one.
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  QDir().mkpath(out);

  korrimo::test::TempDir appDir;
  // A mail folder with a few attachments, which the auto-path dialog shows.
  const std::string mail = appDir / "Eudora";
  QDir().mkpath(QString::fromStdString(mail + "/attach"));
  QDir().mkpath(QString::fromStdString(mail + "/spool"));
  for (const char* f : {"formpost", "formpos1", "formpos2", "12_12_96.txt"})
    korrimo::test::WriteBytes(mail + "/" + f, "a=b");
  korrimo::test::WriteBytes(appDir / "korrimo.ini", "[settings]\r\npath=" + mail + "\r\nfilter=form*\r\n");
  AppContext ctx;
  QtPrompter prompter(ctx);
  SystemClock clock;
  ctx.ui = &prompter;
  ctx.clock = &clock;
  ctx.pm.AppDir = appDir.path();

  frmEditor w(ctx);
  prompter.SetParent(&w);
  w.Load();
  w.show();
  if (!QTest::qWaitForWindowExposed(&w)) {
    std::fprintf(stderr, "the main window was not shown\n");
    return 1;
  }
  QTest::qWait(300);
  int failures = Save(&w, out + QStringLiteral("/main_window.png")) ? 0 : 1;
  if (!SaveIconStrip(out + QStringLiteral("/icon.png"))) ++failures;
  const struct {
    QAction* item;
    const char* file;
  } modals[] = {{w.mnuAutoDir(), "/form1.png"}, {w.mnufilter(), "/filter_prompt.png"}, {w.mnuabout(), "/about.png"}};
  for (const auto& m : modals) {
    if (!ShootModal(m.item, out + QString::fromLatin1(m.file))) {
      std::fprintf(stderr, "no window opened for %s\n", m.file);
      ++failures;
    }
  }
  w.hide();
  return failures;
}
