#pragma once
// Desktop notifications through the freedesktop notification service on the session bus. Where
// there is no bus or no such service, a notification is simply not shown: nothing waits for the
// service and nothing fails.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <functional>
#include <map>

namespace pelmora::ui {

class DesktopNotifier : public QObject {
  Q_OBJECT

 public:
  // Talks to the service on `bus`, normally the session bus.
  explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                           QObject* parent = nullptr);

  // Shows `summary`; clicking the notification runs `on_click`. Returns at once.
  void Notify(const QString& summary, std::function<void()> on_click);

 private Q_SLOTS:
  void ActionInvoked(uint id, const QString& action);
  void NotificationClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  std::map<uint, std::function<void()>> clicks_;  // by the service's id of each notification
};

}  // namespace pelmora::ui
