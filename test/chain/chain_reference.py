#!/usr/bin/python3
"""Independent reference for the chain parameters' tests, using only hashlib (and python3-ecdsa
for the curve check of the alert key).

  chain_reference.py genesis <alert key hex>   prints "block <hex>", "hash <hex>", "merkle <hex>"
  chain_reference.py address <base58 text>     prints "<prefix> <payload hex>" or "invalid"
  chain_reference.py pubkey <hex>              prints "on-curve" or "off-curve"

The genesis block is laid out byte by byte from its field list: transaction (version, time,
inputs, outputs, lock time), then the 80-byte header, the transaction count, the transaction
and the empty block signature. Hashes are printed as numbers, most significant byte first.
"""

import hashlib
import struct
import sys

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def dsha256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def push(data):
    assert len(data) < 0x4C
    return bytes([len(data)]) + data


def var_bytes(data):
    return compact_size(len(data)) + data


def genesis(alert_key):
    time = 1497792488
    script_sig = push(struct.pack("<I", time)) + push(b"\x04") + push(b"Pelmora")
    script_pubkey = push(alert_key) + b"\xac"
    tx = struct.pack("<iI", 1, time)
    tx += compact_size(1) + b"\x00" * 32 + struct.pack("<I", 0xFFFFFFFF)
    tx += var_bytes(script_sig) + struct.pack("<I", 0xFFFFFFFF)
    tx += compact_size(1) + struct.pack("<q", 100000000) + var_bytes(script_pubkey)
    tx += struct.pack("<I", 0)
    merkle = dsha256(tx)  # one transaction: the root is its id
    header = struct.pack("<i", 1) + b"\x00" * 32 + merkle
    header += struct.pack("<III", time, 0x1E00FFFF, 100)
    assert len(header) == 80
    block = header + compact_size(1) + tx + var_bytes(b"")
    print("block", block.hex())
    print("hash", dsha256(header)[::-1].hex())
    print("merkle", merkle[::-1].hex())


def address(text):
    n = 0
    for c in text:
        if c not in ALPHABET:
            print("invalid")
            return
        n = n * 58 + ALPHABET.index(c)
    body = n.to_bytes((n.bit_length() + 7) // 8, "big") if n else b""
    raw = b"\x00" * (len(text) - len(text.lstrip("1"))) + body
    if len(raw) < 5 or dsha256(raw[:-4])[:4] != raw[-4:]:
        print("invalid")
        return
    print(raw[0], raw[1:-4].hex())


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
