// Notifications through the freedesktop notification service on a D-Bus bus.
#include "ui/desktop_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include "ui/application.h"

namespace pelmora::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

}  // namespace

DesktopNotifier::DesktopNotifier(NotificationChannel channel, QObject* parent)
    : QObject(parent), channel_(std::move(channel)) {
  if (!channel_.isConnected()) return;
  channel_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                   SLOT(ActionInvoked(uint, QString)));
  channel_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                   SLOT(NotificationClosed(uint, uint)));
}

void DesktopNotifier::Notify(const QString& summary, std::function<void()> on_click) {
  if (!channel_.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  // Lets the desktop show the program's name and icon, and group its notifications.
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.example.Pelmora"));
  call << Application::Title() << uint(0) << QStringLiteral("org.example.Pelmora") << summary
       << QString() << QStringList{QStringLiteral("default"), QStringLiteral("Visa")} << hints
       << int(-1);
  // Only the reply tells which notification a click belongs to; a service that is missing or
  // broken gives an error reply, and the notification is then as good as not shown.
  auto* watcher = new QDBusPendingCallWatcher(channel_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, on_click = std::move(on_click)](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<uint> reply = *finished;
            if (reply.isValid()) clicks_[reply.value()] = on_click;
            finished->deleteLater();
          });
}

}  // namespace pelmora::ui
