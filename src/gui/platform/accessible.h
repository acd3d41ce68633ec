// Accessibility: what a screen reader announces for a control that Qt knows
// no role for (a widget that draws itself).
#pragma once

#include <QAccessible>

class QWidget;

namespace korrimo {

// Gives the widget the role; its accessibleName and accessibleDescription
// are announced with it.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace korrimo
