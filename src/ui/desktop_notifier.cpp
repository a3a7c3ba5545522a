// What both forms of the notifier share: a click on a notification runs what was given with it.
#include "ui/desktop_notifier.h"

namespace pelmora::ui {

void DesktopNotifier::ActionInvoked(uint id, const QString& action) {
  const auto found = clicks_.find(id);
  if (found == clicks_.end() || action != QStringLiteral("default")) return;
  const std::function<void()> on_click = found->second;
  if (on_click) on_click();
}

void DesktopNotifier::NotificationClosed(uint id, uint /*reason*/) {
  clicks_.erase(id);
}

}  // namespace pelmora::ui
