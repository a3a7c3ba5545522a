#include "simulated_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <spandsp.h>
// The interpreter's profile (echo on or off) is needed to answer ATI as it answers everything else.
// Its state holds a logging state, whose header comes first.
#include <spandsp/private/logging.h>

#include <spandsp/private/at_interpreter.h>

#include "fax_callback.h"
#include "fax_page.h"
#include "platform/cp1252.h"

namespace pelmora::modem {
namespace {

// The interpreter collects a dial command's digits in a buffer of about a hundred characters and
// overruns it with a longer dial string, so a longer command line must never reach it. A real
// modem's command buffer is limited too, and it answers ERROR as this one does.
constexpr std::size_t kLongestCommandLine = 96;

// How often a closed port is looked at: a pseudo-terminal's master reports the hang-up of a slave
// nobody holds at every poll, so it cannot be waited on until the port is opened again.
constexpr int kClosedPortCheckMs = 100;

[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

struct ResultWords {
  std::string_view words;
  int code;
};

// The results the interpreter can give in its own form (and as numbers after ATV0).
constexpr ResultWords kResults[] = {
    {"OK", AT_RESPONSE_CODE_OK},       {"CONNECT", AT_RESPONSE_CODE_CONNECT},
    {"RING", AT_RESPONSE_CODE_RING},   {"NO CARRIER", AT_RESPONSE_CODE_NO_CARRIER},
    {"ERROR", AT_RESPONSE_CODE_ERROR}, {"NO DIALTONE", AT_RESPONSE_CODE_NO_DIALTONE},
    {"BUSY", AT_RESPONSE_CODE_BUSY},   {"NO ANSWER", AT_RESPONSE_CODE_NO_ANSWER},
};

// What it says it is. A Class 1 fax modem answers ATI with a product code and ATI3 with its name;
// the interpreter's own answers are its library's name and web address.
constexpr const char* kProductCode = "56000";
constexpr const char* kName = "pelmora-modem simulated Class 1 fax modem";

// The answer to a line that only asks ATI or ATI3 (ATI0 is ATI); none for any other line.
const char* IdentityAnswer(const std::string& line) {
  std::string command;
  for (const char c : line) {
    if (c != '\r' && c != '\n' && c != ' ') {
      command += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
  }
  if (command == "ATI" || command == "ATI0") return kProductCode;
  if (command == "ATI3") return kName;
  return nullptr;
}

std::string Counted(int count, const std::string& thing) {
  return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

}  // namespace

std::string DescribeDialling(const std::string& dial_string) {
  const std::size_t first_pause = std::min(dial_string.find(','), dial_string.size());
  std::string text = "Dialling " + dial_string.substr(0, first_pause) + " by tone\n";
  int pauses = 0;
  int tones = 0;
  std::string group;
  const auto end_group = [&] {
    if (group.empty()) return;
    text += (group.size() == 1 ? "  tone " : "  tones ") + group + "\n";
    group.clear();
  };
  for (std::size_t i = first_pause; i < dial_string.size(); ++i) {
    if (dial_string[i] == ',') {
      end_group();
      text += "  pause\n";
      ++pauses;
    } else {
      group += dial_string[i];
      ++tones;
    }
  }
  end_group();
  text += "Dialled " + dial_string.substr(0, first_pause) + ", then " + Counted(tones, "tone") +
          " and " + Counted(pauses, "pause") + ".\n";
  return text;
}

SimulatedModem::SimulatedModem(ModemOptions options, std::ostream& report)
    : options_(std::move(options)), report_(report) {
  int slave = -1;
  if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) Fail("openpty");
  // Raw at once: a terminal's own echo would send the modem its answers back as commands, and
  // line editing would hold bytes back from the program reading the port.
  termios settings{};
  if (::tcgetattr(slave, &settings) == 0) {
    ::cfmakeraw(&settings);
    ::tcsetattr(slave, TCSANOW, &settings);
  }
  char name[128];
  if (::ttyname_r(slave, name, sizeof name) != 0) Fail("ttyname");
  port_path_ = name;
  // Holding the slave would keep the line up for ever; only the program using the port holds it,
  // so its closing the port shows here as a hang-up.
  ::close(slave);
  ::fcntl(master_, F_SETFD, FD_CLOEXEC);

  at_ = at_init(nullptr, &SimulatedModem::Transmit, this, &SimulatedModem::Control, this);
  if (at_ == nullptr) {
    ::close(master_);
    throw std::runtime_error("the AT interpreter could not start");
  }
  // Said into a closed port, its OK goes nowhere.
  if (options_.numeric) at_interpreter(at_, "ATV0\r", 5);
}

SimulatedModem::~SimulatedModem() {
  at_free(at_);
  ::close(master_);
}

int SimulatedModem::Transmit(at_state_s*, void* self, const unsigned char* bytes,
                             std::size_t length) {
  static_cast<SimulatedModem*>(self)->Send(bytes, length);
  return 0;
}

int SimulatedModem::Control(at_state_s*, void* self, int operation, const char* number) {
  auto& modem = *static_cast<SimulatedModem*>(self);
  switch (operation) {
    case AT_MODEM_CONTROL_CALL:
      modem.Dialled(number ? number : "");
      break;
    case AT_MODEM_CONTROL_HANGUP:
      if (modem.in_call_) modem.report_ << "Hung up by command; the line is on hook.\n";
      modem.in_call_ = false;
      modem.answer_at_.reset();
      break;
    default:
      break;
  }
  modem.report_.flush();
  return 0;
}

void SimulatedModem::Send(const unsigned char* bytes, std::size_t length) {
  // Nothing is said into a released line: it would wait there for the next program to open it.
  if (!port_open_) return;
  while (length > 0) {
    const ssize_t written = ::write(master_, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the port went away; the hang-up is seen at the next poll
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
}

void SimulatedModem::PortOpened() {
  port_open_ = true;
  line_.clear();
  report_ << "Port opened (DTR on).\n" << std::flush;
}

void SimulatedModem::PortClosed() {
  port_open_ = false;
  line_.clear();
  answer_at_.reset();
  if (in_call_) {
    in_call_ = false;
    report_ << "Port closed (DTR off): the call is dropped, the line is on hook.\n";
  } else {
    report_ << "Port closed (DTR off).\n";
  }
  report_ << std::flush;
  // Back to a fresh command state; whatever it says goes nowhere as the port is closed.
  at_call_event(at_, AT_CALL_EVENT_HANGUP);
}

void SimulatedModem::Receive(const char* bytes, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    // Past the longest line taken, one more character is enough to refuse it.
    if (line_.size() <= kLongestCommandLine + 1 || bytes[i] == '\r') line_ += bytes[i];
    if (bytes[i] == '\r') {
      std::string line;
      line.swap(line_);
      Execute(line);
    }
  }
}

void SimulatedModem::Execute(const std::string& line) {
  std::string shown = line;
  shown.erase(
      std::remove_if(shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }),
      shown.end());
  if (!shown.empty()) report_ << "Command: " << shown << "\n" << std::flush;
  if (line.size() - 1 > kLongestCommandLine) {
    report_ << "The command line is longer than " << kLongestCommandLine
            << " characters; answered ERROR.\n"
            << std::flush;
    at_put_response_code(at_, AT_RESPONSE_CODE_ERROR);
    return;
  }
  if (const char* identity = in_call_ ? nullptr : IdentityAnswer(line)) {
    if (at_->p.echo) Send(reinterpret_cast<const unsigned char*>(line.data()), line.size());
    at_put_response(at_, identity);
    at_put_response_code(at_, AT_RESPONSE_CODE_OK);
    return;
  }
  at_interpreter(at_, line.data(), static_cast<int>(line.size()));
}

void SimulatedModem::Dialled(const std::string& number) {
  report_ << DescribeDialling(number);
  in_call_ = true;
  if (options_.fax) {
    fax_for_ = faxsim::RegistrationFromDialLine(number);
    if (fax_for_.empty()) fax_for_ = "?";
    report_ << "If the call gets through, the registry calls back with a fax for "
            << pelmora::Cp1252ToUtf8(fax_for_) << " once the line is released.\n";
  }
  if (options_.reply.empty()) {
    report_ << "Staying silent until the line is released.\n";
  } else {
    answer_at_ = Clock::now() + options_.after;
  }
  report_ << std::flush;
}

void SimulatedModem::Answer() {
  answer_at_.reset();
  report_ << "Answering " << options_.reply << ".\n" << std::flush;
  const std::string& words = options_.reply;
  if (words == "BUSY") {
    at_call_event(at_, AT_CALL_EVENT_BUSY);
  } else if (words == "NO DIALTONE") {
    at_call_event(at_, AT_CALL_EVENT_NO_DIALTONE);
  } else if (words == "NO ANSWER") {
    at_call_event(at_, AT_CALL_EVENT_NO_ANSWER);
  } else {
    const auto known = std::find_if(std::begin(kResults), std::end(kResults),
                                    [&](const ResultWords& r) { return r.words == words; });
    if (known != std::end(kResults)) {
      at_put_response_code(at_, known->code);
    } else {
      at_put_response(at_, words.c_str());
    }
  }
  // A call that never got through brings no fax back.
  if (words == "BUSY" || words == "NO DIALTONE" || words == "NO ANSWER" || words == "ERROR") {
    if (!fax_for_.empty()) report_ << "The call did not get through: no fax comes back.\n";
    fax_for_.clear();
  }
  // Only a connection keeps the line; every other result ends the call.
  if (words.rfind("CONNECT", 0) != 0) {
    in_call_ = false;
    report_ << "The call is over; the line is on hook.\n" << std::flush;
  }
}

void SimulatedModem::FaxCallBack(int stop_fd) {
  const std::string registration = std::exchange(fax_for_, "");
  report_ << "The registry calls back with a fax for " << pelmora::Cp1252ToUtf8(registration)
          << "; open Arkiv > Ta emot fax... in Pelmora to receive it.\n"
          << std::flush;
  char folder[] = "/tmp/pelmora-modem-XXXXXX";
  if (::mkdtemp(folder) == nullptr) Fail("mkdtemp");
  faxsim::CallBackOptions options = options_.fax_call;
  options.page_file = std::string(folder) + "/answer.tif";
  options.rings = 40;  // two minutes
  options.stop_fd = stop_fd;
  try {
    std::vector<faxsim::FaxPage> pages = faxsim::Answer(registration, options_.fax_pages);
    if (!options_.fax_fine) {
      for (faxsim::FaxPage& page : pages) page = faxsim::AtNormalResolution(page);
    }
    faxsim::WriteTiff(pages, options.page_file);
    faxsim::RunFaxCallBack(master_, options, report_);
  } catch (const std::exception& error) {
    report_ << "The fax call-back failed: " << error.what() << "\n";
  }
  ::unlink(options.page_file.c_str());
  ::rmdir(folder);
  // The fax call used the line behind the interpreter's back: it starts afresh, with the port
  // seen anew by the next look at it.
  at_call_event(at_, AT_CALL_EVENT_HANGUP);
  port_open_ = false;
  report_ << std::flush;
}

void SimulatedModem::Run(int stop_fd) {
  while (true) {
    // A slave that nobody holds shows as a hang-up on the master; what the program wrote just
    // before closing can still be read after it.
    pollfd master{master_, POLLIN, 0};
    ::poll(&master, 1, 0);
    const bool held = !(master.revents & POLLHUP);
    const bool input = master.revents & POLLIN;
    if ((held || input) && !port_open_) PortOpened();
    if (input) {
      char buffer[512];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) {
        Receive(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno == EIO) {
        if (port_open_) PortClosed();
      }
    } else if (!held && port_open_) {
      PortClosed();
    }
    if (answer_at_ && Clock::now() >= *answer_at_) Answer();
    if (!fax_for_.empty() && !port_open_) {
      FaxCallBack(stop_fd);
      continue;
    }

    int timeout = held ? -1 : kClosedPortCheckMs;
    if (answer_at_) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*answer_at_ - Clock::now()).count();
      const int until_answer = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      timeout = timeout < 0 ? until_answer : std::min(timeout, until_answer);
    }
    pollfd fds[2] = {{stop_fd, POLLIN, 0}, {master_, POLLIN, 0}};
    if (::poll(fds, held ? 2 : 1, timeout) < 0 && errno != EINTR) Fail("poll");
    if (fds[0].revents & POLLIN) return;
  }
}

}  // namespace pelmora::modem
