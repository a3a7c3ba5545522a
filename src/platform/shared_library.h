#pragma once
// A library loaded while the program runs, for what only some users need (libpq, for a history
// shared on a server): the program starts without it, and a system that lacks it is told so when
// it is first wanted.
//
// Contract: Load never raises; it answers nullopt and the reason (UTF-8, the system's words) when
// the library cannot be loaded. A library once loaded stays loaded until the program ends: libpq
// leaves OpenSSL's state behind, which an unload would cut short.

#include <optional>
#include <string>

namespace pelmora {

class SharedLibrary {
 public:
  // `file` is a library's file name. Linux looks it up as the dynamic linker does; Windows only
  // beside the running program (the installer puts the DLLs there), never in the current folder
  // or PATH, where anyone may put a DLL of the same name; the DLLs it needs are looked for there
  // first.
  static std::optional<SharedLibrary> Load(const std::string& file, std::string* why);

  // The address of the function `name`; nullptr when the library has none of that name.
  void* Symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : handle_(handle) {}
  void* handle_;
};

}  // namespace pelmora
