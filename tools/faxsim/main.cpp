// pelmora-faxsim: a line on a pseudo-terminal that rings and faxes the registry's answer to
// whatever answers it. For trying the fax receiver without a modem.
//   pelmora-faxsim [REGNR] [--break]

#include <pty.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "fax_callback.h"
#include "fax_page.h"

int main(int argc, char** argv) {
  using namespace pelmora::faxsim;
  std::string registration = "ABC123";
  CallBackOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--break") == 0) {
      options.break_during_last_page = true;
    } else {
      registration = argv[i];
    }
  }
  int master = -1;
  int slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    std::cerr << "pelmora-faxsim: openpty failed\n";
    return 1;
  }
  std::cout << ::ttyname(slave) << std::endl;
  // The slave stays open only until the line is raw, so a program closing it hangs up the line.
  termios settings{};
  ::tcgetattr(slave, &settings);
  ::cfmakeraw(&settings);
  ::tcsetattr(slave, TCSANOW, &settings);
  ::close(slave);

  char folder[] = "/tmp/pelmora-faxsim-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return 1;
  options.page_file = std::string(folder) + "/svar.tif";
  std::vector<FaxPage> pages{AnswerPage(registration)};
  if (options.break_during_last_page) pages.push_back(AnswerPage(registration));
  WriteTiff(pages, options.page_file);
  const CallBackOutcome outcome = RunFaxCallBack(master, options, std::cout);
  ::unlink(options.page_file.c_str());
  ::rmdir(folder);
  return outcome == CallBackOutcome::kSent ? 0 : 2;
}
