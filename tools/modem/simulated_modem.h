#pragma once
// A Hayes modem on a pseudo-terminal, for trying calls without one. The command language is
// spandsp's AT interpreter; this side only reports what was dialled, answers the dial after a
// chosen delay, and notices when the line is released (the port closed, which drops DTR).

#include <chrono>
#include <optional>
#include <ostream>
#include <string>

#include "fax_callback.h"

struct at_state_s;

namespace pelmora::modem {

struct ModemOptions {
  // What the modem says after dialling, as a modem writes it ("BUSY", "NO CARRIER", ...); empty
  // for silence, as a modem that dialled a voice service says nothing until its own timeout.
  std::string reply;
  std::chrono::seconds after{2};
  // After a call and its hang-up, ring back and send the registry's answer as a fax.
  bool fax = false;
  int fax_pages = 1;
  // How the fax call-back goes: what its sender offers and its faults (page_file, rings and
  // stop_fd are the modem's own).
  faxsim::CallBackOptions fax_call;
  bool fax_fine = true;  // the pages at 196 rows an inch; 98 otherwise
  // Results as numbers from the start, as after ATV0 ("7" for BUSY).
  bool numeric = false;
};

class SimulatedModem {
 public:
  // Opens the pseudo-terminal. Raises std::system_error when the system has none to give.
  SimulatedModem(ModemOptions options, std::ostream& report);
  ~SimulatedModem();
  SimulatedModem(const SimulatedModem&) = delete;
  SimulatedModem& operator=(const SimulatedModem&) = delete;

  // The device a program opens as its serial port.
  const std::string& PortPath() const { return port_path_; }

  // Serves the port until `stop_fd` turns readable (a signal arrived).
  void Run(int stop_fd);

 private:
  using Clock = std::chrono::steady_clock;

  static int Transmit(at_state_s* at, void* self, const unsigned char* bytes, std::size_t length);
  static int Control(at_state_s* at, void* self, int operation, const char* number);

  void PortOpened();
  void PortClosed();
  void Receive(const char* bytes, std::size_t length);
  void Execute(const std::string& line);
  void Dialled(const std::string& number);
  void Answer();
  void Send(const unsigned char* bytes, std::size_t length);
  void FaxCallBack(int stop_fd);

  ModemOptions options_;
  std::ostream& report_;
  int master_ = -1;
  std::string port_path_;
  at_state_s* at_ = nullptr;
  bool port_open_ = false;
  bool in_call_ = false;
  std::optional<Clock::time_point> answer_at_;
  std::string line_;     // the command line being typed, handed over at its CR
  std::string fax_for_;  // the registration number the fax call-back answers; empty for none
};

// How a dial string is reported: the number, then each pause and each group of tones, a line
// each. `dial_string` is what the interpreter passes on: digits, '#', '*', 'A'-'D' and ','.
std::string DescribeDialling(const std::string& dial_string);

}  // namespace pelmora::modem
