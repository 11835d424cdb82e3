#!/usr/bin/python3
# Independent stealth-address reference on Debian's python3-ecdsa (secp256k1 arithmetic) and
# hashlib. For each argument "d:b:e" (scan, spend and ephemeral secrets, 64 hex digits each) it
# prints, space-separated, Q=d*G, R=b*G, P=e*G (compressed hex), the shared secret
# c = SHA-256(compressed e*Q), the one-time key R + c*G and its secret (b + c) mod n as 64 hex
# digits, then the base58 stealth text of (options 0, Q, R).
import hashlib
import sys

from base58_ref import encode as b58
from ecdsa import SECP256k1

G = SECP256k1.generator
N = SECP256k1.order


def compressed(point) -> bytes:
    return bytes([2 + (point.y() & 1)]) + point.x().to_bytes(32, "big")


def stealth_text(options: int, scan: bytes, spend: bytes) -> str:
    raw = bytes([0x4B, options]) + scan + bytes([1]) + spend + bytes([0, 0])
    return b58(raw + hashlib.sha256(hashlib.sha256(raw).digest()).digest()[:4])


for arg in sys.argv[1:]:
    d, b, e = (int(x, 16) for x in arg.split(":"))
    Q, R, P = d * G, b * G, e * G
    c = hashlib.sha256(compressed(e * Q)).digest()
    one_time = R + int.from_bytes(c, "big") * G
    secret = (b + int.from_bytes(c, "big")) % N
    print(compressed(Q).hex(), compressed(R).hex(), compressed(P).hex(), c.hex(),
          compressed(one_time).hex(), "%064x" % secret, stealth_text(0, compressed(Q), compressed(R)))
