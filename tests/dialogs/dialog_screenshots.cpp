// Opens the auto-path dialog and the file-filter prompt through the main
// window's menu, with the real Qt prompter, on a small sample directory, and
// saves a picture of each into the directory given as the argument.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QInputDialog>
#include <QTimer>
#include <clocale>
#include <cstdio>

#include "app/frm_editor.h"
#include "dialogs/form1.h"
#include "platform/files.h"
#include "platform/qt_prompter.h"
#include "support/test_support.h"

using namespace korrimo;

namespace {

// Saves the modal window that opens next, then closes it.
void GrabNextModal(const QString& file, bool* saved) {
  auto* timer = new QTimer;
  timer->setInterval(50);
  QObject::connect(timer, &QTimer::timeout, [timer, file, saved] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    // Let it paint once more before the picture is taken.
    QTimer::singleShot(300, w, [w, file, saved] {
      *saved = w->grab().save(file);
      std::printf("%s: %s (%dx%d)\n", qPrintable(file), *saved ? "saved" : "NOT saved", w->width(), w->height());
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
  });
  timer->start();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KorrimoPost"));
  std::setlocale(LC_ALL, "C");
  // Taken before start-up makes the application directory current.
  const QString out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();

  test::TempDir appDir;
  const std::string mail = appDir / "Eudora";
  ::mkdir(mail.c_str(), 0755);
  ::mkdir((mail + "/attach").c_str(), 0755);
  ::mkdir((mail + "/spool").c_str(), 0755);
  for (const char* f : {"formpost", "formpos1", "formpos2", "12_12_96.txt"}) test::WriteBytes(mail + "/" + f, "a=b");
  test::WriteBytes(appDir / "korrimo.ini", "[settings]\r\npath=" + mail + "\r\nfilter=form*\r\n");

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

  bool form1 = false, filter = false;
  QTimer::singleShot(300, &w, [&] {
    GrabNextModal(out + QStringLiteral("/form1.png"), &form1);
    w.mnuAutoDir()->trigger();
    GrabNextModal(out + QStringLiteral("/filter_prompt.png"), &filter);
    w.mnufilter()->trigger();
    app.quit();
  });
  app.exec();
  return form1 && filter ? 0 : 1;
}
