#pragma once
// Where the desktop's notifications are sent: the freedesktop notification service on a D-Bus
// bus, normally the session bus; on Windows, whose Qt has no D-Bus, the notification area, which
// needs nothing to be named.

#include <QtGlobal>

#ifdef Q_OS_WIN
namespace pelmora::ui {
struct NotificationChannel {};
inline NotificationChannel DefaultNotificationChannel() {
  return {};
}
}  // namespace pelmora::ui
#else
#include <QDBusConnection>
namespace pelmora::ui {
using NotificationChannel = QDBusConnection;
inline NotificationChannel DefaultNotificationChannel() {
  return QDBusConnection::sessionBus();
}
}  // namespace pelmora::ui
#endif
