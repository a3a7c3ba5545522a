#include "fax/class1_receiver.h"

#include <spandsp.h>

#include <algorithm>
#include <span>
#include <stdexcept>

#include "fax/dle_framing.h"
#include "fax/t30_words.h"
#include "platform/errors.h"

namespace pelmora {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr milliseconds kCommandLimit{3000};
// ATA: the modem goes off hook, sends the answer tone (about 3 s) and then T.30's first frames.
constexpr milliseconds kAnswerLimit{15000};
// A frame at 300 bit/s, or the flags before the next one.
constexpr milliseconds kFrameLimit{6000};
// A receive command waits for the carrier as long as T.30's timers let it; they end it.
constexpr milliseconds kCarrierLimit{60000};
// Page data stops only with the carrier; a modem that says nothing for this long has lost it.
constexpr milliseconds kDataQuiet{5000};
constexpr int kSamplesPerMillisecond = 8;
// The silence T.30 asks between the sender's signal and our answer (75 ms +- 20).
constexpr int kTurnaroundTens = 7;
constexpr int kA4Millimetres = 297;

extern "C" {
void OnSetRx(void* user, int type, int bit_rate, int short_train, int hdlc) {
  static_cast<Class1Receiver*>(user)->SetReceiveMode(type, bit_rate, short_train, hdlc != 0);
}
void OnSetTx(void* user, int type, int bit_rate, int short_train, int hdlc) {
  static_cast<Class1Receiver*>(user)->SetTransmitMode(type, bit_rate, short_train, hdlc != 0);
}
void OnSendHdlc(void* user, const uint8_t* frame, int length) {
  static_cast<Class1Receiver*>(user)->QueueFrame(frame, length);
}
int OnPhaseB(t30_state_t*, void* user, int) {
  static_cast<Class1Receiver*>(user)->PhaseB();
  return T30_ERR_OK;
}
int OnPhaseD(t30_state_t*, void* user, int) {
  static_cast<Class1Receiver*>(user)->PhaseD();
  return T30_ERR_OK;
}
void OnPhaseE(t30_state_t*, void* user, int completion) {
  static_cast<Class1Receiver*>(user)->PhaseE(completion);
}
}

// The T.31 modulation code of a fast modem at a speed: V.27ter 24/48, V.29 72/96, V.17 73-146,
// the short-train forms of V.17 one higher.
int ModulationCode(int type, int bit_rate, bool short_train) {
  switch (type) {
    case T30_MODEM_V27TER:
      return bit_rate / 100;
    case T30_MODEM_V29:
      return bit_rate / 100;
    case T30_MODEM_V17:
      return bit_rate / 100 + 1 + (short_train ? 1 : 0);
    default:
      return 3;
  }
}

bool IsFast(int type) {
  return type == T30_MODEM_V27TER || type == T30_MODEM_V29 || type == T30_MODEM_V17;
}

// The modems a list of modulation codes (the answer to AT+FRM=?) offers.
int ModemsOffered(const std::vector<std::string>& lines) {
  int modems = 0;
  for (const std::string& line : lines) {
    std::string number;
    const auto take = [&] {
      if (number.empty()) return;
      const int code = std::stoi(number);
      if (code == 24 || code == 48) modems |= T30_SUPPORT_V27TER;
      if (code == 72 || code == 96) modems |= T30_SUPPORT_V29;
      for (int v17 : {73, 74, 97, 98, 121, 122, 145, 146}) {
        if (code == v17) modems |= T30_SUPPORT_V17;
      }
      number.clear();
    };
    for (char c : line) {
      if (c >= '0' && c <= '9' && number.size() < 4) {
        number += c;
      } else {
        take();
      }
    }
    take();
  }
  return modems;
}

// The digits, spaces and plus that T.30 carries in an identity, at most 20.
std::string Identity(const std::string& number) {
  std::string id;
  for (char c : number) {
    if ((c >= '0' && c <= '9') || c == '+' || c == ' ') id += c;
  }
  return id.substr(0, T30_MAX_IDENT_LEN);
}

}  // namespace

Class1Receiver::Class1Receiver(ModemChannel& modem, ReceptionReport& report,
                               const std::atomic<bool>& stop)
    : link_(modem, stop, [this] { Tick(); }), report_(report) {}

Class1Receiver::~Class1Receiver() {
  if (hdlc_) hdlc_rx_free(hdlc_);
  if (t30_) t30_free(t30_);
}

void Class1Receiver::SetReceiveMode(int type, int bit_rate, int short_train, bool hdlc) {
  rx_ = {type, bit_rate, short_train, hdlc};
}

void Class1Receiver::SetTransmitMode(int type, int bit_rate, int short_train, bool hdlc) {
  tx_ = {type, bit_rate, short_train, hdlc};
}

void Class1Receiver::QueueFrame(const std::uint8_t* frame, int length) {
  if (length > 0) {
    frames_.emplace_back(std::vector<std::uint8_t>(frame, frame + length));
  } else if (length == 0) {
    frames_.emplace_back(std::nullopt);
  } else {
    frames_.clear();  // T.30 takes back what it queued for a phase it left
  }
}

void Class1Receiver::PhaseB() {
  Progress(true);
}

void Class1Receiver::PhaseD() {
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30_, &stats);
  while (pages_ < stats.pages_rx) report_.PageReceived(++pages_);
}

void Class1Receiver::PhaseE(int completion) {
  completion_ = completion;
  finished_ = true;
}

Class1Outcome Class1Receiver::Run(const std::string& local_id) {
  Class1Outcome outcome;
  ticked_ = Clock::now();
  try {
    Initialise();
    report_.WaitingForCall();
    WaitForCall();
    outcome.answered = true;
    report_.Answering();
    t30_ = t30_init(nullptr, false, OnSetRx, this, OnSetTx, this, OnSendHdlc, this);
    if (!t30_) throw ModemFailure("Faxmottagningen kunde inte startas (minnet tog slut).");
    t30_set_tx_ident(t30_, Identity(local_id).c_str());
    const std::string tiff_path = report_.FileForCall();
    t30_set_rx_file(t30_, tiff_path.c_str(), -1);
    t30_set_supported_modems(t30_, supported_modems_);
    t30_set_supported_compressions(t30_, T30_SUPPORT_T4_1D_COMPRESSION |
                                             T30_SUPPORT_T4_2D_COMPRESSION |
                                             T30_SUPPORT_T6_COMPRESSION);
    t30_set_supported_resolutions(t30_,
                                  T30_SUPPORT_STANDARD_RESOLUTION | T30_SUPPORT_FINE_RESOLUTION |
                                      T30_SUPPORT_SUPERFINE_RESOLUTION | T30_SUPPORT_R8_RESOLUTION);
    t30_set_ecm_capability(t30_, 1);
    t30_set_phase_b_handler(t30_, OnPhaseB, this);
    t30_set_phase_d_handler(t30_, OnPhaseD, this);
    t30_set_phase_e_handler(t30_, OnPhaseE, this);
    frames_.clear();
    t30_restart(t30_);
    // The call is on the line already: the answer tone is ATA's.
    if (answered_) tx_.type = T30_MODEM_NONE;
    Converse();
  } catch (const ModemFailure& failure) {
    outcome.failure = failure.what();
  } catch (const ReceptionStopped&) {
    outcome.failure = "Mottagningen avbr\xF6ts.";
  } catch (const InOutError&) {
    outcome.failure = std::string(kModemGone);
  }
  // A reception that ends on our side ends T.30 too, and so its file.
  if (t30_ && !finished_) t30_terminate(t30_);
  HangUp();
  outcome.pages = pages_;
  outcome.completion = completion_ < 0 ? T30_ERR_CALLDROPPED : completion_;
  if (outcome.failure.empty() && outcome.completion != T30_ERR_OK) {
    outcome.failure = T30FailureText(outcome.completion, pages_);
  } else if (!outcome.failure.empty() && pages_ > 0) {
    outcome.failure += " " + PagesText(pages_) + " togs emot och sparades.";
  }
  return outcome;
}

void Class1Receiver::Initialise() {
  // What the modem said before the reception is nothing to it.
  link_.Pump(milliseconds(50));
  link_.Discard();
  link_.Command("ATE0V1");
  Reply reply = AwaitReply(kCommandLimit);
  if (reply == Reply::kNone) {
    // A modem woken from sleep may eat the first command.
    link_.Command("ATE0V1");
    reply = AwaitReply(kCommandLimit);
  }
  if (reply == Reply::kNone) throw ModemFailure(kModemSilent);
  link_.Command("AT+FCLASS=1");
  if (AwaitReply(kCommandLimit) != Reply::kOk) {
    std::vector<std::string> classes;
    link_.Command("AT+FCLASS=?");
    AwaitReply(kCommandLimit, false, &classes);
    const bool class2 = std::any_of(classes.begin(), classes.end(), [](const std::string& line) {
      return line.find('2') != std::string::npos;
    });
    throw ModemFailure(class2 ? kClass2Only : kNotFaxModem);
  }
  std::vector<std::string> codes;
  link_.Command("AT+FRM=?");
  if (AwaitReply(kCommandLimit, false, &codes) == Reply::kOk) {
    supported_modems_ = ModemsOffered(codes);
  }
  if (supported_modems_ == 0) {
    supported_modems_ = T30_SUPPORT_V27TER | T30_SUPPORT_V29 | T30_SUPPORT_V17;
  }
}

void Class1Receiver::WaitForCall() {
  for (;;) {
    while (std::optional<std::string> line = link_.TakeLine()) {
      if (*line == "RING" || line->starts_with("RING ")) return;
      // A modem set to answer by itself (S0) has taken the call already.
      if (line->starts_with("CONNECT")) {
        answered_ = true;
        transmitting_ = true;
        return;
      }
    }
    link_.Pump(milliseconds(500));
  }
}

void Class1Receiver::Converse() {
  while (!finished_) {
    if (rx_.type == T30_MODEM_DONE || tx_.type == T30_MODEM_DONE) return;
    if (tx_.type == T30_MODEM_CED) {
      tx_.type = T30_MODEM_NONE;
      Answer();
      Step();
    } else if (tx_.type == T30_MODEM_PAUSE) {
      const int pause = tx_.short_train;
      tx_.type = T30_MODEM_NONE;
      Silence(pause);
      Step();
    } else if (!frames_.empty()) {
      SendFrame();
    } else if (rx_.type == T30_MODEM_V21) {
      ReceiveFrames(false);
    } else if (IsFast(rx_.type)) {
      ReceivePage();
    } else {
      link_.Pump(milliseconds(20));
    }
  }
}

void Class1Receiver::Answer() {
  if (answered_) return;
  link_.Command("ATA");
  const Reply reply = AwaitReply(kAnswerLimit);
  if (reply != Reply::kConnect) throw ModemFailure(kNoFaxMachine);
  answered_ = true;
  transmitting_ = true;
}

void Class1Receiver::Silence(int milliseconds_of_silence) {
  if (milliseconds_of_silence <= 0) return;
  link_.Command("AT+FTS=" + std::to_string(std::min(255, (milliseconds_of_silence + 9) / 10)));
  AwaitReply(kCommandLimit + milliseconds(milliseconds_of_silence));
}

void Class1Receiver::SendFrame() {
  std::optional<std::vector<std::uint8_t>> frame = std::move(frames_.front());
  frames_.pop_front();
  if (!frame) {
    // A transmission whose last frame was not marked final ends with DLE ETX alone.
    if (transmitting_) {
      link_.Send(std::string{kDle, kEtx});
      AwaitReply(kFrameLimit);
      transmitting_ = false;
    }
    Step();
    return;
  }
  if (!transmitting_) {
    if (received_last_) {
      link_.Command("AT+FRS=" + std::to_string(kTurnaroundTens));
      AwaitReply(kCommandLimit);
    }
    link_.Command("AT+FTH=3");
    const Reply reply = AwaitReply(kFrameLimit);
    if (reply == Reply::kError) throw ModemFailure(ModemRefusedText("AT+FTH=3"));
    if (reply != Reply::kConnect) throw ModemFailure(kModemSilent);
    transmitting_ = true;
  }
  received_last_ = false;
  const bool final_frame = frame->size() > 1 && ((*frame)[1] & 0x10) != 0;
  link_.Send(DleFramed(*frame));
  // CONNECT: the modem sends flags, waiting for the next frame; OK: it has sent the last one.
  const Reply reply = AwaitReply(kFrameLimit);
  if (final_frame || reply != Reply::kConnect) transmitting_ = false;
  Step();
}

void Class1Receiver::ReceiveFrames(bool interlude) {
  const Mode receiving = rx_;
  bool carrier = false;
  int retries = 0;
  for (;;) {
    link_.Command("AT+FRH=3");
    const Reply reply = AwaitReply(carrier ? kFrameLimit : kCarrierLimit, !carrier);
    if (reply == Reply::kAborted) return;
    if (reply == Reply::kFcError || reply == Reply::kNoCarrier || reply == Reply::kNone) {
      if (carrier) break;
      // The fast carrier still on the line, or none yet: ask again while T.30 still wants this.
      if (++retries > 200) break;
      link_.Pump(milliseconds(20));
      if (!interlude && ModeChanged(receiving)) return;
      continue;
    }
    if (reply == Reply::kError) throw ModemFailure(kNotFaxModem);
    if (reply != Reply::kConnect) continue;
    received_last_ = true;
    if (!carrier) {
      carrier = true;
      t30_hdlc_accept(t30_, nullptr, SIG_STATUS_CARRIER_UP, true);
    }
    std::string frame;
    const bool whole = TakeBlock(frame, kFrameLimit, Data::kFrame);
    const Reply status = whole ? AwaitReply(kFrameLimit) : Reply::kNoCarrier;
    // The modem hands on the frame check sequence too, and tells by OK or ERROR how it was.
    const bool good = status == Reply::kOk && frame.size() > 2;
    if (frame.size() > 2) {
      t30_hdlc_accept(t30_, reinterpret_cast<const std::uint8_t*>(frame.data()),
                      static_cast<int>(frame.size() - 2), good);
    }
    const bool final_frame = good && (static_cast<std::uint8_t>(frame[1]) & 0x10) != 0;
    if (final_frame || status == Reply::kNoCarrier || !whole) break;
    if (!interlude && ModeChanged(receiving)) return;
  }
  t30_hdlc_accept(t30_, nullptr, SIG_STATUS_CARRIER_DOWN, true);
}

void Class1Receiver::ReceivePage() {
  const bool ecm = rx_.hdlc;
  link_.Command("AT+FRM=" +
                std::to_string(ModulationCode(rx_.type, rx_.bit_rate, rx_.short_train != 0)));
  const Reply reply = AwaitReply(kCarrierLimit, true);
  switch (reply) {
    case Reply::kAborted:
      return;
    case Reply::kFcError:
    case Reply::kError:
      // The modem could not make out the carrier at this speed (+FCERROR), or cannot take the
      // speed at all (ERROR): a training that failed, after which T.30 asks for a slower one.
      if (ecm) {
        t30_hdlc_accept(t30_, nullptr, SIG_STATUS_CARRIER_DOWN, true);
      } else {
        t30_non_ecm_put_bit(t30_, SIG_STATUS_TRAINING_SUCCEEDED);
        t30_non_ecm_put_bit(t30_, SIG_STATUS_CARRIER_DOWN);
      }
      return;
    case Reply::kConnect:
      break;
    default:
      link_.Pump(milliseconds(20));
      return;
  }
  received_last_ = true;
  std::string unused;
  if (ecm) {
    Progress(true);
    // A Class 1 modem hands ECM's frames over as plain data: the framing, the bit stuffing and
    // the frame check are the program's, here spandsp's HDLC receiver's.
    if (hdlc_) hdlc_rx_free(hdlc_);
    hdlc_ = hdlc_rx_init(nullptr, false, true, 2, t30_hdlc_accept, t30_);
    if (!hdlc_) throw ModemFailure("Faxmottagningen kunde inte startas (minnet tog slut).");
    t30_hdlc_accept(t30_, nullptr, SIG_STATUS_TRAINING_SUCCEEDED, true);
    TakeBlock(unused, kDataQuiet, Data::kEcm);
    AwaitReply(kFrameLimit);
    t30_hdlc_accept(t30_, nullptr, SIG_STATUS_CARRIER_DOWN, true);
    return;
  }
  t30_non_ecm_put_bit(t30_, SIG_STATUS_TRAINING_SUCCEEDED);
  TakeBlock(unused, kDataQuiet, Data::kPage);
  AwaitReply(kFrameLimit);
  t30_non_ecm_put_bit(t30_, SIG_STATUS_CARRIER_DOWN);
}

Class1Receiver::Reply Class1Receiver::AwaitReply(milliseconds limit, bool abortable,
                                                 std::vector<std::string>* info) {
  if (!abortable) return link_.AwaitReply(limit, {}, info);
  // T.30 wants something else now (its timer ran out): the receive command gives way.
  const Mode receiving = rx_;
  return link_.AwaitReply(
      limit, [this, receiving] { return ModeChanged(receiving); }, info);
}

bool Class1Receiver::TakeBlock(std::string& block, milliseconds quiet_limit, Data kind) {
  return link_.TakeBlock(
      [&](std::string& data) {
        if (kind == Data::kFrame) {
          block += data;
          // A frame longer than T.30 allows is noise, not a frame.
          if (block.size() > 1024) block.erase(0, block.size() - 1024);
          return;
        }
        auto* bytes = reinterpret_cast<std::uint8_t*>(data.data());
        if (kind == Data::kPage) {
          t30_non_ecm_put_chunk(t30_, bytes, static_cast<int>(data.size()));
        } else {
          // The modem's bytes come first bit lowest; the HDLC receiver takes the highest first.
          for (std::uint8_t& byte : std::span(bytes, data.size())) byte = bit_reverse8(byte);
          hdlc_rx_put(hdlc_, bytes, static_cast<int>(data.size()));
        }
        Progress(false);
      },
      quiet_limit);
}

void Class1Receiver::HangUp() {
  if (link_.Gone()) return;
  try {
    if (transmitting_) link_.Send(std::string{kDle, kEtx});
    transmitting_ = false;
    link_.Command("ATH0");
    AwaitReply(kCommandLimit);
    // Back in data mode, so that the next call dials as a data modem does.
    link_.Command("AT+FCLASS=0");
    AwaitReply(kCommandLimit);
  } catch (...) {
    // Hanging up is the last thing done; the port's close drops DTR in any case.
  }
}

void Class1Receiver::Tick() {
  const Clock::time_point now = Clock::now();
  const auto elapsed = std::chrono::duration_cast<milliseconds>(now - ticked_);
  if (elapsed.count() <= 0) return;
  ticked_ += elapsed;
  if (t30_ && !finished_) {
    t30_timer_update(t30_, static_cast<int>(elapsed.count()) * kSamplesPerMillisecond);
  }
}

bool Class1Receiver::ModeChanged(const Mode& receiving) const {
  return !(rx_ == receiving) || !frames_.empty() || tx_.type == T30_MODEM_PAUSE ||
         tx_.type == T30_MODEM_DONE || finished_;
}

void Class1Receiver::Step() {
  t30_front_end_status(t30_, T30_FRONT_END_SEND_STEP_COMPLETE);
}

FaxTerms Class1Receiver::Terms() const {
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30_, &stats);
  return {stats.bit_rate, stats.error_correcting_mode != 0, stats.y_resolution > 5000,
          stats.encoding};
}

void Class1Receiver::Progress(bool force) {
  t30_stats_t stats{};
  t30_get_transfer_statistics(t30_, &stats);
  FaxProgress now;
  now.page = stats.pages_rx + 1;
  now.terms = Terms();
  const int expected = std::max(1, stats.y_resolution * kA4Millimetres / 1000);
  now.percent = std::clamp(stats.length * 100 / expected, 0, 99);
  if (!force && now.page == shown_.page && now.percent == shown_.percent) return;
  if (!force && stats.length == 0) return;
  shown_ = now;
  report_.Receiving(now);
}

}  // namespace pelmora
