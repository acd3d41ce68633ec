// The fonts the windows ask for.
#pragma once

#include <QFont>
#include <QString>

namespace korrimo {

// The named font at the given point size where it exists; otherwise a
// metric-compatible font of the same kind (sans or fixed-width).
QFont SansFont(double pointSize = 8.25);       // Arial, else a metric-compatible sans font
QFont FixedFont(double pointSize = 8.25);      // Courier New, else the system's fixed-width font
QFont DialogFont(const QString& family, double pointSize = 8.25);

}  // namespace korrimo
