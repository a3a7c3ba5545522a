#include "session/lookup_log.h"

#include <poll.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quiet_call.h"

#include "device_turn.h"
#include "fax_page.h"
#include "history/sqlite_history.h"
#include "modem_pty.h"
#include "platform/errors.h"
#include "read_as_sent.h"
#include "scoped_env.h"
#include "session/session.h"
#include "temp_folder.h"

namespace pelmora {
namespace {

using test_support::DeviceTurn;
using test_support::ModemPty;
using test_support::QuietControls;
using test_support::RecordedBoxes;
using test_support::ScopedEnv;
using test_support::TempFolder;
using test_support::WriteBytes;

// Waits until the reading is done; false when it is not within a generous limit.
bool WaitDone(const PageReading& reading) {
  pollfd ready{reading.DoneFd(), POLLIN, 0};
  return ::poll(&ready, 1, 60000) == 1 && reading.Done();
}

// A session on a settings file of the test's own, its data folder in the test's folder too.
class LookupLogSessionTest : public testing::Test {
 protected:
  static std::string MadeFolder(const std::string& path) {
    std::filesystem::create_directories(path);
    return path;
  }

  // COM1 leads to `device`; the call hangs up by itself after `hang_up_after` seconds.
  void Configure(const std::string& device, int hang_up_after) {
    WriteBytes(ini_, "[Config]\r\nFaxNr=08123456\r\nAutoHangUp=1\r\nAutoHangUpSek=" +
                         std::to_string(hang_up_after) + "\r\n[Ports]\r\nCOM1=" + device + "\r\n");
    session_.LoadSettings();
  }

  // The modem's answers handed to the call until it stops watching the port.
  void NotifyUntilUnwatched(CallControl& call) {
    for (int i = 0; i < 100 && controls_.watched >= 0; ++i) {
      pollfd ready{controls_.watched, POLLIN, 0};
      if (::poll(&ready, 1, 10000) != 1) break;
      call.PortReadable();
    }
  }

  TempFolder folder_;
  std::string data_ = folder_.File("data");
  ScopedEnv data_home_{"XDG_DATA_HOME", data_.c_str()};
  std::string ini_ = folder_.File("pelmora.ini");
  std::string lock_ = MadeFolder(folder_.File("lock"));
  Session session_{ini_, lock_};
  QuietControls controls_;
  RecordedBoxes boxes_;
};

enum class Ending { kButton, kTimer, kReply, kFailedDial, kWindowGoes };

struct CallEndingCase {
  const char* name;
  Ending ending;
  const char* reply;    // the modem's, for kReply
  const char* outcome;  // Windows-1252; empty: the box the failed dial shows
  bool box;             // the outcome is the box the user saw (or, for a failed dial, its start)
  const char* failing = "/dev/full";  // for kFailedDial: the device COM1 leads to
};

TEST_F(LookupLogSessionTest, EachCallIsWrittenDownWithHowItEndedInTheWordsTheUserSaw) {
  const CallEndingCase cases[] = {
      {"L\xE4gg P\xE5 pressed", Ending::kButton, "", "L\xE4gg P\xE5", false},
      {"the timer ran out", Ending::kTimer, "", "Tiden gick ut", false},
      {"the modem hung up", Ending::kReply, "NO CARRIER", "Modemet lade p\xE5. (NO CARRIER)",
       false},
      {"busy", Ending::kReply, "BUSY", "Upptaget. (BUSY)", true},
      {"no answer as a number", Ending::kReply, "8", "Inget svar. (NO ANSWER)", true},
      {"no dial tone", Ending::kReply, "NO DIALTONE", "Ingen kopplingston. (NO DIALTONE)", true},
      {"the dial line cannot be written", Ending::kFailedDial, "", "", true},
      // The box names the port and the device, and says what to do; the history keeps the short
      // words.
      {"the port leads to no device", Ending::kFailedDial, "", "File not found.", true,
       "/dev/ttyPelmoraNone"},
      {"the window goes during the call", Ending::kWindowGoes, "",
       "Avbrutet n\xE4r programmet st\xE4ngdes", false},
  };
  session_.Keys().Convert("ABC123");
  std::size_t lookups = 0;
  for (const CallEndingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ModemPty modem;
    modem.CloseSlave();
    // A device that takes no bytes: the dial line cannot be written.
    std::optional<DeviceTurn> turn;
    if (c.ending == Ending::kFailedDial && std::string(c.failing) == "/dev/full") {
      turn.emplace("/dev/full");
    }
    Configure(c.ending == Ending::kFailedDial ? c.failing : modem.SlavePath(), 2);
    boxes_.shown.clear();
    CallControl& call = session_.AttachCall(controls_, boxes_);
    std::string failure;
    try {
      call.ButtonPress();
    } catch (const std::exception& error) {
      failure = ErrorBoxText(error.what());
    }
    ASSERT_EQ(c.ending == Ending::kFailedDial, !failure.empty()) << failure;
    if (failure.empty()) {
      ASSERT_EQ("ATDT", modem.Receive(4));
    }
    switch (c.ending) {
      case Ending::kButton:
        call.ButtonPress();
        break;
      case Ending::kTimer:
        call.Tick();
        call.Tick();
        break;
      case Ending::kReply:
        modem.Say(std::string(c.reply) + "\r\n");
        NotifyUntilUnwatched(call);
        break;
      case Ending::kFailedDial:
        break;
      case Ending::kWindowGoes:
        session_.DetachCall(controls_);
        break;
    }
    if (c.ending != Ending::kWindowGoes) {
      EXPECT_FALSE(call.Calling());
    }
    EXPECT_FALSE(session_.Line().Holder().has_value());

    const std::vector<HistoryLookup> listed = session_.History().List(0, 100);
    ASSERT_EQ(++lookups, listed.size());
    const HistoryLookup& lookup = listed.front();
    EXPECT_EQ("ABC123", lookup.registration);
    EXPECT_EQ("212223123", lookup.code);
    const std::string outcome = *c.outcome ? c.outcome : failure;
    EXPECT_EQ(outcome, lookup.outcome);
    if (c.box) {
      // The box the call showed; the failed dial's is shown by the window, from the error.
      if (c.ending != Ending::kFailedDial) {
        EXPECT_EQ(std::vector<std::string>{outcome}, boxes_.shown);
      } else {
        EXPECT_TRUE(failure.starts_with(outcome)) << failure;
      }
    } else {
      EXPECT_TRUE(boxes_.shown.empty());
    }
  }
  // Without a server the history is the file in the data folder.
  const auto* file = dynamic_cast<SqliteHistory*>(&session_.History());
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(folder_.File("data/pelmora/history.sqlite"), file->Path());
}

// A history that cannot save: the data folder cannot be made, as a file stands where it should
// be. The calls go out and end as ever, and the user is told once.
TEST_F(LookupLogSessionTest, AHistoryThatCannotSaveLeavesTheCallsAloneAndIsToldOnce) {
  const std::string data = MadeFolder(folder_.File("blocked"));
  WriteBytes(data + "/pelmora", "not a folder");
  LookupLog log(data + "/pelmora/history.sqlite");
  Keypad keypad;
  keypad.BuildTable();
  keypad.Convert("ABC123");
  CallControl call(controls_, boxes_, session_.Settings(), keypad, ini_, session_.Line());
  call.SetRecord(&log);
  log.TellThrough(&boxes_);

  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("call " + std::to_string(n));
    ModemPty modem;
    modem.CloseSlave();
    Configure(modem.SlavePath(), 30);
    call.ButtonPress();
    EXPECT_EQ("ATDT", modem.Receive(4));
    EXPECT_TRUE(call.Calling());
    EXPECT_EQ(n == 1 ? 0u : 1u, boxes_.shown.size()) << "nothing comes up during the call";
    call.ButtonPress();
    EXPECT_FALSE(call.Calling());
    EXPECT_TRUE(modem.HungUp());
    ASSERT_EQ(1u, boxes_.shown.size());
    EXPECT_TRUE(boxes_.shown[0].starts_with("Historiken kunde inte sparas")) << boxes_.shown[0];
  }

  // A page is still read, with no history to keep it in.
  const std::string page = folder_.File("page.pbm");
  WriteBytes(page, faxsim::Pbm(faxsim::AnswerPage("ABC123")));
  const PageReading& reading = log.PageArrived(page);
  ASSERT_TRUE(WaitDone(reading));
  EXPECT_TRUE(test_support::ReadsAsSent(faxsim::AnswerText("ABC123"), log.PageRead(reading)));
  log.TellNotices();
  EXPECT_EQ(1u, boxes_.shown.size());
}

// The log on a store of its own, at a time the test sets.
class LookupLogTest : public testing::Test {
 protected:
  static constexpr std::int64_t kCallTime = 1'800'000'000;

  // A page file that is no picture: read at once, with nothing found on it.
  std::string PageFile(const std::string& name) {
    const std::string path = folder_.File(name);
    WriteBytes(path, "not a page");
    return path;
  }

  // The page arrives now and its reading is handed back once done.
  static PageText Arrives(LookupLog& log, const std::string& path) {
    const PageReading& reading = log.PageArrived(path);
    EXPECT_TRUE(WaitDone(reading));
    return log.PageRead(reading);
  }
  PageText Arrives(const std::string& path) { return Arrives(log_, path); }

  // The files of the lookup's pages, each page read with no text found.
  static std::vector<std::string> PageFiles(LookupLog& log, LookupId lookup) {
    std::vector<std::string> files;
    const HistoryLookup got = log.Store().Get(lookup).value();
    for (const HistoryPage& page : got.pages) {
      EXPECT_EQ(std::optional<std::string>(""), page.text) << page.file;
      files.push_back(page.file);
    }
    return files;
  }

  LookupLog::Clock Clock() {
    return [this] { return now_; };
  }

  TempFolder folder_;
  std::int64_t now_ = kCallTime;
  LookupLog log_{folder_.File("history.sqlite"), Clock()};
};

struct AnswerCase {
  const char* name;
  bool called;
  std::int64_t after;    // seconds from the call to the fax
  bool answered_before;  // a fax has answered the call already
  bool answers_the_call;
};

TEST_F(LookupLogTest, TheReceptionsPagesGoWithTheCallTheyAnswerOrWithALookupOfTheirOwn) {
  const AnswerCase cases[] = {
      {"the answer to the call just made", true, 90, false, true},
      {"the last moment an answer is awaited", true, kAnswerWithin, false, true},
      {"a fax long after the call", true, kAnswerWithin + 1, false, false},
      {"a second fax after the answer", true, 300, true, false},
      {"a fax with no call before it", false, 0, false, false},
  };
  int n = 0;
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    LookupLog log(folder_.File("history" + std::to_string(++n) + ".sqlite"), Clock());
    now_ = kCallTime;
    std::optional<LookupId> call;
    if (c.called) {
      log.CallDialled("ABC123", "212223123");
      log.CallEnded("L\xE4gg P\xE5");
      call = log.Store().List(0, 1).front().id;
    }
    if (c.answered_before) {
      log.ReceptionStarted();
      Arrives(log, PageFile("earlier.001"));
    }
    now_ += c.after;
    log.ReceptionStarted();
    const std::string first = PageFile(std::string(c.name) + ".001");
    const std::string second = PageFile(std::string(c.name) + ".002");
    EXPECT_EQ(std::string(kPageUnreadable), Arrives(log, first).note);
    Arrives(log, second);

    const std::optional<LookupId> answer = log.AnswerLookup();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(std::vector<std::string>({first, second}), PageFiles(log, *answer));
    const HistoryLookup lookup = log.Store().Get(*answer).value();
    if (c.answers_the_call) {
      EXPECT_EQ(call, answer);
    } else {
      EXPECT_NE(call, answer);
      EXPECT_EQ("", lookup.registration);
      EXPECT_EQ("", lookup.code);
      EXPECT_EQ(kOutcomeFaxWithoutCall, lookup.outcome);
      EXPECT_EQ(now_, lookup.time);
      if (call && !c.answered_before) {
        EXPECT_TRUE(PageFiles(log, *call).empty());
      }
    }
  }
}

// The registry's page read into text: the text is saved with the page, matches what was sent and
// is found by a word on it.
TEST_F(LookupLogTest, ThePagesTextIsSavedAndFound) {
  log_.CallDialled("ABC123", "212223123");
  log_.CallEnded("L\xE4gg P\xE5");
  log_.ReceptionStarted();
  const std::string path = folder_.File("ABC123.001");
  WriteBytes(path, faxsim::Pbm(faxsim::AnswerPage("ABC123")));
  const PageText read = Arrives(path);
  const std::string sent = faxsim::AnswerText("ABC123");
  EXPECT_TRUE(test_support::ReadsAsSent(sent, read));

  const HistoryLookup lookup = log_.Store().Get(log_.AnswerLookup().value()).value();
  ASSERT_EQ(1u, lookup.pages.size());
  EXPECT_EQ(read.text, lookup.pages[0].text);
  // A long word of the page, as the user would type it.
  std::string word;
  for (const std::string& candidate : faxsim::AnswerLines("ABC123")) {
    const std::string last = candidate.substr(candidate.rfind(' ') + 1);
    if (last.size() > word.size() && read.text.find(last) != std::string::npos) word = last;
  }
  ASSERT_GE(word.size(), 4u);
  const std::vector<HistoryLookup> found = log_.Store().Search(word, 0, 10);
  ASSERT_EQ(1u, found.size()) << word;
  EXPECT_EQ("ABC123", found[0].registration);
}

// A reading the window never handed back is saved when the log goes, if it was done by then.
TEST_F(LookupLogTest, AReadingDoneButNotHandedBackIsSavedAtTheEnd) {
  const std::string history = folder_.File("own.sqlite");
  std::optional<LookupId> answer;
  {
    LookupLog log(history);
    log.ReceptionStarted();
    const PageReading& reading = log.PageArrived(PageFile("left.001"));
    ASSERT_TRUE(WaitDone(reading));
    answer = log.AnswerLookup();
  }
  SqliteHistory store(history);
  const HistoryLookup lookup = store.Get(answer.value()).value();
  ASSERT_EQ(1u, lookup.pages.size());
  EXPECT_EQ(std::optional<std::string>(""), lookup.pages[0].text);
}

}  // namespace
}  // namespace pelmora
