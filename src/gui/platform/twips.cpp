/*
 * Converts between twips, 1440 to the inch, and pixels at the primary screen's logical resolution,
 * or 96 dpi without a screen.
 */
#include "gui/platform/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

namespace korrimo {
namespace {

double LogicalDpi() {
  QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->logicalDotsPerInch() : 96.0;
}

}  // namespace

int TwipsToPixels(int twips) { return static_cast<int>(std::lround(twips * LogicalDpi() / 1440.0)); }
int PixelsToTwips(int pixels) { return static_cast<int>(std::lround(pixels * 1440.0 / LogicalDpi())); }

// Each value is rounded alone: at 96 dpi, left 8 and width 8 both give 1, though 16 twips also
// give 1.
QRect TwipsRect(int left, int top, int width, int height) {
  return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

}  // namespace korrimo
