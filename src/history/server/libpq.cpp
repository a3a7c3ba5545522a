/*
 * Fills a table of function pointers from libpq at run time, so the program starts without the
 * library. LoadedLibpq runs LoadLibpq once and hands out the same table from then on.
 */
#include "history/server/libpq.h"

#include <optional>

#include "platform/shared_library.h"

namespace pelmora::server {

// `why` must not be null here, as each failure writes to it.
bool LoadLibpq(const char* file, Libpq& functions, std::string* why) {
  std::string error;
  const std::optional<SharedLibrary> library = SharedLibrary::Load(file, &error);
  if (!library) {
    *why = std::string("PostgreSQL:s klientbibliotek ") + file + " kan inte läsas in: " + error +
           "; " + kLibpqRemedy;
    return false;
  }
  // Only the first missing function is named in `why`; the others are still looked up, so a false
  // return can leave `functions` partly filled.
  bool whole = true;
#define PELMORA_LIBPQ_LOOKUP(name)                                                       \
  functions.name = reinterpret_cast<decltype(&::name)>(library->Symbol(#name));          \
  if (functions.name == nullptr && whole) {                                              \
    whole = false;                                                                       \
    *why = std::string("PostgreSQL:s klientbibliotek ") + file + " saknar " #name "; " + \
           kNewerLibpqRemedy;                                                            \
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
  // A failure is kept as well: later calls give the same reason without trying again until the
  // program restarts.
  static const Loaded loaded = [] {
    Loaded result;
    result.ok = LoadLibpq(kLibpqFile, result.functions, &result.why);
    return result;
  }();
  if (!loaded.ok && why != nullptr) *why = loaded.why;
  return loaded.ok ? &loaded.functions : nullptr;
}

}  // namespace pelmora::server
