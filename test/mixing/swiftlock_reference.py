#!/usr/bin/python3
"""Independent byte forms, identifiers, signed texts and signatures of the instant-lock messages,
written from their published layouts with struct, hashlib and python3-ecdsa (Debian). Knows
nothing of the node's code.

One argument, a JSON object with "kind" and its fields; prints one JSON object. Hashes are given
in display order (most significant digit first), bytes as hex; transactions and inputs as in
mixwire_reference.py.
Kinds and their answers:
  txlreq  {tx}                                   -> {payload, txid}
  txlvote {txhash, vin, height, secret | sig}    -> {payload, id, text, sig}
The identifier of a vote is the collateral hash plus its index plus the voted hash, read as
little-endian 256-bit numbers, modulo 2^256; the signed text is the voted hash's 64 digits
followed by the decimal height.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from mixwire_reference import signature, tx_bytes, txin_bytes, var_bytes  # noqa: E402
from byteforms import sha256d  # noqa: E402


def number(hash_display):
    """The hash as the number its 32 stored bytes spell, first byte least significant."""
    return int.from_bytes(bytes.fromhex(hash_display)[::-1], "little")


def display(value):
    return value.to_bytes(32, "little")[::-1].hex()


def main():
    a = json.loads(sys.argv[1])
    kind = a["kind"]
    if kind == "txlreq":
        raw = tx_bytes(a["tx"])
        out = {"payload": raw.hex(), "txid": sha256d(raw)[::-1].hex()}
    elif kind == "txlvote":
        prevhash, n = a["vin"][0], a["vin"][1]
        ident = (number(prevhash) + n + number(a["txhash"])) % (1 << 256)
        text = a["txhash"] + "%d" % a["height"]
        sig = signature(a, text) if a.get("secret") else bytes.fromhex(a.get("sig", ""))
        payload = bytes.fromhex(a["txhash"])[::-1] + txin_bytes(a["vin"]) + var_bytes(sig) + \
            struct.pack("<i", a["height"])
        out = {"payload": payload.hex(), "id": display(ident), "text": text, "sig": sig.hex()}
    else:
        raise SystemExit("unknown kind " + kind)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
