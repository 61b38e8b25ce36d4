// The byte-stream scrambler of the store-app update check. A scrambled message is
// "m90", a flag byte, four seed bytes (high to low), the data XOR-ed with a keystream that
// the key and the seed drive, and two check bytes; it is always n + 10 bytes long.
// Messages without that head go to a simpler fallback with a fixed 8-byte key.
#pragma once

#include <cstdint>

// 16 ASCII hex characters each.
inline constexpr char kScrambleRequestKey[] = "4be07c93a1f2d586";
inline constexpr char kScrambleResponseKey[] = "e2194d7ab36f0c58";

inline constexpr int kScrambleHeadSize = 8;
inline constexpr int kScrambleOverhead = 10;  // head and the two check bytes

// Results.
inline constexpr int kScrambleOk = 0;
inline constexpr int kScrambleBadFlag = -1;
inline constexpr int kScrambleNoRoom = -2;
inline constexpr int kScrambleTooShort = -3;
inline constexpr int kScrambleBadCheck = -4;

// The request key and a seed from the current tick count. out_capacity: in, the room in out;
// out, n + 10 on success. -1 for a negative flag, -2 when out cannot hold n + 10 bytes.
int Scramble(int* out_capacity, std::uint8_t* out, int flag, const std::uint8_t* data, int n);
// The response key. -2 when out cannot hold len - 10 bytes, -4 when the check bytes disagree;
// on success out_capacity receives len - 10. Input shorter than 10 bytes or not starting with
// "m90" goes to UnscrambleFallback with the same arguments.
int Unscramble(int* out_capacity, std::uint8_t* out, const std::uint8_t* data, int len);
// -3 for len < 2, -2 when out cannot hold len - 2 bytes, -4 when the check bytes disagree;
// on success out_capacity receives len - 2.
int UnscrambleFallback(int* out_capacity, std::uint8_t* out, const std::uint8_t* data, int len);

// The same with any 16-character key and, for scrambling, a given tick count (the peer of the
// update check scrambles with the response key and unscrambles with the request key).
int ScrambleWithKey(const char* key, std::uint32_t tick, int* out_capacity, std::uint8_t* out,
                    int flag, const std::uint8_t* data, int n);
int UnscrambleWithKey(const char* key, int* out_capacity, std::uint8_t* out,
                      const std::uint8_t* data, int len);
// The fallback's scrambling side (for tests and the peer).
int ScrambleFallback(int* out_capacity, std::uint8_t* out, const std::uint8_t* data, int n);
