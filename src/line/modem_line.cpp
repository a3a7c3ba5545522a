#include "line/modem_line.h"

#include <utility>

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
      lock_path_(std::move(other.lock_path_)) {}

LineLease& LineLease::operator=(LineLease&& other) noexcept {
  if (this != &other) {
    Release();
    line_ = std::exchange(other.line_, nullptr);
    holder_ = other.holder_;
    device_ = std::move(other.device_);
    lock_path_ = std::move(other.lock_path_);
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
  UnlockLine(lock_path_);
  line_->holder_.reset();
  line_ = nullptr;
  device_.clear();
  lock_path_.clear();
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

  holder_ = holder;
  taking.lease.line_ = this;
  taking.lease.holder_ = holder;
  taking.lease.device_ = device;
  taking.lease.lock_path_ = std::move(lock.path);
  return taking;
}

}  // namespace pelmora
