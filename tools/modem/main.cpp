// pelmora-modem: a simulated Hayes modem on a pseudo-terminal, to try Pelmora's calls without a
// modem. It prints the port's path, then what each call dials.

#include <getopt.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "simulated_modem.h"

namespace {

// Turns the command line into one set of modem options, then runs the simulated modem on them
// until a stop signal arrives. The small parsers below report a bad value by returning false; main
// then prints what the option needs and leaves with 2, so a half-filled result is not used. Fax
// settings are written through a reference into the same options object, which the modem takes by
// value when it is built, so parsing has to be finished by then. The stop signals become a
// readable descriptor before the modem starts, because its loop polls that descriptor next to the
// port. Failures while starting or running leave with 1.
constexpr const char* kUsage =
    "Usage: pelmora-modem [--reply WORDS] [--after SECONDS] [--fax [--fax-pages N]\n"
    "                     [FAX OPTIONS]] [--numeric] [--port-file FILE]\n"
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
    "  --port-file FILE  also write the port's path to FILE once the port is ready\n"
    "What the fax's sender offers:\n"
    "  --fax-ecm                error correction (ECM); off by default\n"
    "  --fax-speeds LIST        the modems for the pages, of v27ter (2400, 4800 bit/s),\n"
    "                           v29 (7200, 9600) and v17 (7200-14400); default all three\n"
    "  --fax-coding LIST        the codings, of mh, mr and mmr (mmr only with ECM);\n"
    "                           default all three\n"
    "  --fax-resolution RES     fine (196 rows an inch, the default) or standard (98)\n"
    "How the fax call goes wrong:\n"
    "  --fax-hangup-page N      the sender hangs up in the middle of page N: the modem\n"
    "                           says NO CARRIER while the page comes\n"
    "  --fax-silent-after N     the line goes silent once page N is through (0: right\n"
    "                           after the answer) and stays open until Pelmora hangs up\n"
    "  --fax-refuse-rates LIST  the modem answers +FCERROR to these receive commands:\n"
    "                           numbers for +FRM=n (e.g. 146,145; 48 with v27ter alone\n"
    "                           brings 2400 bit/s), or commands as written (+FRH=3)\n"
    "  --fax-refuse-with WORD   fcerror (the default) or error: the refusal's answer\n"
    "  --fax-noise DBM0[,SEED]  noise over the line's signals at this level (e.g. -36:\n"
    "                           a few bad lines at 14400 bit/s), the same for the same\n"
    "                           seed (default 1)\n";

// Takes the text only if the number fills all of it: "2" passes, while "2s" stops at the s, and an
// empty text or one too large for a long sets an error. "-1" parses but fails the last test. Page
// numbers, noise seeds and receive rates go through here too, so a change reaches them as well.
// `seconds` may already be written when the result is false.
bool ParseSeconds(std::string_view text, long& seconds) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  return error == std::errc() && end == text.data() + text.size() && seconds >= 0;
}

// Empty items are dropped rather than reported: "v29,,v17," gives v29 and v17, and "," gives an
// empty vector. Callers therefore have to check for an empty result themselves.
std::vector<std::string> Split(std::string_view list) {
  std::vector<std::string> items;
  while (!list.empty()) {
    // Without a further comma, find gives npos; the minimum turns that into the list's length, so
    // the last item is cut like the others.
    const std::size_t comma = std::min(list.find(','), list.size());
    if (comma > 0) items.emplace_back(list.substr(0, comma));
    // For the last item comma + 1 lies one past the end, and remove_prefix must not be given more
    // than the view holds.
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return items;
}

// One word a list option accepts and the bit it stands for. ParseMask compares the word exactly,
// so "V29" does not match "v29".
struct Named {
  const char* name;
  int bit;
};

// A mask of the named bits in `list`; false for an empty list or an unknown name.
template <std::size_t N>
bool ParseMask(std::string_view list, const Named (&names)[N], int& mask) {
  // Starting from zero makes the list replace the option's default instead of adding to it:
  // "v29,v17" leaves just those two bits set, and naming one twice changes nothing.
  mask = 0;
  for (const std::string& item : Split(list)) {
    const auto* known = std::find_if(std::begin(names), std::end(names),
                                     [&](const Named& n) { return item == n.name; });
    if (known == std::end(names)) return false;
    mask |= known->bit;
  }
  // Still zero here means no name was given, as with "" or ",".
  return mask != 0;
}

// ParseMask deduces the table's length, so a new row needs no count changed; the usage text and
// the error message in main list the names separately.
constexpr Named kSpeeds[] = {{"v27ter", pelmora::faxsim::kV27ter},
                             {"v29", pelmora::faxsim::kV29},
                             {"v17", pelmora::faxsim::kV17}};
constexpr Named kCodings[] = {
    {"mh", pelmora::faxsim::kMh}, {"mr", pelmora::faxsim::kMr}, {"mmr", pelmora::faxsim::kMmr}};

// The receive commands to refuse: a number stands for +FRM=n, anything else is a command as
// written after AT. Only a few characters of a modem's command set are taken.
bool ParseRefused(std::string_view list, std::vector<std::string>& commands) {
  // Items are appended to what is already there, so giving the option twice adds the two lists
  // together, unlike the masks above.
  for (const std::string& item : Split(list)) {
    long rate = 0;
    // Numbers are tried first and written afresh from their value: "146" and "0146" both become
    // "+FRM=146". Anything else must start with '+', be 2 to 15 characters long and hold just
    // letters, digits, '+' and '=', as "+FRH=3" does.
    if (ParseSeconds(item, rate)) {
      commands.push_back("+FRM=" + std::to_string(rate));
    } else if (item.size() > 1 && item.size() < 16 && item[0] == '+' &&
               std::all_of(item.begin(), item.end(), [](char c) {
                 return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '=';
               })) {
      commands.push_back(item);
    } else {
      return false;
    }
  }
  return !commands.empty();
}

// "-36,2" splits into level -36 and seed 2; "-36" alone leaves the seed at its default. A level
// above 0 or a third part is refused.
bool ParseNoise(std::string_view text, pelmora::faxsim::CallBackOptions& fax) {
  const std::vector<std::string> parts = Split(text);
  if (parts.empty() || parts.size() > 2) return false;
  float level = 0;
  const std::string& first = parts[0];
  const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), level);
  if (error != std::errc() || end != first.data() + first.size() || level > 0) return false;
  fax.noise_dbm0 = level;
  if (parts.size() == 2) {
    long seed = 0;
    // The upper bound also keeps the cast to int below from losing anything.
    if (!ParseSeconds(parts[1], seed) || seed > 1'000'000) return false;
    fax.noise_seed = static_cast<int>(seed);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  pelmora::modem::ModemOptions options;
  // An alias into `options`, not a copy: what the fax cases set travels to the modem inside
  // `options`.
  pelmora::faxsim::CallBackOptions& fax = options.fax_call;
  std::string port_file;
  // The last field is what getopt_long returns for that option. These letters are not options
  // themselves, as the short option string in the loop is empty. The row of zeros ends the table
  // and has to stay last.
  const option long_options[] = {{"reply", required_argument, nullptr, 'r'},
                                 {"after", required_argument, nullptr, 'a'},
                                 {"port-file", required_argument, nullptr, 'p'},
                                 {"fax", no_argument, nullptr, 'f'},
                                 {"fax-pages", required_argument, nullptr, 'n'},
                                 {"numeric", no_argument, nullptr, 'v'},
                                 {"fax-ecm", no_argument, nullptr, 'E'},
                                 {"fax-speeds", required_argument, nullptr, 'S'},
                                 {"fax-coding", required_argument, nullptr, 'C'},
                                 {"fax-resolution", required_argument, nullptr, 'R'},
                                 {"fax-hangup-page", required_argument, nullptr, 'H'},
                                 {"fax-silent-after", required_argument, nullptr, 'Q'},
                                 {"fax-refuse-rates", required_argument, nullptr, 'F'},
                                 {"fax-refuse-with", required_argument, nullptr, 'W'},
                                 {"fax-noise", required_argument, nullptr, 'N'},
                                 {"help", no_argument, nullptr, 'h'},
                                 {nullptr, 0, nullptr, 0}};
  for (int opt; (opt = getopt_long(argc, argv, "", long_options, nullptr)) != -1;) {
    switch (opt) {
      case 'r':
        options.reply = optarg;
        // An empty reply is how silence is stored, so the word "none" also undoes an earlier
        // --reply.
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
      case 'E':
        fax.ecm = true;
        break;
      case 'S':
        if (!ParseMask(optarg, kSpeeds, fax.modems)) {
          std::cerr << "pelmora-modem: --fax-speeds needs a list of v27ter, v29 and v17\n";
          return 2;
        }
        break;
      case 'C':
        if (!ParseMask(optarg, kCodings, fax.codings)) {
          std::cerr << "pelmora-modem: --fax-coding needs a list of mh, mr and mmr\n";
          return 2;
        }
        break;
      case 'R':
        if (std::string_view(optarg) != "fine" && std::string_view(optarg) != "standard") {
          std::cerr << "pelmora-modem: --fax-resolution is fine or standard\n";
          return 2;
        }
        // Only the two accepted words get this far, so not "fine" means "standard".
        options.fax_fine = std::string_view(optarg) == "fine";
        break;
      case 'H':
      // Both options take a page number up to 9 and differ in the lower bound: 0 is valid for the
      // silence, where it means right after the answer, but there is no page 0 to hang up in.
      case 'Q': {
        long page = 0;
        if (!ParseSeconds(optarg, page) || page > 9 || (opt == 'H' && page < 1)) {
          std::cerr << "pelmora-modem: "
                    << (opt == 'H' ? "--fax-hangup-page" : "--fax-silent-after")
                    << " needs a page number" << (opt == 'H' ? " from 1" : " from 0") << " to 9\n";
          return 2;
        }
        if (opt == 'H') {
          fax.hang_up_in_page = static_cast<int>(page);
        } else {
          fax.silent_after_page = static_cast<int>(page);
        }
        break;
      }
      case 'F':
        if (!ParseRefused(optarg, fax.refused_commands)) {
          std::cerr << "pelmora-modem: --fax-refuse-rates needs a list of +FRM numbers or "
                       "commands such as +FRH=3\n";
          return 2;
        }
        break;
      case 'W':
        if (std::string_view(optarg) != "fcerror" && std::string_view(optarg) != "error") {
          std::cerr << "pelmora-modem: --fax-refuse-with is fcerror or error\n";
          return 2;
        }
        fax.refusal = std::string_view(optarg) == "error" ? pelmora::faxsim::Refusal::kError
                                                          : pelmora::faxsim::Refusal::kFcError;
        break;
      case 'N':
        if (!ParseNoise(optarg, fax)) {
          std::cerr << "pelmora-modem: --fax-noise needs a level in dBm0 (0 or less) and maybe a "
                       "seed, e.g. -36,2\n";
          return 2;
        }
        break;
      case 'h':
        std::cout << kUsage;
        return 0;
      default:
        // getopt_long has already printed its own message about the unknown option or the lacking
        // argument.
        std::cerr << kUsage;
        return 2;
    }
  }
  // The other words of a reply left unquoted, as in --reply NO CARRIER.
  for (int i = optind; i < argc; ++i) {
    // getopt_long moves words that belong to no option to the end, from optind on. With --reply NO
    // CARRIER the reply is "NO" and "CARRIER" is left over, which joins to "NO CARRIER". Without a
    // reply to extend, a stray word is an error.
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
  // Blocking has to come before signalfd: an unblocked signal would still take its default action
  // and end the process without any cleanup. One that arrives before the loop starts stays pending
  // and is seen at its first poll.
  sigprocmask(SIG_BLOCK, &stop_signals, nullptr);
  // The modem's loop polls this descriptor without reading it, so it stays readable once a signal
  // has come.
  const int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
  if (stop_fd < 0) {
    std::cerr << "pelmora-modem: signalfd: " << std::strerror(errno) << "\n";
    return 1;
  }

  try {
    // Built inside the try, as the constructor throws when no pseudo-terminal can be had. Leaving
    // the block destroys the modem, which closes the port.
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
    // Run may wait without end, and output to a pipe is buffered, so a program reading the path
    // from there would not get it without this.
    std::cout << std::flush;
    if (!port_file.empty()) {
      // Written only now, so whoever waits for the file finds the port ready.
      const std::string temp = port_file + ".tmp";
      if (FILE* f = std::fopen(temp.c_str(), "w")) {
        std::fprintf(f, "%s\n", modem.PortPath().c_str());
        std::fclose(f);
        // Renaming within one folder replaces the target in a single step, so a waiting program
        // does not catch the file half written.
        std::rename(temp.c_str(), port_file.c_str());
      }
    }
    // Returns only when stop_fd becomes readable; a failed poll comes out as an exception instead.
    modem.Run(stop_fd);
    // The path in the file names a port that goes away with the modem, so it is removed as soon as
    // the loop ends.
    if (!port_file.empty()) std::remove(port_file.c_str());
  } catch (const std::exception& error) {
    std::cerr << "pelmora-modem: " << error.what() << "\n";
    return 1;
  }
  std::cout << "pelmora-modem: stopped.\n";
  close(stop_fd);
  return 0;
}
