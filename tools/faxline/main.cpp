// pelmora-fax-line: two simulated Class 1 fax modems joined by a simulated telephone line. It
// prints the two ports' paths on standard output, one a line, then carries the call from one to
// the other until both have hung up; what happens goes to standard error.

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
#include <string_view>

#include "phone_line.h"

namespace {

constexpr const char* kUsage =
    "Usage: pelmora-fax-line\n"
    "Two simulated Class 1 fax modems, each on a pseudo-terminal, joined by a simulated\n"
    "telephone line. Prints the two ports' paths on standard output, one a line. Dialling\n"
    "on one (ATD...) rings the other (RING); answering there (ATA, or ATS0=1 beforehand)\n"
    "connects them, and the fax programs on the two ports then talk in real time. It ends\n"
    "once a call has been made and both modems are on hook again (ATH, or the port\n"
    "closed), or at Ctrl+C or SIGTERM. What happens on the line goes to standard error.\n"
    "Example: efax -d PORT2 -jS0=1 -w -r page  and  efax -d PORT1 -t 1 page.pbm\n";

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "pelmora-fax-line: unexpected argument '" << arg << "'\n" << kUsage;
    return 2;
  }
  // The signals that end the program arrive as input on a descriptor the line's loop watches.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::cerr << "pelmora-fax-line: signalfd: " << std::strerror(errno) << "\n";
    return 1;
  }
  try {
    pelmora::faxline::PhoneLine line(std::cerr);
    std::cout << line.PortPath(0) << "\n" << line.PortPath(1) << std::endl;
    line.Run(stop_fd);
  } catch (const std::exception& error) {
    std::cerr << "pelmora-fax-line: " << error.what() << "\n";
    return 1;
  }
  ::close(stop_fd);
  return 0;
}
