/*
 * Decides from what InspectModemDevice finds at a device path whether the fax receiver may go on
 * to open it. CheckFaxPort either returns quietly or raises Error, and the helpers above it build
 * the Swedish text from the port's name, the device's path and a closing advice. The letters
 * outside ASCII are written as escapes because the texts are Windows-1252 bytes.
 */
#include "fax/fax_port.h"

#include "platform/errors.h"
#include "platform/port_advice.h"
#include "platform/serial_devices.h"

namespace pelmora {
namespace {

// "COM1:" as the user knows it from Inställningar.
std::string Shown(const std::string& port_name) {
  // "COM1:" becomes "COM1". Just one colon at the end is dropped, and the test for an empty name
  // must come first, since back() has no meaning on an empty string.
  std::string shown = port_name;
  if (!shown.empty() && shown.back() == ':') shown.pop_back();
  return shown;
}

// "COM1 (/dev/ttyS0)".
std::string PortAndDevice(const std::string& port_name, const std::string& device) {
  return Shown(port_name) + " (" + device + ")";
}

std::string CheckThePort(const std::string& port_name) {
  return " Kontrollera porten i Inst\xE4llningar och vart " + Shown(port_name) +
         " leder under [Ports] i inst\xE4llningsfilen.";
}

std::string NotAModem(const std::string& port_name, const std::string& device,
                      const std::string& what) {
  return Shown(port_name) + " \xE4r " + what +
         ", inte ett modem. Faxmottagning kr\xE4ver ett modem. " + Shown(port_name) +
         " leder till " + device + "." + CheckThePort(port_name);
}

std::string Missing(const std::string& port_name, const std::string& device) {
  return Shown(port_name) + " leder till " + device + ", som inte finns." + CheckThePort(port_name);
}

// As the call's box says it.
std::string NoPermission(const std::string& port_name, const std::string& device) {
  return NoRightToDeviceText(Shown(port_name), device);
}

std::string InUse(const std::string& port_name, const std::string& device) {
  return PortAndDevice(port_name, device) +
         " anv\xE4nds av ett annat program. F\xF6rs\xF6k igen n\xE4r det har sl\xE4ppt porten.";
}

std::string InParentheses(const std::string& words) {
  // Without words the text ends at its full stop instead of in an empty " ()".
  return words.empty() ? "" : " (" + words + ")";
}

}  // namespace

void CheckFaxPort(const std::string& port_name, const std::string& device) {
  using Kind = ModemDevice::Kind;
  const ModemDevice found = InspectModemDevice(device);
  switch (found.kind) {
    case Kind::kTerminal:
    case Kind::kDevice:  // not given for a look that opens the device
      return;
    case Kind::kPlainFile:
      throw Error(NotAModem(port_name, device, "en vanlig fil"));
    case Kind::kFifo:
      throw Error(NotAModem(port_name, device, "en namngiven pipe (FIFO)"));
    case Kind::kFolder:
      throw Error(NotAModem(port_name, device, "en mapp"));
    case Kind::kOtherFile:
      throw Error(NotAModem(port_name, device, "en annan sorts fil"));
    case Kind::kOtherDevice:
      throw Error(NotAModem(port_name, device, "en annan sorts enhet"));
    case Kind::kMissing:
      throw Error(Missing(port_name, device));
    case Kind::kNoPermission:
      throw Error(NoPermission(port_name, device));
    case Kind::kInUse:
      throw Error(InUse(port_name, device));
    // Leaves the switch for the general text below, which adds the words found with the failure. A
    // kind without a case here would end there too, and so be refused rather than let through.
    case Kind::kFails:
      break;
  }
  throw Error(PortAndDevice(port_name, device) + " kunde inte \xF6ppnas." +
              InParentheses(found.words));
}

}  // namespace pelmora
