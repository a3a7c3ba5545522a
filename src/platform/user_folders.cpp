#include "platform/user_folders.h"

#include <filesystem>

namespace pelmora {

std::string BaseFolder(std::string_view xdg_variable, std::string_view home,
                       std::string_view fallback_under_home) {
  namespace fs = std::filesystem;
  if (!xdg_variable.empty() && fs::path(xdg_variable).is_absolute()) {
    return std::string(xdg_variable);
  }
  if (home.empty()) return "";
  return (fs::path(home) / fs::path(fallback_under_home)).string();
}

}  // namespace pelmora
