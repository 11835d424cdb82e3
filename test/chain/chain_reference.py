#!/usr/bin/python3
"""Independent reference for the chain parameters' tests, using only hashlib through the shared
byte forms (test/support/byteforms.py) and python3-ecdsa for the curve check of the alert key.

  chain_reference.py genesis <alert key hex>   prints "block <hex>", "hash <hex>", "merkle <hex>"
  chain_reference.py address <base58 text>     prints "<prefix> <payload hex>" or "invalid"
  chain_reference.py pubkey <hex>              prints "on-curve" or "off-curve"

The genesis block is laid out byte by byte from its field list: transaction (version, time,
inputs, outputs, lock time), then the 80-byte header, the transaction count, the transaction
and the empty block signature. Hashes are printed as numbers, most significant byte first.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import base58check_decode, compact_size, push_data, sha256d  # noqa: E402


def var_bytes(data):
    return compact_size(len(data)) + data


def genesis(alert_key):
    time = 1497792488
    script_sig = push_data(struct.pack("<I", time)) + push_data(b"\x04") + push_data(b"Pelmora")
    script_pubkey = push_data(alert_key) + b"\xac"
    tx = struct.pack("<iI", 1, time)
    tx += compact_size(1) + b"\x00" * 32 + struct.pack("<I", 0xFFFFFFFF)
    tx += var_bytes(script_sig) + struct.pack("<I", 0xFFFFFFFF)
    tx += compact_size(1) + struct.pack("<q", 100000000) + var_bytes(script_pubkey)
    tx += struct.pack("<I", 0)
    merkle = sha256d(tx)  # one transaction: the root is its id
    header = struct.pack("<i", 1) + b"\x00" * 32 + merkle
    header += struct.pack("<III", time, 0x1E00FFFF, 100)
    assert len(header) == 80
    block = header + compact_size(1) + tx + var_bytes(b"")
    print("block", block.hex())
    print("hash", sha256d(header)[::-1].hex())
    print("merkle", merkle[::-1].hex())


def address(text):
    try:
        raw = base58check_decode(text)
    except ValueError:
        raw = b""
    if not raw:
        print("invalid")
        return
    print(raw[0], raw[1:].hex())


def pubkey(hex_text):
    import ecdsa

    data = bytes.fromhex(hex_text)
    try:
        if len(data) != 65 or data[0] != 4:
            raise ValueError("not an uncompressed key")
        ecdsa.VerifyingKey.from_string(data[1:], curve=ecdsa.SECP256k1)
    except Exception:  # any refusal of the point
        print("off-curve")
        return
    print("on-curve")


if __name__ == "__main__":
    {"genesis": lambda a: genesis(bytes.fromhex(a)), "address": address, "pubkey": pubkey}[
        sys.argv[1]
    ](sys.argv[2])
