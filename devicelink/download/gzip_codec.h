// gzip (zlib with window bits 31) for the update-check envelope and its reply.
#pragma once

#include <cstddef>
#include <string>

// Replies larger than this once inflated are refused (a small reply can inflate to gigabytes).
inline constexpr std::size_t kMaxInflatedReply = 16 * 1024 * 1024;

// Compresses text at the default level into a buffer of text size + 128 bytes; false when
// that fails (out then holds nothing).
bool GzipCompress(const std::string& text, std::string* out);
// Inflates gzip data in 32768-byte steps, the output doubling as needed; false for data that
// is not gzip, ends early, or would inflate beyond max_size (out then holds nothing).
bool GzipDecompress(const std::string& data, std::string* out,
                    std::size_t max_size = kMaxInflatedReply);
