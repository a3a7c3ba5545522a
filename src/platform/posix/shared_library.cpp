#include "platform/shared_library.h"

#include <dlfcn.h>

namespace pelmora {

std::optional<SharedLibrary> SharedLibrary::Load(const std::string& file, std::string* why) {
  // Never closed (see the header). Local: the library's names do not stand in for another's.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    *why = error ? error : "okänt fel";
    return std::nullopt;
  }
  return SharedLibrary(handle);
}

void* SharedLibrary::Symbol(const char* name) const {
  return ::dlsym(handle_, name);
}

}  // namespace pelmora
