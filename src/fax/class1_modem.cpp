/*
 * Turns the bytes of one channel into result lines and data blocks. Pump is the one place that
 * adds to in_, while TakeLine and TakeBlock take from its front, so each must leave the bytes
 * after its own part untouched. The waiting loops all go through Pump, which is also where a stop
 * or a vanished modem raises.
 */
#include "fax/class1_modem.h"

#include "fax/dle_framing.h"
#include "fax/t30_words.h"

namespace pelmora {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kCancel = '\x18';  // any byte aborts a receive command; this one means nothing else
constexpr milliseconds kAbortLimit{3000};
constexpr milliseconds kSlice{100};

}  // namespace

void Class1Modem::Command(std::string_view command) {
  channel_.Send(std::string(command) + "\r");
}

void Class1Modem::Send(std::string_view bytes) {
  channel_.Send(bytes);
}

Class1Modem::Reply Class1Modem::AwaitReply(milliseconds limit,
                                           const std::function<bool()>& give_way,
                                           std::vector<std::string>* info) {
  const Clock::time_point deadline = Clock::now() + limit;
  // Lines already in are read before the deadline and `give_way` are looked at, so an answer that
  // has come wins over both.
  for (;;) {
    while (std::optional<std::string> line = TakeLine()) {
      if (*line == "OK") return Reply::kOk;
      if (line->starts_with("CONNECT")) return Reply::kConnect;
      if (*line == "ERROR") return Reply::kError;
      if (*line == "NO CARRIER") return Reply::kNoCarrier;
      if (*line == "+FCERROR" || *line == "+F4") return Reply::kFcError;
      if (*line == "BUSY" || *line == "NO ANSWER" || *line == "NO DIALTONE") {
        return Reply::kNoCarrier;
      }
      if (info) info->push_back(*line);
    }
    if (Clock::now() >= deadline) return Reply::kNone;
    if (give_way && give_way()) {
      Abort();
      return Reply::kAborted;
    }
    Pump(kSlice);
  }
}

bool Class1Modem::TakeBlock(const std::function<void(std::string&)>& take,
                            milliseconds quiet_limit) {
  DleReader reader;
  Clock::time_point last = Clock::now();
  for (;;) {
    std::string data;
    // Bytes after the block's end, such as the modem's OK, stay in in_ for the next AwaitReply.
    in_.erase(0, reader.Take(in_, data));
    if (!data.empty()) {
      last = Clock::now();
      take(data);
    }
    if (reader.Ended()) return true;
    // Counted from the last data, not from the start, so a long block is not cut off while it
    // keeps coming.
    if (Clock::now() - last > quiet_limit) {
      Abort();
      return false;
    }
    Pump(kSlice);
  }
}

void Class1Modem::Abort() {
  channel_.Send(std::string(1, kCancel));
  const Clock::time_point deadline = Clock::now() + kAbortLimit;
  while (Clock::now() < deadline) {
    // Data that was on its way is dropped up to the modem's answer.
    while (std::optional<std::string> line = TakeLine()) {
      if (*line == "OK" || *line == "NO CARRIER" || *line == "ERROR") return;
    }
    Pump(kSlice);
  }
}

void Class1Modem::Pump(milliseconds limit) {
  if (stop_) throw ReceptionStopped{};
  const std::string more = channel_.Receive(limit);
  // Gone counts only when the read gave nothing, so the last bytes are still taken in.
  if (more.empty() && channel_.Gone()) throw ModemFailure(kModemGone);
  // A CR LF cut between two reads: after "CONNECT\r", a next read of "\nabc" adds just "abc";
  // otherwise the LF would pass for data. An empty read leaves the flag standing.
  if (skip_line_feed_ && !more.empty()) {
    skip_line_feed_ = false;
    in_ += more.front() == '\n' ? more.substr(1) : more;
  } else {
    in_ += more;
  }
  tick_();
}

std::optional<std::string> Class1Modem::TakeLine() {
  const std::size_t start = in_.find_first_not_of("\r\n");
  if (start == std::string::npos) {
    in_.clear();
    return std::nullopt;
  }
  const std::size_t end = in_.find_first_of("\r\n", start);
  if (end == std::string::npos) return std::nullopt;
  std::string line = in_.substr(start, end - start);
  // The whole line end goes with the line: data that follows CONNECT starts right after it.
  std::size_t next = end + 1;
  if (in_[end] == '\r' && next < in_.size() && in_[next] == '\n') ++next;
  skip_line_feed_ = in_[end] == '\r' && next == in_.size();
  in_.erase(0, next);
  return line;
}

}  // namespace pelmora
