#!/usr/bin/python3
# Writes uint256_arith.txt: random 256-bit operations computed with Python's own integers,
# an oracle independent of the C++ base_uint code.  Run: python3 uint256_arith.py > uint256_arith.txt
import random

M = 1 << 256
rng = random.Random(20261226)


def operand():
    # Mix of widths so carries, short divisors and empty high words all occur.
    bits = rng.choice([0, 1, 31, 32, 33, 63, 64, 65, 127, 128, 160, 200, 255, 256])
    v = rng.getrandbits(bits) if bits else 0
    if rng.random() < 0.1:
        v = (1 << bits) - 1 if bits else 0
    return v


print("# Source: Python 3 arbitrary-precision integers (uint256_arith.py), results modulo 2^256.")
print("# op a b result; a, b and result in hex, shifts give b as a decimal bit count")
for _ in range(400):
    op = rng.choice("+-*/<>u")
    a = operand()
    if op in "<>":
        b = rng.choice([0, 1, 7, 31, 32, 33, 64, 100, 224, 255, 256, 300])
        r = (a << b) % M if op == "<" else a >> b
        print(f"{op} {a:x} {b} {r:x}")
        continue
    b = operand()
    if op == "+":
        r = (a + b) % M
    elif op == "-":
        r = (a - b) % M
    elif op == "*":
        r = (a * b) % M
    elif op == "u":
        b &= 0xFFFFFFFF
        r = (a * b) % M
    else:
        if b == 0:
            b = 1
        r = a // b
    print(f"{op} {a:x} {b:x} {r:x}")
