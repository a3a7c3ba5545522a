#pragma once
// Watching a folder for files being written, through inotify: a descriptor to wait on and the
// names of the files written to since the last look.
//
// Contract: nothing here raises. A folder that cannot be watched, and a watch that cannot be read,
// give no names; the watch only adds detail to what is shown.

#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace pelmora {

class FolderWatch {
 public:
  FolderWatch() = default;
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Starts watching `folder`; a folder that cannot be watched leaves Fd() at -1, as the watch only
  // adds detail to what is shown.
  void Watch(const std::string& folder);
  void Stop();

  // Readable when files have been written; -1 when nothing is watched.
  int Fd() const { return fd_.Get(); }

  // The names (within the folder) of the files written to since the last call, without waiting.
  std::vector<std::string> Written();

 private:
  UniqueFd fd_;
};

}  // namespace pelmora
