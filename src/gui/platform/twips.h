// Sizes and positions in twips (1440 an inch), converted with the screen's
// logical resolution, and the fonts the windows ask for.
#pragma once

#include <QFont>
#include <QRect>
#include <functional>

class QWidget;

namespace korrimo {

int TwipsToPixels(int twips);
int PixelsToTwips(int pixels);
QRect TwipsRect(int left, int top, int width, int height);

// The named font at the given point size where it exists; otherwise a
// metric-compatible font of the same kind (sans or fixed-width).
QFont SansFont(double pointSize = 8.25);       // Arial, else a metric-compatible sans font
QFont FixedFont(double pointSize = 8.25);      // Courier New, else the system's fixed-width font
QFont DialogFont(const QString& family, double pointSize = 8.25);

// Top = screen height / 2 - window height / 2, left likewise, with the
// window's outer (frame) size.
void CentreOnScreen(QWidget* window);

// Centres a window's frame on the frame of another window.
void CentreOnWindow(QWidget* window, const QWidget* over);

// Gives a top-level window the outer size (frame included) in pixels.
void SetOuterSize(QWidget* window, int width, int height);

// Runs place when the window is shown, and again whenever the window
// system's frame around it changes: under X11 the window manager frames a
// window only after it was shown, and an outer size or a centring worked out
// before that would be off by the frame.
void PlaceWhenFramed(QWidget* window, std::function<void()> place);

}  // namespace korrimo
