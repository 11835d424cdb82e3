#!/usr/bin/python3
"""Masternode scores with hashlib, for the record tests.

Each argument is BLOCKHASH:TXID:N (the two hashes as their 32 stored bytes in hex, N decimal).
Prints per argument the score as 64 hex digits, most significant first:
|SHA-256d(block || (txid + N)) - SHA-256d(block)|, the sum and both digests read as 256-bit
little-endian numbers.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import sha256d  # noqa: E402


def main():
    for arg in sys.argv[1:]:
        block_hex, txid_hex, n_text = arg.split(":")
        block = bytes.fromhex(block_hex)
        aux = (int.from_bytes(bytes.fromhex(txid_hex), "little") + int(n_text)) % (1 << 256)
        hash2 = int.from_bytes(sha256d(block), "little")
        hash3 = int.from_bytes(sha256d(block + aux.to_bytes(32, "little")), "little")
        print("%064x" % abs(hash3 - hash2))


if __name__ == "__main__":
    main()
