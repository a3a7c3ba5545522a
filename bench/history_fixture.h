#pragma once
// A history of 100,000 lookups for the benchmarks, made through the store itself: registry answers
// of a dozen lines each, from a vocabulary of makes, colours, names and towns, about one in ten
// with a second page. Making it takes minutes, so it is kept in the bench build folder and made
// again only when that file is missing (remove it after changing the store's layout). It is made
// in memory (/dev/shm) where there is one, since a disk's sync at every commit only slows the
// making.

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "history/sqlite_history.h"

namespace pelmora::bench {

constexpr int kHistoryLookups = 100'000;
// In the history once, near its oldest end.
constexpr const char* kRareRegistration = "QQZ017";

class HistoryFixture {
 public:
  explicit HistoryFixture(const std::string& kept) : path_(kept) {
    if (std::filesystem::exists(kept)) return;
    std::fprintf(stderr, "Making a history of %d lookups in %s, once...\n", kHistoryLookups,
                 kept.c_str());
    const std::filesystem::path base = ::access("/dev/shm", W_OK) == 0
                                           ? std::filesystem::path("/dev/shm")
                                           : std::filesystem::temp_directory_path();
    std::string pattern = (base / "pelmora-bench-history-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    const std::filesystem::path folder = pattern;
    const std::string made = (folder / "history.sqlite").string();
    Fill(made);
    std::filesystem::copy_file(made, kept + ".part",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(kept + ".part", kept);
    std::filesystem::remove_all(folder);
  }
  HistoryFixture(const HistoryFixture&) = delete;
  HistoryFixture& operator=(const HistoryFixture&) = delete;

  const std::string& Path() const { return path_; }

 private:
  static void Fill(const std::string& path) {
    static const char* const kMakes[] = {"Volvo",   "Saab",    "Volkswagen", "Toyota", "Ford",
                                         "Audi",    "BMW",     "Opel",       "Kia",    "Skoda",
                                         "Peugeot", "Renault", "Nissan",     "Mazda",  "Honda"};
    static const char* const kColours[] = {"Svart",
                                           "Vit",
                                           "Gr\xE5",
                                           "Bl\xE5",
                                           "R\xF6"
                                           "d",
                                           "Silver",
                                           "Gr\xF6n",
                                           "Gul",
                                           "Brun",
                                           "Orange"};
    static const char* const kFirst[] = {"Anna", "Erik", "Maria", "Lars", "Karin",  "Johan",
                                         "Eva",  "Per",  "Sara",  "Nils", "\xC5sa", "\xD6rjan"};
    static const char* const kLast[] = {"Andersson",
                                        "Johansson",
                                        "Karlsson",
                                        "Nilsson",
                                        "Eriksson",
                                        "Larsson",
                                        "Olsson",
                                        "Persson",
                                        "Svensson",
                                        "Lindqvist",
                                        "\xD6"
                                        "berg",
                                        "\xC5kesson"};
    static const char* const kTowns[] = {
        "Stockholm",    "G\xF6teborg", "Malm\xF6", "Uppsala", "V\xE4ster\xE5s", "\xD6rebro",
        "Link\xF6ping", "Ume\xE5",     "Lule\xE5", "Kiruna",  "Visby",          "Sundsvall"};
    std::mt19937 random(17);
    const auto pick = [&](const auto& words) {
      return std::string(words[random() % std::size(words)]);
    };
    SqliteHistory store(path);
    for (int n = 0; n < kHistoryLookups; ++n) {
      std::string registration;
      for (int i = 0; i < 3; ++i) registration += static_cast<char>('A' + random() % 26);
      for (int i = 0; i < 3; ++i) registration += static_cast<char>('0' + random() % 10);
      if (n == 10) registration = kRareRegistration;
      const std::optional<LookupId> id =
          store.AddLookup(1'700'000'000 + std::int64_t{n} * 600, registration, "0");
      if (!id) throw std::runtime_error("the history could not be made");
      store.SetOutcome(*id, "Samtalet \xE4r avslutat");
      const std::string text =
          "Registreringsnummer: " + registration + "\nM\xE4rke: " + pick(kMakes) +
          "\nModell: " + std::to_string(random() % 900 + 100) +
          "\n\xC5rsmodell: " + std::to_string(1995 + random() % 30) +
          "\nF\xE4rg: " + pick(kColours) +
          "\nFordonsslag: Personbil\nStatus: I trafik\nBesiktigad: 2026-0" +
          std::to_string(1 + random() % 9) + "-1" + std::to_string(random() % 10) +
          "\n\xC4gare: " + pick(kFirst) + " " + pick(kLast) + "\nOrt: " + pick(kTowns) + "\n";
      store.SetPageText(*store.AddPage(*id, "sida1.tif"), text);
      if (n % 10 == 0) {
        store.SetPageText(*store.AddPage(*id, "sida2.tif"),
                          "Tidigare \xE4gare: " + pick(kFirst) + " " + pick(kLast) + "\n");
      }
    }
  }

  std::string path_;
};

// The benchmarks' history, made on first use (PELMORA_BENCH_HISTORY names its file), and a store
// open on it for the whole run.
inline HistoryStore& BenchHistory() {
  static const HistoryFixture fixture(PELMORA_BENCH_HISTORY);
  static SqliteHistory store(fixture.Path());
  return store;
}

}  // namespace pelmora::bench
