// The modem's answers to the probe's questions, as the port's reads cut them: any cut gives what
// one piece gives, within the probe's bounds, and what the probe then says is one printable line.
// Input: which question (a byte), the reads' lengths (see fuzz_input.h), then the answer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "call/modem_probe.h"
#include "fuzz_input.h"

using namespace pelmora;
using namespace pelmora::fuzz;

namespace {

constexpr std::string_view kQuestions[] = {"AT", "ATI", "ATI3", "AT+FCLASS=?"};

// Accepts "1", "2", or either followed by a dot and digits alone. "2.0" passes; "2." fails on its
// length and "1.0.2" on its second dot.
bool IsFaxClass(const std::string& name) {
  return name == "1" || name == "2" ||
         (name.size() >= 3 && (name[0] == '1' || name[0] == '2') && name[1] == '.' &&
          std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  // The remainder keeps any byte inside the table: 5 gives 5 % 4 = 1, which is "ATI".
  const std::string_view question = kQuestions[input.Byte() % std::size(kQuestions)];
  const std::string_view lengths = input.Field();
  const std::string_view answer = input.Rest();

  ProbeAnswer whole(question);
  const bool whole_done = whole.Feed(answer);
  ProbeAnswer cut(question);
  bool cut_done = false;
  for (const std::string_view piece : Pieces(answer, lengths)) {
    // Feeding stops at the piece that completes the answer, while the single Feed() above was also
    // given whatever follows it. The comparison below therefore also requires that bytes after the
    // end of an answer change nothing.
    if (cut.Feed(piece)) {
      cut_done = true;
      break;
    }
  }
  if (whole_done != cut_done || whole.Result() != cut.Result() || whole.Lines() != cut.Lines()) {
    std::abort();
  }
  if (whole_done != whole.Result().has_value() || whole.Lines().size() > 8) std::abort();
  for (const std::string& line : whole.Lines()) {
    if (line.empty() || line.size() > 80 || line.find_first_of("\r\n") != std::string::npos) {
      std::abort();
    }
  }

  std::string joined;
  // Commas join the lines into one list, so "0,1" and "2.0" become "0,1,2.0". Each class
  // FaxClasses() finds there must be well formed and given once, even when the answer repeats it.
  for (const std::string& line : whole.Lines()) joined += (joined.empty() ? "" : ",") + line;
  const std::vector<std::string> classes = FaxClasses(joined);
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (!IsFaxClass(classes[i]) || std::count(classes.begin(), classes.end(), classes[i]) != 1) {
      std::abort();
    }
  }

  ModemProbe probe;
  // An answer with no result yet compares unequal to Ok, so it counts as kNotHayes too.
  probe.outcome = whole.Result() == ModemResult::Ok ? ModemProbe::Outcome::kHayes
                                                    : ModemProbe::Outcome::kNotHayes;
  probe.lines = probe.identity = whole.Lines();
  probe.details.assign(whole.Lines().rbegin(), whole.Lines().rend());
  probe.fax_classes = classes;
  const std::string said = DescribeProbe(probe);
  if (std::any_of(said.begin(), said.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    std::abort();
  }
  return 0;
}
