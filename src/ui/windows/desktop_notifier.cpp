// Notifications on Windows: a message from the program's icon in the notification area, which
// Windows shows as a toast. Qt has no D-Bus there; the icon is shown from the first notification
// on, for as long as the window that made it lives.
#include "ui/desktop_notifier.h"

#include <QApplication>
#include <QSystemTrayIcon>

#include "ui/application.h"

namespace pelmora::ui {
namespace {

// The notification area shows one message of ours at a time; a click is on the latest.
constexpr uint kLatest = 0;

}  // namespace

DesktopNotifier::DesktopNotifier(NotificationChannel channel, QObject* parent)
    : QObject(parent), channel_(channel) {}

void DesktopNotifier::Notify(const QString& summary, std::function<void()> on_click) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  if (!tray_) {
    tray_ = new QSystemTrayIcon(QApplication::windowIcon(), this);
    tray_->setToolTip(Application::Title());
    connect(tray_, &QSystemTrayIcon::messageClicked, this,
            [this] { ActionInvoked(kLatest, QStringLiteral("default")); });
  }
  clicks_[kLatest] = std::move(on_click);
  tray_->show();
  tray_->showMessage(Application::Title(), summary, QSystemTrayIcon::Information);
}

}  // namespace pelmora::ui
