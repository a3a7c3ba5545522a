#include "history/server/shared_history.h"

#include <utility>

#include "history/history_notices.h"

namespace pelmora {
namespace {

using Rows = SqliteHistory::Rows;

constexpr int kSendBatch = 16;  // lookups read from the file at a time to be sent

// This desk's file gives its ids below 0, so that they never meet the server's.
HistoryLookup Mine(HistoryLookup lookup) {
  lookup.id = -lookup.id;
  for (HistoryPage& page : lookup.pages) page.id = -page.id;
  return lookup;
}

std::optional<HistoryLookup> Mine(std::optional<HistoryLookup> lookup) {
  if (!lookup) return lookup;
  return Mine(std::move(*lookup));
}

std::vector<HistoryLookup> Mine(std::vector<HistoryLookup> lookups) {
  for (HistoryLookup& lookup : lookups) lookup = Mine(std::move(lookup));
  return lookups;
}

// The server's part of a history whose every lookup this desk's file keeps too.
PgHistory::Place KeptHere(PgHistory::Place place) {
  place.kept_here = true;
  return place;
}

std::int64_t SystemTime() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void Append(std::vector<HistoryLookup>& to, std::vector<HistoryLookup> more) {
  for (HistoryLookup& lookup : more) to.push_back(std::move(lookup));
}

}  // namespace

SharedHistory::SharedHistory(std::string local_path, PgHistory::Place place, Notice notice,
                             std::chrono::seconds retry_after)
    : notice_(std::move(notice)),
      local_(std::move(local_path), notice_),
      server_(KeptHere(std::move(place)),
              [this](std::string_view message) {
                if (!notice_) return;
                if (!server_.Reachable() && !server_.Refused()) {
                  // Once, until the server has answered in between: the lookups go on regardless.
                  if (told_offline_) return;
                  told_offline_ = true;
                  notice_(std::string(message) +
                          " Uppslagen sparas p\xE5 den h\xE4r datorn och delas n\xE4r servern "
                          "svarar igen.");
                  return;
                }
                if (message == last_told_) return;
                last_told_ = message;
                notice_(message);
              }),
      retry_after_(retry_after) {
  local_.ShareWith([this] { return server_.NewKey(); });
  server_history_ = local_.ServerHistory();
  reached_ = local_.Reached();
}

SharedHistory::~SharedHistory() = default;

bool SharedHistory::MayTry() const {
  return !offline_since_ || std::chrono::steady_clock::now() - *offline_since_ >= retry_after_;
}

bool SharedHistory::Answered() {
  if (server_.Usable()) {
    if (server_.HistoryName() != server_history_ && local_.ShareInto(server_.HistoryName())) {
      server_history_ = server_.HistoryName();
    }
    reached_ = SystemTime();
    if (offline_since_) {
      // Back: what was kept here meanwhile goes now, not only at the next write.
      told_offline_ = false;
      offline_since_.reset();
      if (!sharing_) Share();
    }
    KeepCopy();
    return true;
  }
  offline_since_ = std::chrono::steady_clock::now();
  return false;
}

void SharedHistory::Share() {
  if (sharing_ || !MayTry()) return;
  sharing_ = true;
  SendUnsent();
  sharing_ = false;
}

void SharedHistory::SendUnsent() {
  // Which history the server holds is known once it is reached, and decides what is sent: all of
  // this desk's lookups when it is another than the ids kept here are of.
  if (!server_.Usable()) {
    server_.Reach();
    if (!Answered()) return;
  }
  if (!earlier_keyed_) earlier_keyed_ = local_.KeyEarlierLookups();
  for (;;) {
    const std::vector<SqliteHistory::Unsent> unsent = local_.Unshared(kSendBatch);
    bool sent = false;
    for (const SqliteHistory::Unsent& one : unsent) {
      const std::optional<LookupId> id = server_.Share(one.lookup);
      // Sent again next time: the server knows it by its key, should it have it after all.
      if (!Answered()) return;
      // One the server refuses (told once) stays for the next time; the others still go.
      if (!id) continue;
      if (!local_.MarkShared(one.id, *id)) return;
      sent = true;
    }
    if (!sent || static_cast<int>(unsent.size()) < kSendBatch) return;
  }
}

std::optional<LookupId> SharedHistory::Local(LookupId lookup) {
  if (lookup < 0) return -lookup;
  return local_.LocalId(lookup);
}

std::optional<LookupId> SharedHistory::AddLookup(std::int64_t time, std::string_view registration,
                                                 std::string_view code) {
  const std::optional<LookupId> id = local_.AddLookup(time, registration, code);
  if (!id) return id;
  Share();
  return -*id;
}

bool SharedHistory::SetOutcome(LookupId lookup, std::string_view outcome) {
  if (const std::optional<LookupId> mine = Local(lookup)) {
    const bool saved = local_.SetOutcome(*mine, outcome);
    Share();
    return saved;
  }
  if (!MayTry()) return false;
  const bool saved = server_.SetOutcome(lookup, outcome);
  Answered();
  return saved;
}

std::optional<PageId> SharedHistory::AddPage(LookupId lookup, std::string_view file) {
  if (const std::optional<LookupId> mine = Local(lookup)) {
    const std::optional<PageId> page = local_.AddPage(*mine, file);
    Share();
    if (!page) return page;
    return -*page;
  }
  if (!MayTry()) return std::nullopt;
  const std::optional<PageId> page = server_.AddPage(lookup, file);
  Answered();
  return page;
}

bool SharedHistory::SetPageText(PageId page, std::string_view text) {
  if (page < 0) {
    const bool saved = local_.SetPageText(-page, text);
    Share();
    return saved;
  }
  if (!MayTry()) return false;
  const bool saved = server_.SetPageText(page, text);
  Answered();
  return saved;
}

std::vector<HistoryLookup> SharedHistory::Merged(
    LookupId before, int limit,
    const std::function<std::vector<HistoryLookup>(LookupId, int, Rows)>& local,
    const std::function<std::vector<HistoryLookup>(LookupId, int)>& server) {
  // What waited here goes first whenever the server may be tried, not only at the next write.
  Share();
  const LookupId position = before;
  if (MayTry()) {
    // This desk's lookups not yet sent come first, then the server's from its newest.
    std::vector<HistoryLookup> merged;
    if (before <= 0) {
      merged = Mine(local(-before, limit, Rows::kNotOnServer));
      if (static_cast<int>(merged.size()) >= limit) return merged;
      before = 0;
    }
    std::vector<HistoryLookup> more = server(before, limit - static_cast<int>(merged.size()));
    if (Answered()) {
      Append(merged, std::move(more));
      return merged;
    }
  }
  // A page of the server's list goes on with nothing while the server cannot be reached; one of
  // this desk's goes on from where it was, not from the newest again.
  if (position > 0) return {};
  return Mine(local(-position, limit, Rows::kAll));
}

std::vector<HistoryLookup> SharedHistory::List(LookupId before, int limit) {
  return Merged(
      before, limit,
      [&](LookupId from, int most, Rows rows) { return local_.List(from, most, rows); },
      [&](LookupId from, int most) { return server_.List(from, most); });
}

std::vector<HistoryLookup> SharedHistory::Search(std::string_view words, LookupId before,
                                                 int limit) {
  return Merged(
      before, limit,
      [&](LookupId from, int most, Rows rows) { return local_.Search(words, from, most, rows); },
      [&](LookupId from, int most) { return server_.Search(words, from, most); });
}

std::optional<HistoryLookup> SharedHistory::LastLookup(std::string_view registration) {
  Share();
  if (MayTry()) {
    if (std::optional<HistoryLookup> unsent = local_.LastLookup(registration, Rows::kNotOnServer)) {
      return Mine(std::move(unsent));
    }
    std::optional<HistoryLookup> found = server_.LastLookup(registration);
    if (Answered()) {
      Copy(found);
      return found;
    }
  }
  // This desk's own lookup or the copy's of the firm's, whichever is newer (the same lookup is
  // this desk's own: it opens here), with how old the copy is.
  std::optional<HistoryLookup> own = Mine(local_.LastLookup(registration, Rows::kAll));
  std::optional<HistoryLookup> firm = local_.FirmLastLookup(registration);
  std::optional<HistoryLookup> newest = firm && (!own || firm->time > own->time) ? firm : own;
  if (newest) newest->known_as_of = reached_.value_or(0);
  return newest;
}

std::vector<HistoryLookup> SharedHistory::OldestFirst(LookupId after, int limit) {
  Share();
  const LookupId position = after;
  if (MayTry()) {
    // The server's from its oldest, then this desk's lookups not yet sent.
    std::vector<HistoryLookup> batch;
    bool answered = true;
    if (after >= 0) {
      batch = server_.OldestFirst(after, limit);
      answered = Answered();
      after = 0;
    }
    if (answered) {
      if (static_cast<int>(batch.size()) < limit) {
        Append(batch, Mine(local_.OldestFirst(-after, limit - static_cast<int>(batch.size()),
                                              Rows::kNotOnServer)));
      }
      return batch;
    }
  }
  // The server gone in the middle: the rest is not this desk's whole history again from its oldest.
  if (position > 0) return {};
  return Mine(local_.OldestFirst(-position, limit, Rows::kAll));
}

std::optional<HistoryLookup> SharedHistory::Get(LookupId lookup) {
  if (lookup < 0) {
    // Opening one of this desk's own is a call like any other: what waited here goes first.
    Share();
    return Mine(local_.Get(-lookup));
  }
  if (MayTry()) {
    std::optional<HistoryLookup> found = server_.Get(lookup);
    if (Answered()) {
      Copy(found);
      // This desk's own pages keep the ids it gave them, so that a text saved through one goes
      // into its file first: saved on the server alone, it would be lost when the lookup is sent
      // again.
      const std::optional<LookupId> mine = found ? local_.LocalId(lookup) : std::nullopt;
      if (const std::optional<HistoryLookup> own = mine ? local_.Get(*mine) : std::nullopt) {
        for (HistoryPage& page : found->pages) {
          for (const HistoryPage& kept : own->pages) {
            if (kept.number == page.number) page.id = -kept.id;
          }
        }
      }
      return found;
    }
  }
  // One of this desk's own, sent before the server went away.
  if (const std::optional<LookupId> mine = local_.LocalId(lookup)) return Mine(local_.Get(*mine));
  return std::nullopt;
}

bool SharedHistory::Delete(LookupId lookup) {
  const std::optional<LookupId> mine = Local(lookup);
  const std::optional<LookupId> shared = lookup > 0 ? lookup : local_.ServerId(-lookup);
  bool deleted = false;
  if (shared) {
    // A lookup on the server goes from there first, or stays everywhere.
    bool answered = false;
    if (MayTry()) {
      deleted = server_.Delete(*shared);
      answered = Answered();
    }
    if (!answered) {
      if (notice_) {
        notice_("Uppslaget kan inte tas bort medan den gemensamma historiken inte kan n\xE5s.");
      }
      return false;
    }
    // Refused there (the store has told why), not gone already: it stays here too, as it stays
    // in every desk's list.
    if (!deleted && server_.Get(*shared)) return false;
    local_.ForgetFirmLookups({*shared});
  }
  if (mine) deleted = local_.Delete(*mine) || deleted;
  return deleted;
}

std::string SharedHistory::ServerTrouble() {
  if (server_.Refused()) return PasswordInSettingNotice();
  Share();
  if (server_.Usable()) return "";
  if (!server_.LoginRefusal().empty()) return server_.LoginRefusal();
  if (server_.Newer()) return NewerHistoryNotice("p\xE5 " + server_.Where(), true);
  return UnreachedNotice(reached_, SystemTime());
}

}  // namespace pelmora
