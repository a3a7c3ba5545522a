#include "fax/port_share.h"

namespace pelmora {
namespace {

// Everything runs on the window thread, so a plain variable is enough.
PortHolder holder_now = PortHolder::kNone;

}  // namespace

PortHolder CurrentPortHolder() {
  return holder_now;
}

bool TakePort(PortHolder holder) {
  if (holder_now != PortHolder::kNone && holder_now != holder) return false;
  holder_now = holder;
  return true;
}

void ReleasePort(PortHolder holder) {
  if (holder_now == holder) holder_now = PortHolder::kNone;
}

std::string_view PortHeldMessage(PortHolder holder) {
  switch (holder) {
    case PortHolder::kCall:
      return kPortHeldByCall;
    case PortHolder::kFaxReceiver:
      return kPortHeldByFaxReceiver;
    case PortHolder::kNone:
      break;
  }
  return {};
}

}  // namespace pelmora
