#!/usr/bin/python3
"""Independent multisig redeem scripts and their script addresses for the multisig window's tests.

Arguments: SCRIPTPREFIX M KEY... (the address prefix and the public keys in hex). Prints the
redeem script in hex and its Base58Check script address, one per line.
Or: decode HEX: reads a raw transaction (version, time, inputs, outputs, lock time, the documented
little-endian fields and compact sizes) and prints it as JSON with its id. The script is built from
the documented opcodes (OP_1..OP_16 = 0x51..0x60, direct pushes, OP_CHECKMULTISIG = 0xae); the
hash, Base58Check and the decoder are the whole-node tests' (test/functional/chainbuild.py, whose
RIPEMD-160 is checked against its published test values when it loads).
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "functional"))
from chainbuild import base58check, decode_tx, hash160  # noqa: E402


def main():
    if sys.argv[1] == "decode":
        print(json.dumps(decode_tx(bytes.fromhex(sys.argv[2]), exact=True)))
        return
    prefix = bytes.fromhex(sys.argv[1])
    required = int(sys.argv[2])
    keys = [bytes.fromhex(k) for k in sys.argv[3:]]
    script = bytes([0x50 + required])
    for key in keys:
        script += bytes([len(key)]) + key
    script += bytes([0x50 + len(keys), 0xAE])
    print(script.hex())
    print(base58check(prefix + hash160(script)))


if __name__ == "__main__":
    main()
