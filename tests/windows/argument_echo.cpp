// A program for the tests of running programs on Windows: writes each of its arguments on a line
// of its own, so that the test sees them as they arrived. `--exit-with N` ends with code N after
// the lines; `--hang` never ends.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hang") == 0) ::Sleep(INFINITE);
    std::printf("%s\n", argv[i]);
    if (std::strcmp(argv[i], "--exit-with") == 0 && i + 1 < argc) {
      std::fflush(stdout);
      return std::atoi(argv[i + 1]);
    }
  }
  return 0;
}
