/*
 * Lets a widget that draws itself report an accessibility role: the role is stored as a dynamic
 * property on the widget, and a factory installed in Qt reads it back when an interface is asked
 * for.
 */
#include "gui/platform/accessible.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace korrimo {
namespace {

constexpr const char* kRoleProperty = "korrimoAccessibleRole";

QAccessibleInterface* RoleFactory(const QString&, QObject* object) {
  auto* w = qobject_cast<QWidget*>(object);
  if (!w) return nullptr;
  const QVariant role = w->property(kRoleProperty);
  // Widgets without the property get null, which leaves them to Qt's other factories.
  if (!role.isValid()) return nullptr;
  return new QAccessibleWidget(w, static_cast<QAccessible::Role>(role.toInt()));
}

}  // namespace

void SetAccessibleRole(QWidget* widget, QAccessible::Role role) {
  static const bool installed = [] {
    QAccessible::installFactory(RoleFactory);
    return true;
  }();
  (void)installed;
  widget->setProperty(kRoleProperty, static_cast<int>(role));
}

}  // namespace korrimo
