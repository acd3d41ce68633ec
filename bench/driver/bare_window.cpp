// The least a Qt Widgets program does to show a window: the reference for
// the program's start-up.  Sized as the program's main window.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  QMainWindow w;
  w.menuBar()->addMenu(QStringLiteral("&File"));
  w.setCentralWidget(new QPlainTextEdit(&w));
  w.resize(640, 480);
  w.show();
  return app.exec();
}
