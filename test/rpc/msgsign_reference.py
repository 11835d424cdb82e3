#!/usr/bin/python3
"""Independent addresses and message signatures for the node command tests, with python3-ecdsa
(Debian) and hashlib.

Arguments: KEYPREFIX SCRIPTPREFIX SECRET MESSAGE (prefixes and secret in hex, the message in hex
of its UTF-8 bytes). Prints one JSON object: the compressed and uncompressed public keys, their
Base58Check addresses under KEYPREFIX, a script address under SCRIPTPREFIX for RIPEMD-160 of
SHA-256 of the secret, and compact recoverable signatures (Base64) of the message behind the
signed-message text, one per key form.
"""
import base64
import hashlib
import json
import os
import sys

from ecdsa import SECP256k1, SigningKey
from ecdsa.ellipticcurve import Point
from ecdsa.util import sigencode_strings_canonize

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import base58check, compact_size  # noqa: E402

CURVE = SECP256k1.curve
N = SECP256k1.order
G = SECP256k1.generator
P = CURVE.p()
SIGNED_MESSAGE_TEXT = b"Pelmora Signed Message:\n"


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def recovery_id(r, s, digest, point):
    """The id (0-3) under which recovery from (r, s) gives the signer's point."""
    e = int.from_bytes(digest, "big")
    for j in range(2):
        x = r + j * N
        if x >= P:
            continue
        alpha = (pow(x, 3, P) + 7) % P
        beta = pow(alpha, (P + 1) // 4, P)
        for parity in range(2):
            y = beta if beta % 2 == parity else P - beta
            R = Point(CURVE, x, y, N)
            Q = (R * s + G * ((-e) % N)) * pow(r, -1, N)
            if Q.x() == point.x() and Q.y() == point.y():
                return 2 * j + parity
    raise ValueError("no recovery id")


def main():
    key_prefix = bytes.fromhex(sys.argv[1])
    script_prefix = bytes.fromhex(sys.argv[2])
    secret = bytes.fromhex(sys.argv[3])
    message = bytes.fromhex(sys.argv[4])
    sk = SigningKey.from_string(secret, curve=SECP256k1, hashfunc=hashlib.sha256)
    point = sk.get_verifying_key().pubkey.point
    x = point.x().to_bytes(32, "big")
    y = point.y().to_bytes(32, "big")
    keys = {"compressed": bytes([2 + (point.y() & 1)]) + x, "uncompressed": b"\x04" + x + y}
    data = (compact_size(len(SIGNED_MESSAGE_TEXT)) + SIGNED_MESSAGE_TEXT +
            compact_size(len(message)) + message)
    digest = hashlib.sha256(hashlib.sha256(data).digest()).digest()
    r_bytes, s_bytes = sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                                    sigencode=sigencode_strings_canonize)
    r = int.from_bytes(r_bytes, "big")
    s = int.from_bytes(s_bytes, "big")
    recid = recovery_id(r, s, digest, point)
    out = {"scriptaddress": base58check(script_prefix + hash160(secret))}
    for name, key in keys.items():
        header = 27 + recid + (4 if name == "compressed" else 0)
        out[name] = key.hex()
        out["address_" + name] = base58check(key_prefix + hash160(key))
        out["signature_" + name] = base64.b64encode(bytes([header]) + r_bytes + s_bytes).decode()
    print(json.dumps(out))


if __name__ == "__main__":
    main()
