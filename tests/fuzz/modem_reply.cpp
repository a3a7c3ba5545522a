// The modem's replies during a call, as the port's reads cut them: any cut gives the results of
// the same bytes read in one piece, and those are the results of the lines a plain reference finds.
// Input: the reads' lengths (see fuzz_input.h), then the bytes off the line.

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "call/modem_reply.h"
#include "fuzz_input.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

bool Same(const std::vector<ModemReply>& a, const std::vector<ModemReply>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].result != b[i].result || a[i].words != b[i].words) return false;
  }
  return true;
}

// Every line ended by CR or LF, read alone; one longer than any result gives none.
std::vector<ModemReply> Reference(std::string_view bytes) {
  std::vector<ModemReply> replies;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find_first_of("\r\n", start)) != std::string_view::npos;
       start = end + 1) {
    const std::string_view line = bytes.substr(start, end - start);
    if (line.size() > 80) continue;
    if (auto reply = ResultOfLine(line)) replies.push_back(std::move(*reply));
  }
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string_view lengths = input.Field();
  const std::string_view bytes = input.Rest();

  const std::vector<ModemReply> whole = ModemReplyReader().Feed(bytes);
  ModemReplyReader reader;
  std::vector<ModemReply> cut;
  for (const std::string_view piece : Pieces(bytes, lengths)) {
    for (ModemReply& reply : reader.Feed(piece)) cut.push_back(std::move(reply));
  }
  if (!Same(whole, cut) || !Same(whole, Reference(bytes))) std::abort();

  for (const ModemReply& reply : whole) {
    // The words shown are a result's own: read again, they give the same result.
    const std::optional<ModemReply> again = ResultOfLine(reply.words);
    if (!again || again->result != reply.result || reply.words.size() > 80 ||
        reply.words.find_first_of("\r\n") != std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
