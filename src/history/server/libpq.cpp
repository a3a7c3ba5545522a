#include "history/server/libpq.h"

#include <dlfcn.h>

namespace pelmora::server {

bool LoadLibpq(const char* file, Libpq& functions, std::string* why) {
  // Never closed: libpq leaves OpenSSL and Kerberos state that outlives an unload.
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* error = ::dlerror();
    *why = std::string("PostgreSQL:s klientbibliotek ") + file +
           " kan inte läsas in: " + (error ? error : "okänt fel") + "; installera paketet libpq5";
    return false;
  }
  bool whole = true;
#define PELMORA_LIBPQ_LOOKUP(name)                                               \
  functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name)); \
  if (functions.name == nullptr && whole) {                                      \
    whole = false;                                                               \
    *why = std::string("PostgreSQL:s klientbibliotek ") + file +                 \
           " saknar " #name "; installera en nyare version av paketet libpq5";   \
  }
  PELMORA_LIBPQ_FUNCTIONS(PELMORA_LIBPQ_LOOKUP)
#undef PELMORA_LIBPQ_LOOKUP
  return whole;
}

const Libpq* LoadedLibpq(std::string* why) {
  struct Loaded {
    Libpq functions;
    std::string why;
    bool ok = false;
  };
  static const Loaded loaded = [] {
    Loaded result;
    result.ok = LoadLibpq("libpq.so.5", result.functions, &result.why);
    return result;
  }();
  if (!loaded.ok && why != nullptr) *why = loaded.why;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace pelmora::server
