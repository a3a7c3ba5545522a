// The shared history's connection to its server, the failures told, and its writes.
// How the shared history is kept:
// - Every value is bound to its statement; nothing typed or received is written into SQL.
// - A write is one transaction; once COMMIT returns the server has it on its disk.
// - A lookup's key is its desk's name and a random part, so that two desks never write into each
//   other's lookups, and a lookup sent twice is one lookup.
// - Page file names are kept as bytes, as the desk's system gave them.
#include "history/server/pg_history.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <system_error>
#include <utility>

#include "history/history_notices.h"
#include "history/history_words.h"
#include "history/server/pg_layout.h"
#include "history/server/pg_transactions.h"
#include "history/server/pq_connection.h"
#include "platform/cp1252.h"

namespace pelmora {

using server::Connection;
using server::Rows;
using server::ServerError;
using server::Value;

namespace {

// Every statement ends within these, and the store tells the failure; only the making of the
// layout itself, once its lock is taken, may take longer.
constexpr const char* kStatementLimits =
    "SET statement_timeout = '10s'; SET lock_timeout = '10s'; "
    "SET idle_in_transaction_session_timeout = '60s'";

// The words of a lookup, as an array of text for array_to_tsvector: each once, quoted. Words hold
// letters and digits alone, so no quote or backslash needs escaping.
std::string WordsArray(std::string_view registration, const std::vector<std::string>& texts) {
  std::set<std::string> words;
  for (std::string& word : LowerWords(RegistrationWords(registration))) words.insert(word);
  for (const std::string& text : texts) {
    for (std::string& word : LowerWords(text)) words.insert(std::move(word));
  }
  std::string array = "{";
  for (const std::string& word : words) {
    if (array.size() > 1) array += ',';
    array += '"' + Cp1252ToUtf8(word) + '"';
  }
  return array + "}";
}

constexpr const char* kSetWords =
    "UPDATE pelmora.lookup SET words = array_to_tsvector($2::text[]) || "
    "  to_tsvector('swedish', array_to_string($2::text[], ' ')) WHERE id = $1";

// The page's image as received, to be sent with it; none when the file cannot be read.
Value Image(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Value();
  return Value::Bytes(std::string(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace

PgHistory::PgHistory(Place place, Notice notice)
    : place_(std::move(place)),
      where_("servern " + Utf8ToCp1252(place_.server)),
      notice_(std::move(notice)) {
  refused_ = server::NamesPassword(place_.server);
}

PgHistory::~PgHistory() = default;

bool PgHistory::Usable() const {
  return connection_ && connection_->Alive() && !newer_;
}

void PgHistory::Tell(const std::string& message) const {
  if (notice_) notice_(message);
}

std::string PgHistory::NewKey() const {
  std::random_device random;
  char part[40];
  std::snprintf(part, sizeof part, "%08x%08x%08x%08x", random(), random(), random(), random());
  return Cp1252ToUtf8(place_.desk) + "/" + part;
}

bool PgHistory::Connect(bool tell) {
  if (refused_ && !refusal_told_) {
    // Told at the first use, not as the store is made: once, as it never changes.
    refusal_told_ = true;
    Tell(PasswordInSettingNotice());
  }
  if (refused_ || newer_) return false;
  if (connection_ && connection_->Alive()) return true;
  connection_.reset();
  try {
    auto connection = std::make_unique<Connection>(place_.server, place_.timeout_seconds);
    // A server that takes the connection and then answers nothing (a lock held elsewhere, even
    // by a desk making the layout, a stuck disk) would hold the window for as long as it pleases.
    connection->Exec(kStatementLimits);
    if (!server::MakeLayout(*connection)) {
      newer_ = true;
      reachable_ = true;
      Tell(NewerHistoryNotice("p\xE5 " + where_, place_.kept_here));
      return false;
    }
    history_name_ = connection->Run("SELECT history FROM pelmora.layout").Text(0, 0);
    connection_ = std::move(connection);
    reachable_ = true;
    login_refusal_.clear();
    return true;
  } catch (const ServerError& error) {
    // A refused login is an answer: the server is there, and it is told as what it is.
    reachable_ = !error.lost || !error.pgpass_line.empty();
    if (!error.pgpass_line.empty()) {
      login_refusal_ =
          LoginRefusedNotice(where_, Utf8ToCp1252(error.words), Utf8ToCp1252(error.pgpass_line));
      Tell(login_refusal_);
      return false;
    }
    login_refusal_.clear();
    // Told as what it stopped: a write is not saved there, a read not read.
    if (tell || error.lost) Failed(error, tell);
    return false;
  }
}

void PgHistory::Failed(const ServerError& error, bool writing) {
  if (error.lost) {
    connection_.reset();
    reachable_ = false;
    Tell("Den gemensamma historiken p\xE5 " + where_ + " kan inte n\xE5s (" +
         Utf8ToCp1252(error.words) + ").");
  } else if (writing) {
    Tell("Historiken kunde inte sparas p\xE5 " + where_ + " (" + Utf8ToCp1252(error.words) + ").");
  } else {
    Tell(NotReadNotice(Utf8ToCp1252(error.words)));
  }
}

void PgHistory::IndexWords(LookupId lookup) {
  Rows rows = connection_->Run(
      "SELECT l.registration, p.text FROM pelmora.lookup l "
      "LEFT JOIN pelmora.page p ON p.lookup = l.id AND p.text IS NOT NULL "
      "WHERE l.id = $1 ORDER BY p.number",
      {Value(lookup)});
  if (rows.Count() == 0) return;
  std::vector<std::string> texts;
  for (int row = 0; row < rows.Count(); ++row) {
    if (!rows.Null(row, 1)) texts.push_back(Utf8ToCp1252(rows.Text(row, 1)));
  }
  connection_->Run(kSetWords,
                   {Value(lookup), Value(WordsArray(Utf8ToCp1252(rows.Text(0, 0)), texts))});
}

std::optional<LookupId> PgHistory::AddLookup(std::int64_t time, std::string_view registration,
                                             std::string_view code) {
  SharedLookup lookup;
  lookup.key = NewKey();
  lookup.time = time;
  lookup.registration = registration;
  lookup.code = code;
  return Share(lookup);
}

std::optional<LookupId> PgHistory::Share(const SharedLookup& lookup) {
  return Writing(std::optional<LookupId>(), [&](Connection& db) -> std::optional<LookupId> {
    std::vector<std::string> texts;
    for (const SharedLookup::Page& page : lookup.pages) {
      if (page.text) texts.push_back(*page.text);
    }
    Rows added = db.Run(
        "INSERT INTO pelmora.lookup (share_key, desk, time, registration, code, outcome, words) "
        "VALUES ($1, $2, $3, $4, $5, $6, array_to_tsvector($7::text[]) || "
        "  to_tsvector('swedish', array_to_string($7::text[], ' '))) "
        "ON CONFLICT (share_key) DO UPDATE SET outcome = excluded.outcome, words = excluded.words "
        "RETURNING id",
        {Value(lookup.key), Value(Cp1252ToUtf8(place_.desk)), Value(lookup.time),
         Value(Cp1252ToUtf8(lookup.registration)), Value(Cp1252ToUtf8(lookup.code)),
         Value(Cp1252ToUtf8(lookup.outcome)), Value(WordsArray(lookup.registration, texts))});
    const LookupId id = added.Int(0, 0);
    for (const SharedLookup::Page& page : lookup.pages) {
      // An image once sent stays: a page file removed since is no reason to lose it.
      db.Run(
          "INSERT INTO pelmora.page (lookup, number, file, text, image) "
          "VALUES ($1, $2, $3, $4, $5) ON CONFLICT (lookup, number) DO UPDATE SET "
          "  text = excluded.text, image = coalesce(excluded.image, pelmora.page.image)",
          {Value(id), Value(std::int64_t{page.number}), Value::Bytes(page.file),
           page.text ? Value(Cp1252ToUtf8(*page.text)) : Value(),
           page.with_image ? Image(page.file) : Value()});
    }
    return id;
  });
}

bool PgHistory::SetOutcome(LookupId lookup, std::string_view outcome) {
  return Writing(false, [&](Connection& db) {
    return db.Run("UPDATE pelmora.lookup SET outcome = $2 WHERE id = $1 RETURNING id",
                  {Value(lookup), Value(Cp1252ToUtf8(outcome))})
               .Count() > 0;
  });
}

std::optional<PageId> PgHistory::AddPage(LookupId lookup, std::string_view file) {
  return Writing(std::optional<PageId>(), [&](Connection& db) -> std::optional<PageId> {
    // The lookup may have been deleted while its answer came in.
    Rows added = db.Run(
        "INSERT INTO pelmora.page (lookup, number, file, image) "
        "SELECT id, (SELECT coalesce(max(number), 0) + 1 FROM pelmora.page WHERE lookup = $1), "
        "  $2, $3 FROM pelmora.lookup WHERE id = $1 RETURNING id",
        {Value(lookup), Value::Bytes(std::string(file)), Image(std::string(file))});
    if (added.Count() == 0) return std::nullopt;
    return added.Int(0, 0);
  });
}

bool PgHistory::SetPageText(PageId page, std::string_view text) {
  return Writing(false, [&](Connection& db) {
    Rows updated = db.Run("UPDATE pelmora.page SET text = $2 WHERE id = $1 RETURNING lookup",
                          {Value(page), Value(Cp1252ToUtf8(text))});
    if (updated.Count() == 0) return false;
    IndexWords(updated.Int(0, 0));
    return true;
  });
}

bool PgHistory::Delete(LookupId lookup) {
  using Files = std::optional<std::vector<std::string>>;
  const Files files = Writing(Files(), [&](Connection& db) -> Files {
    Rows pages = db.Run(
        "SELECT p.id, p.file, l.desk FROM pelmora.page p JOIN pelmora.lookup l ON l.id = p.lookup "
        "WHERE p.lookup = $1",
        {Value(lookup)});
    if (db.Run("DELETE FROM pelmora.lookup WHERE id = $1 RETURNING id", {Value(lookup)}).Count() ==
        0) {
      return std::nullopt;
    }
    std::vector<std::string> found;
    for (int row = 0; row < pages.Count(); ++row) {
      const std::string file = pages.Bytes(row, 1);
      if (Utf8ToCp1252(pages.Text(row, 2)) == place_.desk) found.push_back(file);
      const std::filesystem::path copy = CopyOf(pages.Int(row, 0), file);
      std::error_code unknown;
      if (std::filesystem::exists(copy, unknown)) found.push_back(copy.string());
    }
    return found;
  });
  if (!files) return false;
  RemovePageFiles(*files, notice_);
  return true;
}

}  // namespace pelmora
