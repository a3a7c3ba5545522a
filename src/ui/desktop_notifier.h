#pragma once
// Desktop notifications: through the freedesktop notification service on the session bus, or on
// Windows as a message from the notification area. Where there is no such service, a
// notification is simply not shown: nothing waits for the service and nothing fails.

#include <QObject>
#include <QString>
#include <functional>
#include <map>

#include "ui/notification_channel.h"

class QSystemTrayIcon;

namespace pelmora::ui {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  explicit DesktopNotifier(NotificationChannel channel = DefaultNotificationChannel(),
                           QObject* parent = nullptr);

  // Shows `summary`; clicking the notification runs `on_click`. Returns at once.
  void Notify(const QString& summary, std::function<void()> on_click);

 private Q_SLOTS:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  NotificationChannel channel_;
  std::map<uint, std::function<void()>> clicks_;  // by the service's id of each notification
  QSystemTrayIcon* tray_ = nullptr;               // Windows: shown from the first notification on
};

}  // namespace pelmora::ui
