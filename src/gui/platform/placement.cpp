#include "gui/platform/placement.h"

#include <cstdlib>

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include "core/ui/screen_fit.h"

namespace korrimo {
namespace {

QMargins FrameMargins(QWidget* w) {
  if (QWindow* h = w->windowHandle()) return h->frameMargins();
  return {};
}

}  // namespace

void KeepOnScreen(QWidget* window) {
  // The screen of the window it belongs to (a dialog's main window), else its own.
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : window;
  QScreen* s = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  const QRect frame = window->frameGeometry();
  const ScreenRect at = FitOnScreen({frame.x(), frame.y(), frame.width(), frame.height()},
                                    {area.x(), area.y(), area.width(), area.height()});
  if (at.left != frame.x() || at.top != frame.y()) window->move(at.left, at.top);
}

void CentreOnScreen(QWidget* window) {
  QScreen* s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  QRect screen = s->geometry();
  QSize outer = window->frameGeometry().size();
  window->move(screen.x() + screen.width() / 2 - outer.width() / 2,
               screen.y() + screen.height() / 2 - outer.height() / 2);
}

void CentreOnWindow(QWidget* window, const QWidget* over) {
  const QRect target = over->window()->frameGeometry();
  const QSize outer = window->frameGeometry().size();
  window->move(target.x() + (target.width() - outer.width()) / 2, target.y() + (target.height() - outer.height()) / 2);
}

namespace {

class FramePlacer : public QObject {
 public:
  FramePlacer(QWidget* window, std::function<void()> place) : QObject(window), window_(window), place_(std::move(place)) {
    // A window manager that keeps the client where it asked to be when it
    // frames it sends no move and no resize: the frame is looked for a few
    // times a second until it is known.
    poll_.setInterval(25);
    connect(&poll_, &QTimer::timeout, this, [this] { Check(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == window_) {
      const QEvent::Type t = e->type();
      if (t == QEvent::Show || t == QEvent::Move || t == QEvent::Resize) Check();
      if (t == QEvent::Show && !framed_) poll_.start();
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  // Placed at the first showing, and once more when the frame becomes known;
  // after that the window is the user's to move, resize and maximize.
  void Check() {
    if (framed_ || (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
    const QMargins m = FrameMargins(window_);
    if (placed_ && m == margins_) {
      // A window manager may still move the window it has just framed, as
      // it finishes taking it in: put it back where it belongs, a few times
      // at most, for a moment after the frame came.
      if (!m.isNull() && window_->frameGeometry() != placedAt_ && replacements_ < 3) {
        ++replacements_;
        Place();
      } else if (!m.isNull() && !CarriedOut() && (!resent_.isValid() || resent_.hasExpired(kResendMs))) {
        // A window manager that is still taking the window in may set the
        // window back to its old size and place after the program's resize
        // and move by the frame; the window keeps them on the screen while
        // the widget, which takes a geometry as soon as it asks for it and
        // hears of no change, lays itself out for the new one.  The
        // geometry is asked for again, now and then, until the window has it.
        resent_.start();
        if (QWindow* h = window_->windowHandle()) h->setGeometry(window_->geometry());
      }
      return;
    }
    // A frame that comes long after the first showing (a window manager
    // started later) must not undo what the user did since.
    if (!placed_) QTimer::singleShot(2000, this, [this] { Stop(); });
    placed_ = true;
    margins_ = m;
    if (!m.isNull()) {
      framedAt_.start();
      QTimer::singleShot(400, this, [this] { Stop(); });
    }
    Place();
  }
  void Place() {
    place_();
    KeepOnScreen(window_);
    placedAt_ = window_->frameGeometry();
  }
  void Stop() {
    if (framed_) return;
    // A geometry still on its way is waited for, for a few seconds at most.
    if (!CarriedOut() && framedAt_.isValid() && !framedAt_.hasExpired(kCarryOutMs)) {
      QTimer::singleShot(kResendMs, this, [this] { Stop(); });
      return;
    }
    framed_ = true;
    poll_.stop();
    // A geometry the window manager never carried out: the widget takes the
    // one the window has on the screen, so that it fills the window it is
    // in and knows where it is.
    if (!CarriedOut()) window_->setGeometry(window_->windowHandle()->geometry());
  }
  // The geometry the widget has is the one the window system last reported
  // for its window (to a pixel, which a fractional scale may round away).
  bool CarriedOut() const {
    const QWindow* h = window_->windowHandle();
    if (!h) return true;
    const QRect shown = h->geometry(), own = window_->geometry();
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; };
    return near(shown.x(), own.x()) && near(shown.y(), own.y()) && near(shown.width(), own.width()) &&
           near(shown.height(), own.height());
  }

  QWidget* window_;
  std::function<void()> place_;
  QTimer poll_;
  QMargins margins_;
  QRect placedAt_;
  int replacements_ = 0;
  QElapsedTimer framedAt_, resent_;
  static constexpr int kResendMs = 100, kCarryOutMs = 5000;
  bool placed_ = false;
  bool framed_ = false;
};

}  // namespace

void PlaceWhenFramed(QWidget* window, std::function<void()> place) {
  window->installEventFilter(new FramePlacer(window, std::move(place)));
}

void SetOuterSize(QWidget* window, int width, int height) {
  QMargins m = FrameMargins(window);
  window->resize(width - m.left() - m.right(), height - m.top() - m.bottom());
}

}  // namespace korrimo
