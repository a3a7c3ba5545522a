/*
 * Holds at most one inotify watch and turns its queued events into distinct file names. Watch()
 * replaces an earlier watch, and Written() empties the queue, so each call reports only what came
 * since the last.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelmora {

FolderWatch::~FolderWatch() {
  Stop();
}

void FolderWatch::Watch(const std::string& folder) {
  Stop();
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) return;
  if (::inotify_add_watch(fd_, folder.c_str(), IN_MODIFY) < 0) Stop();
}

void FolderWatch::Stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::vector<std::string> FolderWatch::Written() {
  std::vector<std::string> names;
  if (fd_ < 0) return names;
  alignas(inotify_event) char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // With the queue drained, the non-blocking read fails with EAGAIN and ends the loop.
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.len > 0) {
        // The kernel pads names with NULs, so this stops at the first one, while the step below
        // skips the full event.len.
        const std::string name(buffer + at + sizeof event);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

}  // namespace pelmora
