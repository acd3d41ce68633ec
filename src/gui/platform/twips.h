// Sizes and positions in twips (1440 an inch), converted with the screen's
// logical resolution.
#pragma once

#include <QRect>

#include "core/ui/dialog_layouts.h"

namespace korrimo {

int TwipsToPixels(int twips);
int PixelsToTwips(int pixels);
QRect TwipsRect(int left, int top, int width, int height);
inline QRect TwipsRect(const layout::Box& b) { return TwipsRect(b.left, b.top, b.width, b.height); }

}  // namespace korrimo
