// The program's icon, shared by its windows and message boxes.
#pragma once

#include <QIcon>

namespace korrimo {

QIcon ProgramIcon();

}  // namespace korrimo
