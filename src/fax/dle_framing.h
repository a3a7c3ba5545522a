#pragma once
// The data framing of a Class 1 fax modem (ITU T.31): data bytes travel between the program and
// the modem as they are, but for the DLE byte, which goes doubled; DLE ETX ends a block of data.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pelmora {

inline constexpr char kDle = '\x10';
inline constexpr char kEtx = '\x03';

// `data` with each DLE doubled and DLE ETX after it.
std::string DleFramed(std::span<const std::uint8_t> data);

// Takes the modem's framed data in as it comes, in pieces that may split a DLE pair.
class DleReader {
 public:
  // Appends the data bytes of `in` to `out` up to DLE ETX; answers how many bytes of `in` it took
  // (all of them while the block goes on, up to and with the DLE ETX once it ends). A DLE followed
  // by anything else than DLE or ETX is dropped with that byte, as T.31 leaves it undefined.
  std::size_t Take(std::string_view in, std::string& out);
  bool Ended() const { return ended_; }
  void Restart() { ended_ = false, dle_ = false; }

 private:
  bool dle_ = false;  // the last byte taken was a lone DLE
  bool ended_ = false;
};

}  // namespace pelmora
