/*
 * Wraps an eventfd as a flag that can be polled: Raise adds 1 to its counter, which makes the
 * descriptor readable, and Clear reads the counter back to 0.
 */
#include "platform/done_signal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/errors.h"
#include "platform/os_error.h"

namespace pelmora {

DoneSignal::DoneSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!fd_.IsOpen()) throw InOutError(WindowsErrorCode(errno));
}

void DoneSignal::Raise() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd_.Get(), &one, sizeof one);
}

void DoneSignal::Clear() noexcept {
  std::uint64_t count = 0;
  // Non-blocking, so clearing a signal that was not raised returns at once.
  [[maybe_unused]] const ssize_t got = ::read(fd_.Get(), &count, sizeof count);
}

}  // namespace pelmora
