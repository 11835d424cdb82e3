#!/usr/bin/python3
# Independent Base58Check reference: the tests' shared Python Base58 and hashlib's SHA-256,
# from the checksum rule alone (version bytes, data, first 4 bytes of SHA-256(SHA-256)).
# With arguments "prefixhex:datahex ..." it prints one text per argument; without, it prints the
# vectors of base58check_vectors.txt.
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import base58check as b58check  # noqa: E402


def vectors():
    rng = random.Random(1114)
    print("# Source: base58check_ref.py (Python big integers and hashlib, independent of the C++ code).")
    print("# network kind prefixhex datahex text")
    kinds = [
        ("main", "pubkey", 73, 20, None), ("test", "pubkey", 97, 20, None),
        ("main", "script", 5, 20, None), ("test", "script", 196, 20, None),
        ("main", "secret", 178, 32, None), ("test", "secret", 239, 32, None),
        ("main", "secret", 178, 32, 1), ("test", "secret", 239, 32, 1),
    ]
    for net, kind, prefix, size, suffix in kinds:
        for i in range(4):
            data = bytes(rng.getrandbits(8) for _ in range(size))
            if i == 0:
                data = b"\0" * size if kind != "secret" else b"\0" * 31 + b"\x01"
            if suffix is not None:
                data += bytes([suffix])
            print(net, kind, "%02x" % prefix, data.hex(), b58check(bytes([prefix]) + data))


if __name__ == "__main__":
    if len(sys.argv) == 1:
        vectors()
    for arg in sys.argv[1:]:
        prefix, data = arg.split(":")
        print(b58check(bytes.fromhex(prefix) + bytes.fromhex(data)))
