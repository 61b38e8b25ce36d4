/*
 * Wraps bytes in a small XOR frame and unwraps them with a check. The keyed frame holds the mark
 * m90, a flag byte, four seed bytes, the data and two check bytes; the seed varies the keystream
 * and travels in clear so the reader can rebuild it. Input without that mark is read as the
 * fallback frame, which has a fixed repeating key and no head. out_capacity carries the room in
 * and, on success, the length out.
 */
#include "devicelink/download/scramble.h"

#include <array>

#include "platform/thread/thread.h"

namespace {

using Bytes4 = std::array<std::uint8_t, 4>;

// The fallback key, built from two constants at run time rather than kept as text.
constexpr std::uint32_t kFallbackLow = 0x6D1C3A97;
constexpr std::uint32_t kFallbackHigh = 0xB4E2580F;

std::array<std::uint8_t, 8> FallbackKey() {
  std::array<std::uint8_t, 8> key{};
  for (int i = 0; i < 4; ++i) {
    key[i] = static_cast<std::uint8_t>(kFallbackLow >> (8 * i));
    key[4 + i] = static_cast<std::uint8_t>(kFallbackHigh >> (8 * i));
  }
  return key;
}

// Seed bytes S3..S0 of a tick count.
Bytes4 SeedBytes(std::uint32_t tick) {
  const std::uint32_t c = 7u * tick;
  // Arithmetic wraps at 32 bits, and the final shift leaves the top bit clear. Tick 10 gives c =
  // 0x46, x = 0x02000046 and seed 0x0E0001EA, so the bytes are 0E 00 01 EA.
  const std::uint32_t x = ((c & ~0x1Fu) << 19) | c;
  const std::uint32_t seed = (14u * x) >> 1;
  return {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
          static_cast<std::uint8_t>(seed >> 8), static_cast<std::uint8_t>(seed)};
}

// The keystream: state k[0..7] starts as K[0..7] and is raised before every eighth byte.
class KeyStream {
 public:
  // Needs 16 key bytes: the first eight are the starting state, the rest plus the seed make the
  // steps. Sums wrap at 256, so a seed byte of 10 minus 85 becomes 181.
  KeyStream(const char* key, const Bytes4& s) {
    for (int i = 0; i < 8; ++i) state_[i] = static_cast<std::uint8_t>(key[i]);
    for (int i = 0; i < 4; ++i) {
      step_[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(key[8 + i]) + s[i]);
    }
    const std::uint8_t t[4] = {static_cast<std::uint8_t>(s[0] + 87),
                               static_cast<std::uint8_t>(s[1] + 29),
                               static_cast<std::uint8_t>(s[2] - 85),
                               static_cast<std::uint8_t>(s[3] - 108)};
    for (int i = 0; i < 4; ++i) {
      step_[4 + i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(key[12 + i]) + t[i]);
    }
  }

  // The keystream byte for position p (p counts from the first data byte's slot).
  std::uint8_t At(int p) {
    // Each step builds on the last, so positions must be taken once each, in rising order, from a
    // multiple of 8.
    if (p % 8 == 0) {
      for (int i = 0; i < 8; ++i) state_[i] = static_cast<std::uint8_t>(state_[i] + step_[i]);
    }
    return state_[p % 8];
  }
  std::uint8_t operator[](int i) const { return state_[i]; }

 private:
  std::uint8_t state_[8];
  std::uint8_t step_[8];
};

}  // namespace

int ScrambleWithKey(const char* key, std::uint32_t tick, int* out_capacity, std::uint8_t* out,
                    int flag, const std::uint8_t* data, int n) {
  if (flag < 0) return kScrambleBadFlag;
  if (n < 0 || *out_capacity < n + kScrambleOverhead) return kScrambleNoRoom;
  const Bytes4 s = SeedBytes(tick);
  out[0] = 'm';
  out[1] = '9';
  out[2] = '0';
  out[3] = static_cast<std::uint8_t>(flag);
  for (int i = 0; i < 4; ++i) out[4 + i] = s[i];
  KeyStream stream(key, s);
  std::uint8_t x = 0;
  for (int i = 0; i < n; ++i) {
    out[kScrambleHeadSize + i] = data[i] ^ stream.At(i);
    x ^= data[i];
  }
  // The check uses the state left after the last data byte; with n = 0 that is still the key's
  // first two bytes.
  out[kScrambleHeadSize + n] = x ^ stream[0];
  out[kScrambleHeadSize + n + 1] = x ^ stream[1];
  *out_capacity = n + kScrambleOverhead;
  return kScrambleOk;
}

int UnscrambleWithKey(const char* key, int* out_capacity, std::uint8_t* out,
                      const std::uint8_t* data, int len) {
  if (len < kScrambleOverhead || data[0] != 'm' || data[1] != '9' || data[2] != '0') {
    return UnscrambleFallback(out_capacity, out, data, len);
  }
  if (*out_capacity < len - kScrambleOverhead) return kScrambleNoRoom;
  const Bytes4 s = {data[4], data[5], data[6], data[7]};
  KeyStream stream(key, s);
  std::uint8_t x = 0;
  // p starts at the head size while the writer counts from 0; the two streams agree only while
  // kScrambleHeadSize is a multiple of 8.
  for (int p = kScrambleHeadSize; p < len - 2; ++p) {
    const std::uint8_t plain = data[p] ^ stream.At(p);
    out[p - kScrambleHeadSize] = plain;
    x ^= plain;
  }
  // out is already filled here, so on kScrambleBadCheck the caller must ignore it; *out_capacity
  // is left unchanged.
  if (data[len - 2] != (x ^ stream[0]) || data[len - 1] != (x ^ stream[1])) {
    return kScrambleBadCheck;
  }
  *out_capacity = len - kScrambleOverhead;
  return kScrambleOk;
}

int Scramble(int* out_capacity, std::uint8_t* out, int flag, const std::uint8_t* data, int n) {
  return ScrambleWithKey(kScrambleRequestKey, plat::GetTickCount(), out_capacity, out, flag,
                         data, n);
}

// Reads with the response key while Scramble writes with the request key, so a round trip calls
// for the WithKey pair and one shared key.
int Unscramble(int* out_capacity, std::uint8_t* out, const std::uint8_t* data, int len) {
  return UnscrambleWithKey(kScrambleResponseKey, out_capacity, out, data, len);
}

int UnscrambleFallback(int* out_capacity, std::uint8_t* out, const std::uint8_t* data, int len) {
  if (len < 2) return kScrambleTooShort;
  if (*out_capacity < len - 2) return kScrambleNoRoom;
  const auto key = FallbackKey();
  std::uint8_t x = 0;
  for (int i = 0; i < len - 2; ++i) {
    out[i] = data[i] ^ key[i % 8];
    x ^= out[i];
  }
  if (data[len - 2] != (x ^ key[0]) || data[len - 1] != (x ^ key[1])) return kScrambleBadCheck;
  *out_capacity = len - 2;
  return kScrambleOk;
}

int ScrambleFallback(int* out_capacity, std::uint8_t* out, const std::uint8_t* data, int n) {
  if (n < 0 || *out_capacity < n + 2) return kScrambleNoRoom;
  const auto key = FallbackKey();
  std::uint8_t x = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = data[i] ^ key[i % 8];
    // Reads data[i] after out[i] is written, so the two must not be the same buffer.
    x ^= data[i];
  }
  out[n] = x ^ key[0];
  out[n + 1] = x ^ key[1];
  *out_capacity = n + 2;
  return kScrambleOk;
}
