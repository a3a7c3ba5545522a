#pragma once
// A descriptor that a worker thread makes readable once it is done, so that a window's event loop
// can wait for it beside the others it watches. Windows has no such descriptor for a window's loop
// to watch: there Fd() is -1 and the window asks the worker's own flag on a timer.
//
// Contract: constructing raises InOutError when the system has no descriptor to spare; Raise()
// never raises and may be called from any thread, more than once.

#include "platform/unique_fd.h"

namespace pelmora {

class DoneSignal {
 public:
  DoneSignal();
  DoneSignal(const DoneSignal&) = delete;
  DoneSignal& operator=(const DoneSignal&) = delete;

  // Readable once Raise() has been called, and from then on; -1 where there is none.
  int Fd() const { return fd_.Get(); }
  void Raise() noexcept;
  // Makes the descriptor wait again for the next Raise(), for a worker that signals more than once.
  void Clear() noexcept;

 private:
  UniqueFd fd_;
};

}  // namespace pelmora
