// Where top-level windows stand on the screen: centred by their outer
// (frame) size, given an outer size, and placed again once the window
// manager has framed them.
#pragma once

#include <functional>

class QWidget;

namespace korrimo {

// Top = screen height / 2 - window height / 2, left likewise, with the
// window's outer (frame) size.
void CentreOnScreen(QWidget* window);

// Centres a window's frame on the frame of another window.
void CentreOnWindow(QWidget* window, const QWidget* over);

// Moves a window, by its frame, onto the screen its owner is on: whole where
// it fits, else with its top left corner at the screen's (FitOnScreen).
// Every window placed by PlaceWhenFramed is kept so.
void KeepOnScreen(QWidget* window);

// Gives a top-level window the outer size (frame included) in pixels.
void SetOuterSize(QWidget* window, int width, int height);

// Runs place when the window is shown, and again whenever the window
// system's frame around it changes: under X11 the window manager frames a
// window only after it was shown, and an outer size or a centring worked out
// before that would be off by the frame.
void PlaceWhenFramed(QWidget* window, std::function<void()> place);

}  // namespace korrimo
