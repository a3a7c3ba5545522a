/*
 * Checks which descriptors the system still holds open after each way a UniqueFd can let go of
 * one. The table runs every case on a fresh pipe and probes both ends once the case's owners are
 * gone, so a descriptor closed by mistake shows as clearly as one left open. Two further tests
 * cover what the table cannot: a number handed out again after a move, and the error a close
 * answers with.
 */
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <utility>

namespace pelmora {
namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing; it fails when the number
// is not open.
bool IsOpenDescriptor(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

// Two real descriptors, the ends of a pipe; whatever a case leaves open is closed afterwards.
struct TwoDescriptors {
  TwoDescriptors() {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    a = ends[0];
    b = ends[1];
  }
  // Probes before closing, since a case has often closed an end already: after "goes out of scope"
  // only b is left to close here.
  ~TwoDescriptors() {
    for (int fd : {a, b}) {
      if (IsOpenDescriptor(fd)) ::close(fd);
    }
  }
  int a = -1;
  int b = -1;
};

TEST(UniqueFdTest, EveryWayOfEndingClosesWhatIsOwnedAndNothingElse) {
  struct Case {
    const char* what;
    // Gets bare numbers and makes its owners as locals, so their destructors have run by the time
    // the two expected states below are compared.
    std::function<void(int a, int b)> run;
    bool a_open_after;
    bool b_open_after;
  };
  const Case cases[] = {
      {"goes out of scope", [](int a, int) { UniqueFd owner(a); }, false, true},
      {"Reset() with nothing",
       [](int a, int) {
         UniqueFd owner(a);
         owner.Reset();
         EXPECT_FALSE(owner.IsOpen());
         // Asked while the owner still lives, so it is Reset() that closed the descriptor and not
         // the destructor.
         EXPECT_FALSE(IsOpenDescriptor(a));
       },
       false, true},
      {"Reset() to another, which it then owns",
       [](int a, int b) {
         UniqueFd owner(a);
         owner.Reset(b);
         EXPECT_EQ(owner.Get(), b);
       },
       false, false},
      {"Reset() to the one it holds keeps it",
       [](int a, int) {
         UniqueFd owner(a);
         owner.Reset(a);
         // Has to be asked here: the destructor closes a afterwards, so the state after the case
         // would look the same had Reset() closed it early.
         EXPECT_TRUE(IsOpenDescriptor(a));
       },
       false, true},
      {"Release() hands it over unclosed",
       [](int a, int) {
         UniqueFd owner(a);
         EXPECT_EQ(owner.Release(), a);
         EXPECT_EQ(owner.Get(), -1);
       },
       true, true},
      {"moved into a new owner, which alone closes it",
       [](int a, int) {
         UniqueFd owner(a);
         UniqueFd taker(std::move(owner));
         EXPECT_FALSE(owner.IsOpen());
         EXPECT_EQ(taker.Get(), a);
       },
       false, true},
      {"moved onto an owner, whose own is closed at once",
       [](int a, int b) {
         UniqueFd owner(a);
         UniqueFd taker(b);
         taker = std::move(owner);
         // b is closed by the assignment itself, while a stays open until taker goes out of scope;
         // hence both are closed after the case.
         EXPECT_FALSE(IsOpenDescriptor(b));
         EXPECT_TRUE(IsOpenDescriptor(a));
       },
       false, false},
      {"moved onto itself keeps it",
       [](int a, int) {
         UniqueFd owner(a);
         UniqueFd& same = owner;
         owner = std::move(same);
         EXPECT_TRUE(IsOpenDescriptor(a));
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TwoDescriptors fds;
    c.run(fds.a, fds.b);
    EXPECT_EQ(IsOpenDescriptor(fds.a), c.a_open_after);
    EXPECT_EQ(IsOpenDescriptor(fds.b), c.b_open_after);
  }
}

// A second close of the same number would close whatever the system handed that number to next.
TEST(UniqueFdTest, AMovedFromOwnerNeverClosesTheNumberAgain) {
  const TwoDescriptors fds;
  // The optional lets the test choose when the moved-from owner is destroyed, which must be after
  // its old number is in use again.
  std::optional<UniqueFd> moved_from(std::in_place, fds.a);
  { const UniqueFd taker(std::move(*moved_from)); }
  const int reused = ::dup(fds.b);  // the lowest free number: the one just closed
  // Without the same number in use again, the last check would prove nothing, so the test stops
  // here.
  ASSERT_EQ(reused, fds.a);
  moved_from.reset();
  // The duplicate bears the number fds.a, so the destructor of fds closes it as well.
  EXPECT_TRUE(IsOpenDescriptor(reused));
}

TEST(UniqueFdTest, CloseAnswersTheFailureAndLeavesNothingOwned) {
  const TwoDescriptors fds;
  UniqueFd owner(fds.a);
  EXPECT_EQ(owner.Close(), 0);
  EXPECT_FALSE(owner.IsOpen());
  EXPECT_FALSE(IsOpenDescriptor(fds.a));
  EXPECT_EQ(owner.Close(), 0) << "nothing owned: nothing to close";

  // A number nothing holds any more: the close fails, and the owner is empty all the same.
  UniqueFd stale(fds.a);
  EXPECT_EQ(stale.Close(), EBADF);
  EXPECT_FALSE(stale.IsOpen());
}

}  // namespace
}  // namespace pelmora
