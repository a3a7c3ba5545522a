#pragma once
// The modem's port as the fax receiver sees it, and what it tells the user when the port will not
// do: each text names the port and the device it leads to, and says what to do about it.
// Texts are Windows-1252.

#include <string>

namespace pelmora {

// Checks, before the port is opened, that `device`, where the port `port_name` ("COM1:") leads, is
// a serial device that exists, that this user may open and that no program holds in exclusive use.
// Raises Error with the text to show when not. Nothing is written to the device: a plain file or a
// FIFO is never opened.
void CheckFaxPort(const std::string& port_name, const std::string& device);

}  // namespace pelmora
