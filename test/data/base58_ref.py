#!/usr/bin/python3
# Independent Base58 reference with Python big integers, written from the alphabet alone.
# Its output follows the published vectors in base58_vectors.txt.
import random

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def encode(data: bytes) -> str:
    zeros = len(data) - len(data.lstrip(b"\0"))
    n = int.from_bytes(data, "big")
    digits = ""
    while n:
        n, r = divmod(n, 58)
        digits = ALPHABET[r] + digits
    return "1" * zeros + digits


if __name__ == "__main__":
    rng = random.Random(58)
    print("# Source: base58_ref.py (Python big integers, independent of the C++ code).")
    print("# hex bytes, Base58 text; '-' stands for an empty byte string")
    for _ in range(200):
        n = rng.choice([1, 2, 5, 20, 21, 25, 32, 33, 37, 64, 100])
        data = bytes(rng.getrandbits(8) for _ in range(n))
        if rng.random() < 0.2:
            data = b"\0" * rng.randint(1, 4) + data
        print(data.hex(), encode(data))
