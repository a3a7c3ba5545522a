/*
 * Escapes data bound for the modem and unescapes what it sends, the reader keeping its place in a
 * DLE pair between calls.
 */
#include "fax/dle_framing.h"

namespace pelmora {

std::string DleFramed(std::span<const std::uint8_t> data) {
  std::string framed;
  framed.reserve(data.size() + data.size() / 16 + 2);
  for (const std::uint8_t byte : data) {
    const char c = static_cast<char>(byte);
    if (c == kDle) framed += kDle;
    framed += c;
  }
  framed += kDle;
  framed += kEtx;
  return framed;
}

std::size_t DleReader::Take(std::string_view in, std::string& out) {
  std::size_t i = 0;
  while (i < in.size() && !ended_) {
    const char c = in[i++];
    if (dle_) {
      // Cleared first, so that 10 10 03 (hex) gives the data bytes 10 03 and does not end the
      // block.
      dle_ = false;
      if (c == kDle) out += kDle;
      if (c == kEtx) ended_ = true;
    } else if (c == kDle) {
      dle_ = true;
    } else {
      out += c;
    }
  }
  // Once the block has ended, further calls take 0 bytes until Restart().
  return i;
}

}  // namespace pelmora
