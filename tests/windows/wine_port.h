#pragma once
// The communications port the Windows tests use: scripts/test-windows.sh maps a COM port of Wine's
// to a pseudo-terminal whose other end sends back every byte it receives, and names the port in
// PELMORA_TEST_COM ("COM7").

#include <windows.h>

#include <cstdlib>
#include <string>

namespace pelmora::test_support {

// "COM7", or "" outside make test-windows.
inline std::string TestPort() {
  const char* name = std::getenv("PELMORA_TEST_COM");
  return name != nullptr ? name : "";
}

// Wine, unlike Windows, lets a communications device be opened again while it is open without
// sharing (a limit of its serial driver, not of the port code).
inline bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace pelmora::test_support
