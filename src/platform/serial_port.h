#pragma once
// The modem's port: a serial device open for the length of one call, written with the dial line
// and read for the modem's answers.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace pelmora {

#ifndef _WIN32
// Opens `device_path` as a call does (see PortFile::Open), but never creates it, and takes neither
// the lock nor exclusive mode nor changes the line. No descriptor, with errno set, when that fails.
UniqueFd OpenPortDevice(const std::string& device_path);

// Whether a call creates the missing `device_path` as a plain file standing in for the modem: only
// in a folder that exists, never under /dev, where only a device node belongs (a mistyped device
// must stay "File not found"), and never through a symbolic link, which may well point there.
bool MayCreatePortFile(const std::string& device_path);
#endif

// On Windows the port is a communications device opened with CreateFileA ("\\\\.\\COM3", or
// "COM3:" as the settings name it), exclusively (no sharing), its line settings left as they are;
// time limits are the device's COMMTIMEOUTS. The rules and error codes below are the same.
#ifdef _WIN32
// The name CreateFileA opens for `path`: "COM3:" or "COM3" as "\\\\.\\COM3" (the short form reaches
// only COM1 to COM9, and the colon is no part of a device's name); any other path as it is.
std::string WindowsDevicePath(const std::string& path);
#endif

class PortFile {
 public:
  PortFile() = default;
  PortFile(const PortFile&) = delete;
  PortFile& operator=(const PortFile&) = delete;
  ~PortFile();  // releases an open port without reporting

#ifdef _WIN32
  bool IsOpen() const {
    return handle_ != nullptr;
  }
  // Windows has no descriptor to watch: the window asks ReadAvailable on a timer instead.
  int Handle() const {
    return -1;
  }
#else
  bool IsOpen() const {
    return fd_.IsOpen();
  }
  // The descriptor to watch for the modem's answers; -1 when closed.
  int Handle() const {
    return fd_.Get();
  }
#endif

  // Opens the device for reading and writing (a FIFO for writing only), exclusively, leaving its
  // speed, framing and flow control as they are (a terminal gets raw output, no echo and no line
  // editing, and hangs up on close). A plain file is appended to, and created when missing (but
  // never under /dev). An empty path raises "File not found". Failures raise InOutError with the
  // run time's words alone; the caller, who knows the port, tells more (PortFailureText).
  // `line`, when open, is the device already opened by the line's lease (LineLease::LendHold),
  // holding its flock(): the port is set up on it instead of opening the device again, so that the
  // line is not free for a moment. Windows has no such descriptor and opens the port.
  void Open(const std::string& device_path, UniqueFd line = {});

  // Hands all of `bytes` to the device before returning, in pieces of at most 128. A device that
  // does not take them within a short bound (the bytes' time at the port's speed plus a margin,
  // a few seconds at most) raises the serial time-out, InOutError 1121.
  void Write(std::string_view bytes);

  // What the modem has sent so far, without waiting; empty when nothing has come. A line that has
  // hung up, and a file or FIFO standing in for the modem, have nothing to say.
  std::string ReadAvailable();

  // Waits up to `limit` for the modem to say something, then returns what has come (empty when
  // nothing did, or when the device is no terminal).
  std::string ReadWithin(std::chrono::milliseconds limit);

  // Sets the line up for a fax modem's binary data, where the device has such settings (a file
  // has none): the speed (the data need more than the 9600 bit/s a port often starts at), eight
  // bits without parity, and every byte read as it came. XON and XOFF, CR, NUL and a break are
  // data here, so software flow control and the terminal's input translations go off; a port nobody
  // set up has them on. Hardware flow control stays as the user set it.
  void SetForBinaryData(long bits_per_second);

  // Whether the device has hung up for good (a pseudo-terminal's other side closed, a USB modem
  // unplugged), with nothing left to read. A modem that merely lost its carrier says so in words.
  bool HungUp();

  // Releases the port, which hangs up the modem, after giving the device a short bound to send
  // what it still holds (none after a failed write); what it has not sent by then is discarded.
  // Raises InOutError 103 when the port is not open.
  void Close();

 private:
#ifdef _WIN32
  void SetTimeouts(unsigned long read_constant_ms, unsigned long write_constant_ms);
  void* handle_ = nullptr;  // the device's HANDLE
  bool device_ = false;     // a communications device, with time limits and a line
#else
  UniqueFd fd_;
  bool terminal_ = false;  // a terminal device, taken in exclusive mode
  bool locked_ = false;    // holds the flock() that keeps other programs off the port
#endif
  long bits_per_second_ = 0;  // the line's speed; 0 when it has none
  int bits_per_character_ = 10;
  bool pipe_ = false;          // a FIFO or socket, whose reader may leave
  bool write_failed_ = false;  // the last write did not hand over all its bytes
};

}  // namespace pelmora
