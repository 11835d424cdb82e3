#!/usr/bin/python3
"""Independent decoder and signature check of a signed transaction, with python3-ecdsa (Debian).

Arguments: the transaction's hex, then one hex locking script per input (the output each input
spends: pay to key hash or pay to public key). Decodes the transaction (version, time, inputs,
outputs, lock time), computes each input's legacy signature hash (the whole hash type byte
SIGHASH_ALL), checks the key against the locking script and the DER signature with ecdsa.
Prints "in N ok" or "in N bad-REASON" per input and "out VALUE SCRIPTHEX" per output ("-" for
an empty script).
"""
import hashlib
import os
import struct
import sys

from ecdsa import SECP256k1, BadSignatureError, VerifyingKey
from ecdsa.util import sigdecode_der

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import Reader, compact_size as compact, sha256d  # noqa: E402


def hash160(b):
    return hashlib.new("ripemd160", hashlib.sha256(b).digest()).digest()


def decode(raw):
    r = Reader(raw)
    tx = {"version": r.u32(), "time": r.u32(), "vin": [], "vout": []}
    for _ in range(r.compact()):
        prev = r.take(32)
        n = r.u32()
        script = r.take(r.compact())
        seq = r.u32()
        tx["vin"].append([prev, n, script, seq])
    for _ in range(r.compact()):
        value = r.i64()
        tx["vout"].append([value, r.take(r.compact())])
    tx["locktime"] = r.u32()
    if r.pos != len(raw):
        raise ValueError("trailing bytes")
    return tx


def encode(tx):
    out = struct.pack("<II", tx["version"], tx["time"]) + compact(len(tx["vin"]))
    for prev, n, script, seq in tx["vin"]:
        out += prev + struct.pack("<I", n) + compact(len(script)) + script + struct.pack("<I", seq)
    out += compact(len(tx["vout"]))
    for value, script in tx["vout"]:
        out += struct.pack("<q", value) + compact(len(script)) + script
    return out + struct.pack("<I", tx["locktime"])


def pushes(script):
    items, i = [], 0
    while i < len(script):
        op = script[i]
        i += 1
        if 1 <= op <= 75:
            n = op
        elif op == 76:
            n = script[i]
            i += 1
        elif op == 77:
            n = int.from_bytes(script[i:i + 2], "little")
            i += 2
        else:
            raise ValueError("not a push-only script")
        items.append(script[i:i + n])
        i += n
    return items


def check_input(tx, i, script_pubkey):
    items = pushes(tx["vin"][i][2])
    if script_pubkey[:3] == b"\x76\xa9\x14" and len(script_pubkey) == 25:
        if len(items) != 2:
            return "bad-pushes"
        sig, pub = items
        if hash160(pub) != script_pubkey[3:23]:
            return "bad-keyhash"
    elif script_pubkey[-1] == 0xAC and len(items) == 1:
        sig, pub = items[0], script_pubkey[1:-1]
    else:
        return "bad-template"
    if sig[-1] != 1:
        return "bad-hashtype"
    copy = {"version": tx["version"], "time": tx["time"], "locktime": tx["locktime"],
            "vout": tx["vout"],
            "vin": [[p, n, script_pubkey if j == i else b"", s]
                    for j, (p, n, _, s) in enumerate(tx["vin"])]}
    digest = sha256d(encode(copy) + struct.pack("<I", 1))
    vk = VerifyingKey.from_string(pub, curve=SECP256k1)
    try:
        vk.verify_digest(sig[:-1], digest, sigdecode=sigdecode_der)
    except BadSignatureError:
        return "bad-signature"
    return "ok"


def main():
    tx = decode(bytes.fromhex(sys.argv[1]))
    scripts = [bytes.fromhex(a) for a in sys.argv[2:]]
    if len(scripts) != len(tx["vin"]):
        print("bad-input-count")
        return
    for i, spk in enumerate(scripts):
        print("in", i, check_input(tx, i, spk))
    for value, script in tx["vout"]:
        print("out", value, script.hex() or "-")


if __name__ == "__main__":
    main()
