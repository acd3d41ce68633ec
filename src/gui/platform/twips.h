// Sizes and positions in twips (1440 an inch), converted with the screen's
// logical resolution.
#pragma once

#include <QRect>

namespace korrimo {

int TwipsToPixels(int twips);
int PixelsToTwips(int pixels);
QRect TwipsRect(int left, int top, int width, int height);

}  // namespace korrimo
