// pelmora-modem: a simulated Hayes modem on a pseudo-terminal, to try Pelmora's calls without a
// modem. It prints the port's path, then what each call dials.

#include <getopt.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>

#include "simulated_modem.h"

namespace {

constexpr const char* kUsage =
    "Usage: pelmora-modem [--reply WORDS] [--after SECONDS] [--fax [--fax-pages N]]\n"
    "                     [--numeric] [--port-file FILE]\n"
    "A simulated Hayes modem on a pseudo-terminal. It prints the port's path, echoes\n"
    "commands, answers OK or ERROR, answers ATI, ATI3 and AT+FCLASS=? as a Class 1 fax\n"
    "modem, reports what ATD dials, and drops the call when the port is closed. It runs\n"
    "until Ctrl+C or SIGTERM.\n"
    "  --reply WORDS     the answer after dialling: BUSY, \"NO CARRIER\", \"NO ANSWER\",\n"
    "                    \"NO DIALTONE\", ERROR, CONNECT or any words; none (the default)\n"
    "                    stays silent until the port is closed\n"
    "  --after SECONDS   how long after dialling the answer comes (default 2)\n"
    "  --fax             after a call and its hang-up, ring back and send the\n"
    "                    registry's answer as a fax (Class 1 fax modem)\n"
    "  --fax-pages N     how many pages the fax has (default 1, at most 9)\n"
    "  --numeric         give results as numbers from the start, as after ATV0\n"
    "                    (0 OK, 3 NO CARRIER, 4 ERROR, 6 NO DIALTONE, 7 BUSY, 8 NO ANSWER)\n"
    "  --port-file FILE  also write the port's path to FILE once the port is ready\n";

bool ParseSeconds(std::string_view text, long& seconds) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() && seconds >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  pelmora::modem::ModemOptions options;
  std::string port_file;
  const option long_options[] = {{"reply", required_argument, nullptr, 'r'},
                                 {"after", required_argument, nullptr, 'a'},
                                 {"port-file", required_argument, nullptr, 'p'},
                                 {"fax", no_argument, nullptr, 'f'},
                                 {"fax-pages", required_argument, nullptr, 'n'},
                                 {"numeric", no_argument, nullptr, 'v'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  for (int opt; (opt = getopt_long(argc, argv, "", long_options, nullptr)) != -1;) {
    switch (opt) {
      case 'r':
        options.reply = optarg;
        if (options.reply == "none") options.reply.clear();
        break;
      case 'a': {
        long seconds = 0;
        if (!ParseSeconds(optarg, seconds)) {
          std::cerr << "pelmora-modem: --after needs a whole number of seconds\n";
          return 2;
        }
        options.after = std::chrono::seconds(seconds);
        break;
      }
      case 'p':
        port_file = optarg;
        break;
      case 'f':
        options.fax = true;
        break;
      case 'n': {
        long pages = 0;
        if (!ParseSeconds(optarg, pages) || pages < 1 || pages > 9) {  // a whole number too
          std::cerr << "pelmora-modem: --fax-pages needs a number from 1 to 9\n";
          return 2;
        }
        options.fax_pages = static_cast<int>(pages);
        break;
      }
      case 'v':
        options.numeric = true;
        break;
      case 'h':
        std::cout << kUsage;
        return 0;
      default:
        std::cerr << kUsage;
        return 2;
    }
  }
  // The other words of a reply left unquoted, as in --reply NO CARRIER.
  for (int i = optind; i < argc; ++i) {
    if (options.reply.empty()) {
      std::cerr << "pelmora-modem: unexpected argument '" << argv[i] << "'\n" << kUsage;
      return 2;
    }
    options.reply += std::string(" ") + argv[i];
  }

  // The signals that end the program arrive as input on a descriptor the modem's loop watches,
  // so it stops between two steps and cleans up.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::cerr << "pelmora-modem: signalfd: " << std::strerror(errno) << "\n";
    return 1;
  }

  try {
    pelmora::modem::SimulatedModem modem(options, std::cout);
    std::cout << "pelmora-modem: a simulated modem on " << modem.PortPath() << "\n"
              << "Map it in pelmora.ini:  [Ports]  COM1=" << modem.PortPath() << "\n";
    if (options.reply.empty()) {
      std::cout << "After dialling it stays silent.\n";
    } else {
      std::cout << "After dialling it answers " << options.reply << " in " << options.after.count()
                << " s.\n";
    }
    if (options.numeric) std::cout << "Results come as numbers, as after ATV0.\n";
    std::cout << std::flush;
    if (!port_file.empty()) {
      // Written only now, so whoever waits for the file finds the port ready.
      const std::string temp = port_file + ".tmp";
      if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%s\n", modem.PortPath().c_str());
        std::fclose(f);
        std::rename(temp.c_str(), port_file.c_str());
      }
    }
    modem.Run(stop_fd);
    if (!port_file.empty()) std::remove(port_file.c_str());
  } catch (const std::exception& error) {
    std::cerr << "pelmora-modem: " << error.what() << "\n";
    return 1;
  }
  std::cout << "pelmora-modem: stopped.\n";
  close(stop_fd);
  return 0;
}
