// Windows' build starts no other programs: the ones the core runs, efax and efix, exist only for
// Linux and the like. Starting one says so; the rest is what a child that never ran answers.
#include "platform/child_process.h"

#include "platform/errors.h"

namespace pelmora {
namespace {

[[noreturn]] void CannotStart(const std::vector<std::string>& argv) {
  const std::string name = argv.empty() ? std::string("?") : argv[0];
  throw Error("Programmet " + name + " kan inte startas: det finns inte i Windows-versionen.");
}

}  // namespace

ChildProcess::~ChildProcess() = default;

void ChildProcess::Start(const std::vector<std::string>& argv, Errors /*errors*/) {
  CannotStart(argv);
}

bool ChildProcess::ReadOutput(std::string& /*into*/) {
  return false;
}

int ChildProcess::Wait() {
  return -1;
}

void ChildProcess::Stop(std::chrono::milliseconds /*grace*/) {}

ProgramRun RunWithin(const std::vector<std::string>& argv, std::chrono::milliseconds /*limit*/,
                     int /*stop*/) {
  CannotStart(argv);
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv,
                                        std::chrono::milliseconds /*limit*/) {
  CannotStart(argv);
}

}  // namespace pelmora
