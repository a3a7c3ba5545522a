// Windows has no descriptor for a folder's changes that the windows could wait on beside the
// others; the watch only adds detail to what is shown, so on Windows there is none.
#include "platform/folder_watch.h"

namespace pelmora {

void FolderWatch::Watch(const std::string& /*folder*/) {}

void FolderWatch::Stop() {
  fd_.Reset();
}

std::vector<std::string> FolderWatch::Written() {
  return {};
}

}  // namespace pelmora
