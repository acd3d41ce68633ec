#include "gui/platform/program_icon.h"

#include <QFile>
#include <QString>

// The program's pictures (resources/korrimo.qrc) are compiled into the static
// window library, which nothing refers to by name; registering them here
// keeps the linker from leaving them out.
static int RegisterProgramResources() {
  Q_INIT_RESOURCE(korrimo);
  return 0;
}

namespace korrimo {

QIcon ProgramIcon() {
  [[maybe_unused]] static const int registered = RegisterProgramResources();
  static const QString kPath = QStringLiteral(":/icons/korrimo.svg");
  return QFile::exists(kPath) ? QIcon(kPath) : QIcon();
}

}  // namespace korrimo
