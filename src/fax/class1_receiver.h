#pragma once
// One fax received through a Class 1 fax modem (ITU T.31 / EIA-578), the kind nearly every fax
// modem is. spandsp's T.30 engine does the fax protocol and the page coding and keeps T.30's
// timers; this is its front end: it turns the modes T.30 asks for into the modem's commands
// (+FTH, +FRH, +FRM, +FTS) and hands the modem's frames and page data back to T.30, as a T.38
// terminal does for a packet network.
//
// Run() answers the first RING with ATA (or takes a call the modem answered by itself), receives
// the pages into one TIFF, a directory per page, and returns when the call is over: by the
// sender's DCN, by T.30 giving up (its timers end a silent or dropped line within seconds), by
// the modem going away, or by `stop` turning true. It hangs up (ATH0) and leaves the modem in data
// mode (+FCLASS=0) in every case but a modem that is gone. Nothing raises out of it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "fax/class1_modem.h"
#include "fax/modem_channel.h"

struct t30_state_s;
struct hdlc_rx_state_s;

namespace pelmora {

// What the two fax machines agreed on.
struct FaxTerms {
  int bit_rate = 0;
  bool ecm = false;
  bool fine = false;
  int coding = 0;  // spandsp's T4_COMPRESSION_ITU_*
};

struct FaxProgress {
  int page = 0;     // counted from 1
  int percent = 0;  // of an A4 page's rows, below 100 until the page is whole
  FaxTerms terms;
};

// Told on the receiving thread as the reception goes.
class ReceptionReport {
 public:
  virtual ~ReceptionReport() = default;
  virtual void WaitingForCall() = 0;
  virtual void Answering() = 0;
  // Where the pages of the call just answered go: a TIFF, a directory per page.
  virtual std::string FileForCall() = 0;
  virtual void Receiving(const FaxProgress& progress) = 0;
  // Page `page` (from 1) is whole in the TIFF.
  virtual void PageReceived(int page) = 0;
};

struct Class1Outcome {
  bool answered = false;
  int pages = 0;
  int completion = 0;   // T.30's completion code (spandsp's T30_ERR_*)
  std::string failure;  // what went wrong, in Swedish (Windows-1252); empty when all went well
};

class Class1Receiver {
 public:
  Class1Receiver(ModemChannel& modem, ReceptionReport& report, const std::atomic<bool>& stop);
  ~Class1Receiver();
  Class1Receiver(const Class1Receiver&) = delete;
  Class1Receiver& operator=(const Class1Receiver&) = delete;

  // `local_id` is the number the sender is told (CSI); characters T.30 does not carry are left out.
  // The pages go to the file the report names when the call is answered.
  Class1Outcome Run(const std::string& local_id);

  // spandsp's handlers, public for its C callbacks only.
  void SetReceiveMode(int type, int bit_rate, int short_train, bool hdlc);
  void SetTransmitMode(int type, int bit_rate, int short_train, bool hdlc);
  void QueueFrame(const std::uint8_t* frame, int length);
  void PhaseB();
  void PhaseD();
  void PhaseE(int completion);

 private:
  using Reply = Class1Modem::Reply;
  struct Mode {
    int type = 0;
    int bit_rate = 0;
    int short_train = 0;
    bool hdlc = false;
    bool operator==(const Mode&) const = default;
  };

  void Initialise();
  void WaitForCall();
  void Converse();
  void Answer();
  void Silence(int milliseconds);
  void SendFrame();
  // The frames at 300 bit/s (V.21), until the last of a command; `interlude` when they come where
  // T.30 waits for the fast carrier.
  void ReceiveFrames(bool interlude);
  void ReceivePage();
  void HangUp();

  // The modem's answer to a command; `abortable` when T.30 may want something else meanwhile.
  Reply AwaitReply(std::chrono::milliseconds limit, bool abortable = false,
                   std::vector<std::string>* info = nullptr);
  enum class Data { kFrame, kPage, kEcm };
  // Takes the modem's data up to DLE ETX: a frame into `block`, page data to T.30, ECM's data
  // through the HDLC receiver. False when the modem fell silent for `quiet_limit` instead.
  bool TakeBlock(std::string& block, std::chrono::milliseconds quiet_limit, Data kind);
  void Tick();
  bool ModeChanged(const Mode& receiving) const;
  void Step();
  void Progress(bool force);
  FaxTerms Terms() const;

  Class1Modem link_;
  ReceptionReport& report_;
  t30_state_s* t30_ = nullptr;
  hdlc_rx_state_s* hdlc_ = nullptr;  // ECM's frames, while a page comes in
  std::chrono::steady_clock::time_point ticked_;
  Mode rx_, tx_;
  std::deque<std::optional<std::vector<std::uint8_t>>> frames_;  // none: end the transmission
  bool transmitting_ = false;  // the modem sends HDLC flags, waiting for our next frame
  bool received_last_ = false;
  bool answered_ = false;
  bool finished_ = false;
  int completion_ = -1;
  int pages_ = 0;
  int supported_modems_ = 0;
  FaxProgress shown_;
};

}  // namespace pelmora
