#pragma once
// The one owner of a file descriptor: whatever opens a file, a device, a pipe or a watch holds
// the descriptor in a UniqueFd, so that every way out of the code that opened it closes it once.
//
// Contract: -1 stands for "no descriptor". The destructor, Reset() and a move onto an owner close
// the descriptor held, if any, ignoring a failing close (nothing can be done about it there); a
// caller that must know whether the close succeeded uses Close(). Release() hands the descriptor
// over without closing it. None of these raises.

#include <utility>

namespace pelmora {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  // The descriptor, still owned here; -1 when none.
  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }

  // Gives up ownership: the caller closes what comes back. Leaves this owner empty.
  int Release() noexcept { return std::exchange(fd_, -1); }

  // Closes the descriptor held, if any, and owns `fd` instead.
  void Reset(int fd = -1) noexcept;

  // Closes the descriptor held and answers 0, or the errno of a failing close. The descriptor is
  // gone either way (on Linux an interrupted close has released it too, so EINTR answers 0).
  // Without a descriptor it answers 0 and does nothing.
  int Close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace pelmora
