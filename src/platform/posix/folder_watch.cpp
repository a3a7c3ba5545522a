/*
 * Collects the names of files modified in one folder through inotify. Watch starts afresh on a
 * folder, Written drains the queued events without waiting, and Stop closes the descriptor, after
 * which Written returns nothing.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pelmora {

void FolderWatch::Watch(const std::string& folder) {
  fd_.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd_.IsOpen() && ::inotify_add_watch(fd_.Get(), folder.c_str(), IN_MODIFY) < 0) Stop();
}

void FolderWatch::Stop() {
  fd_.Reset();
}

std::vector<std::string> FolderWatch::Written() {
  std::vector<std::string> names;
  if (!fd_.IsOpen()) return names;
  alignas(inotify_event) char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd_.Get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      if (event.len > 0) {
        const std::string name(buffer + at + sizeof event);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
      }
      // Records vary in length: a fixed header plus len bytes of zero-padded name.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
  return names;
}

}  // namespace pelmora
