#pragma once
// A session bus of the test's own, and a desktop notification service on it that records what it
// is asked to show and can say that a notification was clicked.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QString>
#include <QTest>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace pelmora::test_support {

class PrivateBus {
 public:
  PrivateBus() {
    daemon_.Start({"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                  ChildProcess::Errors::kDiscarded);
    std::string printed;
    const bool printed_address = QTest::qWaitFor(
        [&] {
          daemon_.ReadOutput(printed);
          return printed.find('\n') != std::string::npos;
        },
        10000);
    if (!printed_address) return;
    address_ = QString::fromStdString(printed.substr(0, printed.find('\n')));
  }
  ~PrivateBus() {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
    daemon_.Stop(std::chrono::milliseconds(2000));
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  bool Up() const { return !address_.isEmpty(); }

  // A connection of its own to this bus; each name gives another client.
  QDBusConnection Connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(address_, name);
  }

 private:
  ChildProcess daemon_;
  QString address_;
  std::vector<QString> names_;
};

class FakeNotificationService : public QDBusVirtualObject {
 public:
  // Takes the service's name on `bus`; false when it cannot.
  bool Register(QDBusConnection bus) {
    bus_ = bus;
    return bus.registerVirtualObject(kPath, this) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  struct Shown {
    uint id;
    QString app_name;
    QString summary;
    QStringList actions;
  };
  std::vector<Shown> shown;

  // The user clicks notification `id`.
  void Click(uint id) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "ActionInvoked");
    signal << id << QStringLiteral("default");
    bus_.send(signal);
  }

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.member() == QStringLiteral("Notify")) {
      const QList<QVariant> args = message.arguments();
      const uint id = static_cast<uint>(shown.size()) + 1;
      shown.push_back(
          {id, args.value(0).toString(), args.value(3).toString(), args.value(5).toStringList()});
      connection.send(message.createReply(QVariant::fromValue(id)));
      return true;
    }
    if (message.member() == QStringLiteral("GetCapabilities")) {
      connection.send(message.createReply(QStringList{QStringLiteral("actions")}));
      return true;
    }
    return false;
  }

 private:
  static constexpr const char* kPath = "/org/freedesktop/Notifications";
  static constexpr const char* kInterface = "org.freedesktop.Notifications";
  QDBusConnection bus_{QString()};
};

}  // namespace pelmora::test_support
