#pragma once
// The layout the fuzz targets read their input in: short fields, each one length byte followed by
// that many bytes, and then the rest of the input as the file's text; and the helpers the targets
// share.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace pelmora::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : rest_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t Byte() {
    if (rest_.empty()) return 0;
    const auto byte = static_cast<std::uint8_t>(rest_.front());
    rest_.remove_prefix(1);
    return byte;
  }

  std::string_view Field() {
    const std::size_t length = Byte();
    const std::string_view field = rest_.substr(0, length);
    rest_.remove_prefix(field.size());
    return field;
  }

  std::string_view Rest() const { return rest_; }

 private:
  std::string_view rest_;
};

// `text` cut as a port's reads might cut it: a piece of each length in `lengths` (a byte each, 0
// for an empty read), then the rest.
inline std::vector<std::string_view> Pieces(std::string_view text, std::string_view lengths) {
  std::vector<std::string_view> pieces;
  for (const char length : lengths) {
    pieces.push_back(text.substr(0, static_cast<std::uint8_t>(length)));
    text.remove_prefix(pieces.back().size());
  }
  pieces.push_back(text);
  return pieces;
}

// The text as a file, without touching the disk: one file a target, rewritten each time.
inline std::string AsFile(std::string_view text) {
  static const int fd = ::memfd_create("fuzz-file", MFD_CLOEXEC);
  if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
      ::pwrite(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    std::abort();
  }
  return "/proc/self/fd/" + std::to_string(fd);
}

}  // namespace pelmora::fuzz
