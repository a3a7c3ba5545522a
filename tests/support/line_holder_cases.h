#pragma once
// Two holders of the modem line in one program, in turn: the second is refused, in these words
// (Windows-1252), while the first holds the line.

#include "line/modem_line.h"

namespace pelmora::test_support {

struct LineHolderCase {
  LineHolder first;
  LineHolder second;
  const char* refusal;
};

inline constexpr LineHolderCase kLineHolderCases[] = {
    {LineHolder::kCall, LineHolder::kFaxReceiver, "Porten anv\xE4nds av ett samtal."},
    {LineHolder::kFaxReceiver, LineHolder::kCall, "Porten anv\xE4nds av faxmottagningen."},
    {LineHolder::kCall, LineHolder::kCall, "Porten anv\xE4nds av ett samtal."},
};

}  // namespace pelmora::test_support
