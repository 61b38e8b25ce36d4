/*
 * Converts between 32-bit values and four bytes by shifts, so the host's byte order does not
 * matter.
 */
#include "foundation/base/byte_order.h"

unsigned char* WriteUInt32BE(unsigned char* buffer, std::uint32_t value) {
  if (buffer == nullptr) return nullptr;
  buffer[0] = static_cast<unsigned char>(value >> 24);
  buffer[1] = static_cast<unsigned char>(value >> 16);
  buffer[2] = static_cast<unsigned char>(value >> 8);
  buffer[3] = static_cast<unsigned char>(value);
  return buffer;
}

std::uint32_t ReadUInt32BE(const unsigned char* buffer) {
  if (buffer == nullptr) return 0;
  // Widened before shifting: as an int, a byte from 0x80 up would overflow at 24.
  return (std::uint32_t{buffer[0]} << 24) | (std::uint32_t{buffer[1]} << 16) |
         (std::uint32_t{buffer[2]} << 8) | std::uint32_t{buffer[3]};
}
