"""Blocks and transactions for whole-node tests, written from the byte formats alone: the
serialization of transactions and blocks, the merkle root and the header hash (the byte layouts
shared in test/support/byteforms.py), a secp256k1 key pair
with its address and private-key text, a small decoder of raw transactions, and the C++ nonce
solver (the main network's easiest target costs about 2^24 hashes, too slow for Python).

Python 3 standard library only; nothing here calls the node's own code except the solver, which
only searches nonces (its result is checked here by hashing the header again).
"""
import hashlib
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import (Block, Reader, Tx, compact_size, hash_hex, merkle_root, push_data,  # noqa: E402,F401
                       script_number, sha256d, target_of)

COIN = 100000000


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def decode_tx(raw):
    """The fields of a serialized transaction, as plain values."""
    r = Reader(raw)
    version, time = struct.unpack("<iI", r.take(8))
    vin = []
    for _ in range(r.compact()):
        txid = r.take(32)
        n = struct.unpack("<I", r.take(4))[0]
        script = r.take(r.compact())
        seq = struct.unpack("<I", r.take(4))[0]
        vin.append({"txid": hash_hex(txid), "vout": n, "scriptSig": script.hex(), "sequence": seq})
    vout = []
    for _ in range(r.compact()):
        value = struct.unpack("<q", r.take(8))[0]
        script = r.take(r.compact())
        vout.append({"value": value, "script": script.hex()})
    locktime = struct.unpack("<I", r.take(4))[0]
    return {"txid": hash_hex(sha256d(raw[:r.pos])), "version": version, "time": time,
            "vin": vin, "vout": vout, "locktime": locktime}


def solve(block, solver):
    """Sets the block's nonce so that its hash meets its target."""
    header = block.header()
    out = subprocess.run([solver, header.hex()], check=True, capture_output=True, text=True)
    solved = bytes.fromhex(out.stdout.strip())
    assert solved[:76] == header[:76]
    block.nonce = struct.unpack("<I", solved[76:80])[0]
    assert int.from_bytes(block.hash(), "little") <= target_of(block.bits)


def solver_path():
    return os.environ["PELMORA_SOLVER"]


# secp256k1, affine arithmetic: enough for one public key per test.
P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def point_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], P - 2, P) % P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], P - 2, P) % P
    x = (lam * lam - a[0] - b[0]) % P
    return (x, (lam * (a[0] - x) - a[1]) % P)


def point_mul(k, point=G):
    result = None
    while k:
        if k & 1:
            result = point_add(result, point)
        point = point_add(point, point)
        k >>= 1
    return result


B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58check(payload):
    data = payload + sha256d(payload)[:4]
    n = int.from_bytes(data, "big")
    text = ""
    while n:
        n, r = divmod(n, 58)
        text = B58[r] + text
    return "1" * (len(data) - len(data.lstrip(b"\x00"))) + text


class Key:
    """A compressed key pair with its address and private-key text under the given prefixes."""

    def __init__(self, secret, pubkey_prefix, secret_prefix):
        self.secret = secret
        x, y = point_mul(secret)
        self.pubkey = bytes([2 + (y & 1)]) + x.to_bytes(32, "big")
        self.key_id = hash160(self.pubkey)
        self.address = base58check(bytes([pubkey_prefix]) + self.key_id)
        self.wif = base58check(bytes([secret_prefix]) + secret.to_bytes(32, "big") + b"\x01")

    def p2pkh(self):
        return b"\x76\xa9" + push_data(self.key_id) + b"\x88\xac"


def script_address(script, script_prefix):
    return base58check(bytes([script_prefix]) + hash160(script))


def coinbase(height, time, pay_script, value):
    script_sig = script_number(height) + b"\x00"
    return Tx(time=time, vin=[(b"\x00" * 32, 0xFFFFFFFF, script_sig, 0xFFFFFFFF)],
              vout=[(value, pay_script)])


if __name__ == "__main__":
    # "chainbuild.py decode <hex>": the decoded transaction as JSON, for the unit tests.
    # "chainbuild.py p2sh <script hex> <prefix>": the script's address.
    import json
    import sys
    if sys.argv[1] == "decode":
        print(json.dumps(decode_tx(bytes.fromhex(sys.argv[2]))))
    elif sys.argv[1] == "p2sh":
        print(script_address(bytes.fromhex(sys.argv[2]), int(sys.argv[3])))
    else:
        sys.exit("unknown request")
