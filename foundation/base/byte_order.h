// Big-endian 32-bit values as the tagged messages and the agent frames carry them.
#pragma once

#include <cstdint>

// Writes value as 4 bytes, most significant first; returns buffer, or null for a null buffer.
unsigned char* WriteUInt32BE(unsigned char* buffer, std::uint32_t value);

// Reads 4 bytes, most significant first; 0 for a null buffer.
std::uint32_t ReadUInt32BE(const unsigned char* buffer);
