#include "gui/platform/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>

namespace korrimo {

QFont DialogFont(const QString& family, double pointSize) {
  QFont f(family);
  f.setPointSizeF(pointSize);
  f.setWeight(QFont::Normal);
  return f;
}

QFont SansFont(double pointSize) {
  QFont f = DialogFont(QStringLiteral("Arial"), pointSize);
  f.setStyleHint(QFont::SansSerif);
  // Where Arial itself is missing, fontconfig offers its metric-compatible
  // stand-in (Liberation Sans) under the same name; name it outright so that
  // the choice does not depend on the aliases of the machine.
  if (QFontInfo(f).family() != QLatin1String("Arial") &&
      QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
    f.setFamily(QStringLiteral("Liberation Sans"));
  return f;
}

QFont FixedFont(double pointSize) {
  QFont f = DialogFont(QStringLiteral("Courier New"), pointSize);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  if (!QFontInfo(f).fixedPitch()) {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSizeF(pointSize);
  }
  return f;
}

}  // namespace korrimo
