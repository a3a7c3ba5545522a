#pragma once
// The history kept on the firm's PostgreSQL server, shared by its desks: every desk's lookups with
// the desk that made each, their outcomes, page texts and the page images themselves.
//
// Beyond the contract of HistoryStore:
// - Reached with libpq from `server` ([History] Server: a connection string or a postgresql://
//   address). A password is never taken from there: libpq's own ~/.pgpass or PGPASSFILE gives it.
// - The layout is made and upgraded by the program, a version at a time (pelmora.layout); a server
//   whose layout is newer is left untouched and nothing is saved there.
// - A page of another desk is opened from a copy of its image in `page_copies`, made by Get.
// - A server that cannot be reached is told through the notice function at each failed call;
//   Reachable() says whether the last call reached it.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/shared_lookup.h"

namespace pelmora {

namespace server {
class Connection;
struct ServerError;
}  // namespace server

class PgHistory final : public HistoryStore {
 public:
  using FirmLookups = std::optional<std::vector<FirmLookup>>;
  struct Place {
    std::string server;       // [History] Server
    std::string desk;         // this computer's name, Windows-1252
    std::string page_copies;  // the folder for copies of other desks' pages
    int timeout_seconds = 3;  // for connecting, and for a server that stops answering
    // A desk's own file keeps every lookup as well: a server that takes none is told once, as
    // such, not at each write.
    bool kept_here = false;
  };

  PgHistory(Place place, Notice notice = {});
  ~PgHistory() override;

  // Whether the last call reached the server.
  bool Reachable() const { return reachable_; }
  // Whether the server was reached and holds a layout this program can use.
  bool Usable() const;
  // Connects, when not connected; whether the server can be used now.
  bool Reach() { return Connect(false) && Usable(); }
  // The history's name on the server (pelmora.layout), once it has been reached; ids are its own.
  const std::string& HistoryName() const { return history_name_; }
  // The server as the user is told of it: "servern <the setting>".
  const std::string& Where() const { return where_; }
  // Whether the setting named a password, and the server is not tried.
  bool Refused() const { return refused_; }
  // Whether its layout is a newer program's, and nothing is saved there.
  bool Newer() const { return newer_; }
  // When the server refused the last login for want of the right password: what the user was told,
  // with the remedy; "" otherwise.
  const std::string& LoginRefusal() const { return login_refusal_; }
  // Writes `lookup` (with its pages) or brings it up to date; its id on the server, or nothing when
  // it could not be sent.
  std::optional<LookupId> Share(const SharedLookup& lookup);
  // The key of a lookup of this desk, made up anew.
  std::string NewKey() const;

  // What a desk's copy of the firm's lookups is kept up to date by, each read in one snapshot;
  // none when the server could not be read. At most `limit` lookups after `after`, oldest first;
  FirmLookups FirmLookupsAfter(LookupId after, int limit);
  // those up to `upto` made from `since` on (by their own time), whose outcome and pages may
  // still be coming, newest first, with their text or without it (none);
  FirmLookups FirmLookupsSince(std::int64_t since, LookupId upto, int limit, bool with_text);
  // how many lookups there are up to `upto`, and their ids, oldest first.
  std::optional<std::int64_t> FirmCount(LookupId upto);
  std::optional<std::vector<LookupId>> FirmIds(LookupId upto);

  // HistoryStore
  std::optional<LookupId> AddLookup(std::int64_t time, std::string_view registration,
                                    std::string_view code) override;
  bool SetOutcome(LookupId lookup, std::string_view outcome) override;
  std::optional<PageId> AddPage(LookupId lookup, std::string_view file) override;
  bool SetPageText(PageId page, std::string_view text) override;
  std::vector<HistoryLookup> List(LookupId before, int limit) override;
  std::vector<HistoryLookup> Search(std::string_view words, LookupId before, int limit) override;
  std::optional<HistoryLookup> LastLookup(std::string_view registration) override;
  std::vector<HistoryLookup> OldestFirst(LookupId after, int limit) override;
  std::optional<HistoryLookup> Get(LookupId lookup) override;
  bool Delete(LookupId lookup) override;
  bool Shared() const override { return true; }

 private:
  bool Connect(bool tell);
  void Failed(const server::ServerError& error, bool writing);
  void Tell(const std::string& message) const;
  template <typename Result, typename Work>
  Result InTransaction(const char* begin, bool writing, Result failed, Work&& work);
  template <typename Result, typename Work>
  Result Writing(Result failed, Work&& work);
  template <typename Result, typename Work>
  Result Reading(Result failed, Work&& work);
  void IndexWords(LookupId lookup);
  std::filesystem::path CopyOf(PageId page, const std::string& file) const;
  std::string PageCopy(PageId page, const std::string& file);

  Place place_;
  std::string where_;  // the server as the user is told of it
  Notice notice_;
  std::unique_ptr<server::Connection> connection_;
  bool reachable_ = false;
  bool newer_ = false;    // its layout is a newer version's: left alone
  bool refused_ = false;  // the setting names a password
  bool refusal_told_ = false;
  std::string login_refusal_;
  std::string history_name_;
};

}  // namespace pelmora
