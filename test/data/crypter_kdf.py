#!/usr/bin/python3
# Independent reference for the passphrase key derivation, written from the definition alone:
# D = SHA-512 applied `rounds` times, first to passphrase || salt, then to the previous digest;
# key = D[0:32], IV = D[32:48]. Uses only hashlib.
# Run: /usr/bin/python3 crypter_kdf.py > crypter_kdf_vectors.txt
import hashlib

CASES = [
    (b"passphrase", bytes.fromhex("0102030405060708"), 1),
    (b"passphrase", bytes.fromhex("0102030405060708"), 2),
    (b"", bytes.fromhex("0000000000000000"), 3),
    (b"correct horse battery staple", bytes.fromhex("a1b2c3d4e5f60718"), 25000),
    ("p\u00e4ss w\u00f6rd \u2603".encode("utf-8"), bytes.fromhex("ffeeddccbbaa9988"), 1000),
    (b"x" * 100, bytes.fromhex("8877665544332211"), 7),
]


def derive(passphrase: bytes, salt: bytes, rounds: int):
    d = hashlib.sha512(passphrase + salt).digest()
    for _ in range(rounds - 1):
        d = hashlib.sha512(d).digest()
    return d[:32], d[32:48]


if __name__ == "__main__":
    print("# Passphrase derivation vectors: passphrase hex, salt hex, rounds, key hex, IV hex.")
    print("# Source: test/data/crypter_kdf.py (Python hashlib SHA-512 loop).")
    for passphrase, salt, rounds in CASES:
        key, iv = derive(passphrase, salt, rounds)
        print(passphrase.hex() or "-", salt.hex(), rounds, key.hex(), iv.hex())
