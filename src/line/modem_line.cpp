#include "line/modem_line.h"

#include <optional>
#include <thread>
#include <utility>

#include "platform/line_in_use.h"

namespace pelmora {
namespace {

std::string RefusalFor(LineHolder holder) {
  return std::string(holder == LineHolder::kCall ? kPortHeldByCall : kPortHeldByFaxReceiver);
}

}  // namespace

LineLease::LineLease(LineLease&& other) noexcept
    : line_(std::exchange(other.line_, nullptr)),
      holder_(other.holder_),
      device_(std::move(other.device_)),
      lock_paths_(std::move(other.lock_paths_)),
      hold_(std::move(other.hold_)),
      lent_(std::exchange(other.lent_, false)) {}

LineLease& LineLease::operator=(LineLease&& other) noexcept {
  if (this != &other) {
    Release();
    line_ = std::exchange(other.line_, nullptr);
    holder_ = other.holder_;
    device_ = std::move(other.device_);
    lock_paths_ = std::move(other.lock_paths_);
    hold_ = std::move(other.hold_);
    lent_ = std::exchange(other.lent_, false);
  }
  return *this;
}

void LineLease::PassTo(LineHolder next) {
  if (!Held()) return;
  holder_ = next;
  line_->holder_ = next;
}

void LineLease::Release() noexcept {
  if (!Held()) return;
  // The flock() goes with the descriptor, before the lock files: a program that waits for the
  // lock files then finds the device free too.
  hold_.Reset();
  UnlockLine(lock_paths_);
  line_->holder_.reset();
  line_ = nullptr;
  device_.clear();
  lock_paths_.clear();
  lent_ = false;
}

std::string LineLease::Hold() {
  if (!Held() || hold_.IsOpen()) return "";
  // The port's release has just dropped DTR, and the open below raises it again at once.
  if (std::exchange(lent_, false)) std::this_thread::sleep_for(kHangUpRest);
  if (const std::optional<LineOccupant> other =
          HoldLineIfFree(device_, hold_, line_->lock_folder_)) {
    return LineOccupantText(*other);
  }
  return "";
}

LineTaking ModemLine::Take(LineHolder holder, const std::string& device) {
  LineTaking taking;
  if (holder_) {
    taking.refusal = RefusalFor(*holder_);
    return taking;
  }

  LineLock lock = LockLine(lock_folder_, device);
  if (!lock.refusal.empty()) {
    taking.refusal = std::move(lock.refusal);
    return taking;
  }
  // With the lock files in place, programs that use none are asked about: the lock files this
  // process holds count for nothing there.
  UniqueFd hold;
  // Only our lock files tell a getty that has the line open to step back.
  const std::chrono::milliseconds patience =
      lock.paths.empty() ? std::chrono::milliseconds(0) : kLetGoPatience;
  if (const std::optional<LineOccupant> other =
          HoldLineOnceLetGo(device, hold, patience, lock_folder_)) {
    UnlockLine(lock.paths);
    taking.refusal = LineOccupantText(*other);
    return taking;
  }

  holder_ = holder;
  taking.lease.line_ = this;
  taking.lease.holder_ = holder;
  taking.lease.device_ = device;
  taking.lease.lock_paths_ = std::move(lock.paths);
  taking.lease.hold_ = std::move(hold);
  return taking;
}

}  // namespace pelmora
