#include <cstdio>

int main() {
  std::puts("Pelmora: the main window is not there yet.");
  return 0;
}
