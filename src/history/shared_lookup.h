#pragma once
// A lookup as a desk sends it to the shared history: whole, under the key the desk gave it, so
// that sending it again changes nothing but what changed. Windows-1252, as everywhere in the core.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"

namespace pelmora {

// A lookup of the firm's as a desk keeps a copy of it: as the server has it, its id the server's,
// `desk` empty for this desk's own; with its pages' text joined when known.
struct FirmLookup {
  HistoryLookup lookup;
  std::optional<std::string> text;
};

struct SharedLookup {
  struct Page {
    int number = 0;
    std::string file;
    std::optional<std::string> text;
    bool with_image = false;  // sends the file's content too
  };
  std::string key;  // unique to the lookup across every desk
  std::int64_t time = 0;
  std::string registration;
  std::string code;
  std::string outcome;
  std::vector<Page> pages;
};

}  // namespace pelmora
