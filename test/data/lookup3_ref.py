#!/usr/bin/python3
# Writes salted_hash_vectors.txt: uint256::SaltedHash worked out with an independent Python port of
# Bob Jenkins' lookup3 hashlittle2 (public domain, lookup3.c). SaltedHash of a value v with salt s
# is hashlittle2 over the 32 bytes of v XOR s with both seeds 0, giving b in the high and c in the
# low 32 bits. The port first reproduces the values printed by lookup3.c's own driver5().
# Run: python3 lookup3_ref.py > salted_hash_vectors.txt
import random

M = 0xFFFFFFFF


def rot(x, k):
    return ((x << k) | (x >> (32 - k))) & M


def mix(a, b, c):
    a = (a - c) & M; a ^= rot(c, 4); c = (c + b) & M
    b = (b - a) & M; b ^= rot(a, 6); a = (a + c) & M
    c = (c - b) & M; c ^= rot(b, 8); b = (b + a) & M
    a = (a - c) & M; a ^= rot(c, 16); c = (c + b) & M
    b = (b - a) & M; b ^= rot(a, 19); a = (a + c) & M
    c = (c - b) & M; c ^= rot(b, 4); b = (b + a) & M
    return a, b, c


def final(a, b, c):
    c ^= b; c = (c - rot(b, 14)) & M
    a ^= c; a = (a - rot(c, 11)) & M
    b ^= a; b = (b - rot(a, 25)) & M
    c ^= b; c = (c - rot(b, 16)) & M
    a ^= c; a = (a - rot(c, 4)) & M
    b ^= a; b = (b - rot(a, 14)) & M
    c ^= b; c = (c - rot(b, 24)) & M
    return a, b, c


def hashlittle2(data, pc, pb):
    length = len(data)
    a = b = c = (0xDEADBEEF + length + pc) & M
    c = (c + pb) & M
    k = data
    while length > 12:
        a = (a + int.from_bytes(k[0:4], "little")) & M
        b = (b + int.from_bytes(k[4:8], "little")) & M
        c = (c + int.from_bytes(k[8:12], "little")) & M
        a, b, c = mix(a, b, c)
        k = k[12:]
        length -= 12
    if length == 0:
        return c, b
    tail = k + bytes(12 - length)
    a = (a + int.from_bytes(tail[0:4], "little")) & M
    b = (b + int.from_bytes(tail[4:8], "little")) & M
    c = (c + int.from_bytes(tail[8:12], "little")) & M
    a, b, c = final(a, b, c)
    return c, b


four = b"Four score and seven years ago"
assert hashlittle2(b"", 0, 0) == (0xDEADBEEF, 0xDEADBEEF)
assert hashlittle2(b"", 0, 0xDEADBEEF) == (0xBD5B7DDE, 0xDEADBEEF)
assert hashlittle2(b"", 0xDEADBEEF, 0xDEADBEEF) == (0x9C093CCD, 0xBD5B7DDE)
assert hashlittle2(four, 0, 0) == (0x17770551, 0xCE7226E6)
assert hashlittle2(four, 0, 1) == (0xE3607CAE, 0xBD371DE4)
assert hashlittle2(four, 1, 0) == (0xCD628161, 0x6CBEA4B3)

rng = random.Random(1226)
print("# uint256::SaltedHash vectors: value (hex text), salt (hex text), hash (16 hex digits).")
print("# Source: lookup3_ref.py, a Python port of lookup3.c's hashlittle2 checked against the")
print("#   values printed by lookup3.c's driver5() before any vector is written.")
values = [0, 1, (1 << 256) - 1] + [rng.getrandbits(256) for _ in range(5)]
salts = [0, (1 << 256) - 1] + [rng.getrandbits(256) for _ in range(3)]
for v in values:
    for s in salts:
        c, b = hashlittle2((v ^ s).to_bytes(32, "little"), 0, 0)
        print(f"{v:064x} {s:064x} {(b << 32) | c:016x}")
