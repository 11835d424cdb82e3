"""Blocks and transactions for whole-node tests, written from the byte formats alone: the
serialization of transactions and blocks, the merkle root and the header hash (the byte layouts
shared in test/support/byteforms.py), RIPEMD-160 and Base58Check, a secp256k1 key pair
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
from byteforms import (Block, Reader, Tx, base58_decode, base58check,  # noqa: E402,F401
                       base58check_decode, compact_size, hash_hex, merkle_root, push_data,
                       script_number, sha256d, target_of)

COIN = 100000000


# RIPEMD-160 from the published algorithm: hashlib offers it only where OpenSSL's legacy
# provider is loaded. Checked against the published test values when this module loads.
R_LEFT = [
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13]
R_RIGHT = [
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11]
S_LEFT = [
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6]
S_RIGHT = [
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11]
K_LEFT = [0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E]
K_RIGHT = [0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000]
MASK = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def f(j, x, y, z):
    if j < 16:
        return x ^ y ^ z
    if j < 32:
        return (x & y) | (~x & z & MASK)
    if j < 48:
        return (x | (~y & MASK)) ^ z
    if j < 64:
        return (x & z) | (y & ~z & MASK)
    return x ^ (y | (~z & MASK))


def ripemd160(data):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    msg = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + (8 * len(data)).to_bytes(8, "little")
    for block in range(0, len(msg), 64):
        x = [int.from_bytes(msg[block + 4 * i:block + 4 * i + 4], "little") for i in range(16)]
        al, bl, cl, dl, el = h
        ar, br, cr, dr, er = h
        for j in range(80):
            t = (rol((al + f(j, bl, cl, dl) + x[R_LEFT[j]] + K_LEFT[j // 16]) & MASK, S_LEFT[j]) + el) & MASK
            al, el, dl, cl, bl = el, dl, rol(cl, 10), bl, t
            t = (rol((ar + f(79 - j, br, cr, dr) + x[R_RIGHT[j]] + K_RIGHT[j // 16]) & MASK, S_RIGHT[j]) + er) & MASK
            ar, er, dr, cr, br = er, dr, rol(cr, 10), br, t
        t = (h[1] + cl + dr) & MASK
        h[1] = (h[2] + dl + er) & MASK
        h[2] = (h[3] + el + ar) & MASK
        h[3] = (h[4] + al + br) & MASK
        h[4] = (h[0] + bl + cr) & MASK
        h[0] = t
    return b"".join(v.to_bytes(4, "little") for v in h)


def check_ripemd160():
    published = {
        b"": "9c1185a5c5e9fc54612808977ee8f548b2258d31",
        b"abc": "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc",
        b"message digest": "5d0689ef49d2fae572b881b123a85ffa21595f36",
        b"1234567890" * 8: "9b752e45573d4b39f4dbd3323cab82bf63326bfb",
    }
    for data, digest in published.items():
        assert ripemd160(data).hex() == digest, data


check_ripemd160()


def hash160(data):
    return ripemd160(hashlib.sha256(data).digest())


def decode_tx(raw, exact=False):
    """The fields of a serialized transaction, as plain values; exact: bytes after it are an
    error."""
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
    if exact and not r.done():
        raise ValueError("trailing bytes")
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
