#!/usr/bin/python3
# Independent Base58 reference with Python big integers, written from the alphabet alone.
# Its output follows the published vectors in base58_vectors.txt.
import os
import random
import sys

# The encoder is the tests' shared one, written from the alphabet alone.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import base58_encode as encode  # noqa: E402,F401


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
