#pragma once
// What a user needs to choose a modem's device: whether this user can open it, and which serial
// devices the machine has.
//
// Contract: nothing here raises or changes a device. What cannot be opened is answered as the
// message a call would show; a folder that cannot be read gives no devices.

#include <string>
#include <vector>

namespace pelmora {

// Whether a call could open a device, without sending anything or changing it.
struct DeviceCheck {
  enum class State {
    kOpenable,
    kCreatedOnCall,  // a plain file that is not there yet, outside /dev: a call creates it
    kFails,          // `message` is what a call would show
  };
  State state = State::kFails;
  std::string message;
  int code = 0;  // for kFails: the I/O error code a call would raise (PortFailureText tells it)
};

DeviceCheck CheckDevice(const std::string& path);

// What `path` is, looked at before the program or another one (efax) is given it as a modem. A
// plain file, a FIFO or a folder is only looked at. With kOpen a device is opened as a call opens
// it and closed again at once, without a byte written; with kNodeOnly it is not opened at all, so
// that a line another program holds is left alone.
struct ModemDevice {
  enum class Look { kOpen, kNodeOnly };
  enum class Kind {
    kTerminal,  // a serial device this user can open now
    kDevice,    // with kNodeOnly: a device, not opened to see more
    kPlainFile,
    kFifo,
    kFolder,
    kOtherFile,
    kOtherDevice,  // a device that is no terminal
    kMissing,      // nothing there, or a device whose hardware is gone
    kNoPermission,
    kInUse,
    kFails,  // `words` says why, in the system's words (Windows-1252)
  };
  Kind kind = Kind::kFails;
  std::string words;
  int code = 0;  // for the last four: the Windows system error code the program reports for it
};

ModemDevice InspectModemDevice(const std::string& path,
                               ModemDevice::Look look = ModemDevice::Look::kOpen);

struct SerialDevice {
  std::string path;
  std::string target;  // for a link, the device it leads to; else empty
};

// The serial devices under `dev`: the stable links in serial/by-id first, then ttyUSB* and
// ttyACM*, in number order.
std::vector<SerialDevice> FindSerialDevices(const std::string& dev = "/dev");

}  // namespace pelmora
