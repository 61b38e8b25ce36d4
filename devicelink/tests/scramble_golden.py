#!/usr/bin/env python3
"""Reference scrambler for the update check, written from the format description alone.

Usage: scramble_golden.py KEY TICK FLAG HEXDATA
Prints the scrambled message as lowercase hex.
"""
import sys

M32 = 0xFFFFFFFF


def seed_bytes(tick):
    c = (7 * tick) & M32
    x = (((c & ~0x1F & M32) << 19) & M32) | c
    seed = ((14 * x) & M32) >> 1
    return [(seed >> 24) & 0xFF, (seed >> 16) & 0xFF, (seed >> 8) & 0xFF, seed & 0xFF]


def scramble(key, tick, flag, data):
    k_bytes = key.encode("ascii")
    s3, s2, s1, s0 = seed_bytes(tick)
    t = [(s3 + 87) & 0xFF, (s2 + 29) & 0xFF, (s1 - 85) & 0xFF, (s0 - 108) & 0xFF]
    raise_by = [k_bytes[8] + s3, k_bytes[9] + s2, k_bytes[10] + s1, k_bytes[11] + s0,
                k_bytes[12] + t[0], k_bytes[13] + t[1], k_bytes[14] + t[2], k_bytes[15] + t[3]]
    state = list(k_bytes[:8])
    out = bytearray(b"m90") + bytes([flag & 0xFF, s3, s2, s1, s0])
    check = 0
    for i, byte in enumerate(data):
        if i % 8 == 0:
            state = [(state[j] + raise_by[j]) & 0xFF for j in range(8)]
        out.append(byte ^ state[i % 8])
        check ^= byte
    out += bytes([check ^ state[0], check ^ state[1]])
    return bytes(out)


if __name__ == "__main__":
    key, tick, flag, data = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4])
    print(scramble(key, tick, flag, data).hex())
