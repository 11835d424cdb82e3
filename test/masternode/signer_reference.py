#!/usr/bin/python3
"""Independent masternode message signatures with python3-ecdsa (Debian) and hashlib.

Commands, one per line on standard input, answers one per line on standard output:
  sign SECRET MESSAGE       -> the compact signature (hex) of the message by the compressed key,
                               then by the uncompressed key
  recover SIGNATURE MESSAGE -> the public key (hex) recovered from a compact signature, its form
                               taken from the header byte; "none" when no key can be recovered
  wif PREFIX SECRET FLAG    -> Base58Check of prefix || secret (|| 01 when FLAG is 1)
  hash160 DATA              -> RIPEMD-160 of SHA-256
All arguments are hex (the message as its bytes); the empty message is written "-".
The digest is SHA-256d(compact size || "Pelmora Signed Message:\\n" || compact size || message).
"""
import hashlib
import os
import sys

from ecdsa import SECP256k1, SigningKey
from ecdsa.ellipticcurve import Point
from ecdsa.util import sigencode_strings_canonize

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "rpc"))
from byteforms import compact_size, sha256d  # noqa: E402
from msgsign_reference import CURVE, G, N, P, base58check  # noqa: E402

PREFIX = b"Pelmora Signed Message:\n"


def digest_of(message):
    return sha256d(compact_size(len(PREFIX)) + PREFIX + compact_size(len(message)) + message)


def point_bytes(point, compressed):
    x = point.x().to_bytes(32, "big")
    if compressed:
        return bytes([2 + (point.y() & 1)]) + x
    return b"\x04" + x + point.y().to_bytes(32, "big")


def recover(recid, r, s, digest):
    """The public point for recovery id recid, or None (SEC 1, 4.1.6)."""
    x = r + (recid // 2) * N
    if x >= P or not 0 < r < N or not 0 < s < N:
        return None
    alpha = (pow(x, 3, P) + 7) % P
    beta = pow(alpha, (P + 1) // 4, P)
    if beta * beta % P != alpha:
        return None
    y = beta if beta % 2 == recid % 2 else P - beta
    R = Point(CURVE, x, y, N)
    e = int.from_bytes(digest, "big")
    return (R * s + G * ((-e) % N)) * pow(r, -1, N)


def sign(secret, message):
    sk = SigningKey.from_string(secret, curve=SECP256k1, hashfunc=hashlib.sha256)
    point = sk.get_verifying_key().pubkey.point
    digest = digest_of(message)
    r_bytes, s_bytes = sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                                    sigencode=sigencode_strings_canonize)
    r, s = int.from_bytes(r_bytes, "big"), int.from_bytes(s_bytes, "big")
    recid = next(i for i in range(4)
                 if (q := recover(i, r, s, digest)) is not None
                 and q.x() == point.x() and q.y() == point.y())
    return [bytes([27 + recid + extra]) + r_bytes + s_bytes for extra in (4, 0)]


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def main():
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        if words[0] == "sign":
            print(" ".join(sig.hex() for sig in sign(unhex(words[1]), unhex(words[2]))))
        elif words[0] == "recover":
            sig = unhex(words[1])
            point = None
            if len(sig) == 65 and 27 <= sig[0] <= 34:
                point = recover((sig[0] - 27) & 3, int.from_bytes(sig[1:33], "big"),
                                int.from_bytes(sig[33:], "big"), digest_of(unhex(words[2])))
            print("none" if point is None else point_bytes(point, sig[0] >= 31).hex())
        elif words[0] == "wif":
            payload = unhex(words[1]) + unhex(words[2]) + (b"\x01" if words[3] == "1" else b"")
            print(base58check(payload))
        elif words[0] == "hash160":
            data = unhex(words[1])
            print(hashlib.new("ripemd160", hashlib.sha256(data).digest()).hexdigest())
        else:
            raise SystemExit("unknown command " + words[0])


if __name__ == "__main__":
    main()
