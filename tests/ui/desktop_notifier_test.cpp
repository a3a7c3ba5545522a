#include "ui/desktop_notifier.h"

#include <QTest>

#include <gtest/gtest.h>

#include "notification_bus.h"

namespace pelmora::ui {
namespace {

using test_support::FakeNotificationService;
using test_support::PrivateBus;

TEST(DesktopNotifierTest, TheServiceShowsItAndAClickComesBack) {
  PrivateBus bus;
  ASSERT_TRUE(bus.Up());
  FakeNotificationService service;
  ASSERT_TRUE(service.Register(bus.Connect(QStringLiteral("service"))));

  DesktopNotifier notifier(bus.Connect(QStringLiteral("program")));
  int clicks_on_first = 0;
  int clicks_on_second = 0;
  notifier.Notify(QString::fromUtf8("Faxsvar för ABC123: 1 sida"), [&] { ++clicks_on_first; });
  notifier.Notify(QStringLiteral("Faxsvar för XYZ789: 2 sidor"), [&] { ++clicks_on_second; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return service.shown.size() == 2; }, 10000));
  EXPECT_EQ(QString::fromUtf8("Faxsvar för ABC123: 1 sida"), service.shown[0].summary);
  EXPECT_EQ(QStringLiteral("Pelmora"), service.shown[0].app_name);
  // A notification that can be clicked offers the default action.
  EXPECT_TRUE(service.shown[0].actions.contains(QStringLiteral("default")));

  // The click of the second reaches the second's handler only, once its id is known.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        service.Click(service.shown[1].id);
        QTest::qWait(0);
        return clicks_on_second > 0;
      },
      10000));
  EXPECT_EQ(0, clicks_on_first);
}

TEST(DesktopNotifierTest, WithoutAServiceOrABusNothingIsShownAndNothingFails) {
  PrivateBus bus;
  ASSERT_TRUE(bus.Up());
  DesktopNotifier no_service(bus.Connect(QStringLiteral("lonely")));
  bool clicked = false;
  no_service.Notify(QStringLiteral("Faxsvar"), [&] { clicked = true; });

  DesktopNotifier no_bus(QDBusConnection(QStringLiteral("not connected")));
  no_bus.Notify(QStringLiteral("Faxsvar"), [&] { clicked = true; });

  // Whatever the replies were, they have come by the time an event loop has run to a reply of
  // its own on the same bus.
  FakeNotificationService later;
  ASSERT_TRUE(later.Register(bus.Connect(QStringLiteral("later"))));
  DesktopNotifier after(bus.Connect(QStringLiteral("after")));
  after.Notify(QStringLiteral("Faxsvar"), [] {});
  ASSERT_TRUE(QTest::qWaitFor([&] { return later.shown.size() == 1; }, 10000));
  EXPECT_FALSE(clicked);
}

}  // namespace
}  // namespace pelmora::ui
