// A Qt generic plugin that drives a program's real window for the
// benchmarks; the program itself knows nothing of it.  Qt loads it into any
// Qt program started with QT_PLUGIN_PATH naming the folder above its
// "generic" folder and QT_QPA_GENERIC_PLUGINS=korrimobenchdriver.  What it
// does is named by KORRIMO_BENCH_DRIVE:
//   convert  once the main window is shown, chooses Auto > convert through
//            its menu action, as the user would, and prints the seconds from
//            the choice to the end of the run as the user sees it: the first
//            message box shown, or the command's return.  Every message box
//            is answered with its default button and its text written to
//            standard error.  Then the program quits.
//   startup  prints the monotonic clock, in seconds, once a window was
//            first painted while on the screen, and the resident size then
//            (KiB), and quits.
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  std::string key;
  while (in >> key) {
    if (key == "VmRSS:") {
      long kib = 0;
      in >> kib;
      return kib;
    }
    std::getline(in, key);
  }
  return -1;
}

class Driver : public QObject {
 public:
  explicit Driver(std::string mode) : mode_(std::move(mode)) {
    qApp->installEventFilter(this);
    if (mode_ == "convert") {
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, [this, poll] {
        QWidget* main = MainWindow();
        if (!main || !main->windowHandle() || !main->windowHandle()->isExposed()) return;
        poll->stop();
        Convert(main);
      });
      poll->start(5);
    } else if (mode_ != "startup") {
      std::fprintf(stderr, "window driver: unknown KORRIMO_BENCH_DRIVE %s\n", mode_.c_str());
      std::exit(2);
    }
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (mode_ == "startup" && ev->type() == QEvent::Paint && !painted_) {
      auto* w = qobject_cast<QWidget*>(obj);
      if (w && w->window()->windowHandle() && w->window()->windowHandle()->isExposed()) {
        painted_ = true;
        // After this paint has reached the window.
        QTimer::singleShot(0, this, [] {
          const double now = std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
          std::printf("%.6f %ld\n", now, ResidentKiB());
          std::fflush(stdout);
          std::_Exit(0);
        });
      }
    }
    if (mode_ == "convert" && ev->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(obj)) {
        if (running_ && !ended_) {
          ended_ = true;
          end_ = Clock::now();
        }
        std::fprintf(stderr, "message: %s\n", box->text().toLocal8Bit().constData());
        QTimer::singleShot(0, box, [box] {
          if (QPushButton* b = box->defaultButton()) b->click();
          else box->accept();
        });
      }
    }
    return false;
  }

 private:
  static QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("frmEditor") && w->isVisible()) return w;
    return nullptr;
  }

  void Convert(QWidget* main) {
    auto* action = main->findChild<QAction*>(QStringLiteral("mnuAuto"));
    if (!action) {
      std::fprintf(stderr, "window driver: no convert action\n");
      std::exit(2);
    }
    running_ = true;
    const auto start = Clock::now();
    action->trigger();
    if (!ended_) end_ = Clock::now();
    std::printf("%.6f\n", std::chrono::duration<double>(end_ - start).count());
    std::fflush(stdout);
    QCoreApplication::exit(0);
  }

  std::string mode_;
  bool painted_ = false, running_ = false, ended_ = false;
  Clock::time_point end_;
};

class DriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_driver.json")
 public:
  QObject* create(const QString&, const QString&) override {
    const char* mode = std::getenv("KORRIMO_BENCH_DRIVE");
    return new Driver(mode ? mode : "convert");
  }
};

}  // namespace

#include "window_driver.moc"
