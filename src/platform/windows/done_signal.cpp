// No descriptor on Windows: the window asks the worker's flag instead (see done_signal.h).
#include "platform/done_signal.h"

namespace pelmora {

DoneSignal::DoneSignal() = default;

void DoneSignal::Raise() noexcept {}

void DoneSignal::Clear() noexcept {}

}  // namespace pelmora
