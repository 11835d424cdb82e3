#!/usr/bin/python3
# Independent reference for stealth payments, on Debian's python3-ecdsa (secp256k1), hashlib and
# python3-cryptography (AES-256-CBC, PKCS#7), written from the payment rules alone.
# "enc d:b:e:texthex" prints, space-separated: the scan key Q=d*G, the spend key R=b*G, the
# ephemeral key P=e*G (compressed hex), the shared secret c = SHA-256(compressed e*Q), the
# one-time key R + c*G, its secret (b + c) mod n, the stealth address text of (options 0, Q, R),
# HASH160 of the one-time key, and the narration encrypted under key c and IV = the first 16
# bytes of P ("-" for an empty text).
# "recv d:b:Phex" prints, from the receiver's side: the shared secret SHA-256(compressed d*P),
# the one-time key R + c*G, its secret (b + c) mod n and HASH160 of the one-time key.
# "dec d:b:Phex:cipherhex" prints the narration (hex) the scan secret d recovers from a marker.
import hashlib
import sys

from base58_ref import encode as b58
from cryptography.hazmat.primitives import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from ecdsa import SECP256k1, VerifyingKey

G = SECP256k1.generator
N = SECP256k1.order


def compressed(point) -> bytes:
    return bytes([2 + (point.y() & 1)]) + point.x().to_bytes(32, "big")


def stealth_text(options: int, scan: bytes, spend: bytes) -> str:
    raw = bytes([0x4B, options]) + scan + bytes([1]) + spend + bytes([0, 0])
    return b58(raw + hashlib.sha256(hashlib.sha256(raw).digest()).digest()[:4])


def hash160(data: bytes) -> bytes:
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def encrypt(key: bytes, iv: bytes, text: bytes) -> bytes:
    padder = padding.PKCS7(128).padder()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(padder.update(text) + padder.finalize()) + enc.finalize()


def decrypt(key: bytes, iv: bytes, data: bytes) -> bytes:
    dec = Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(dec.update(data) + dec.finalize()) + unpadder.finalize()


mode = sys.argv[1]
for arg in sys.argv[2:]:
    parts = arg.split(":")
    if mode == "enc":
        d, b, e = (int(x, 16) for x in parts[:3])
        text = bytes.fromhex(parts[3]) if len(parts) > 3 else b""
        Q, R, P = d * G, b * G, e * G
        c = hashlib.sha256(compressed(e * Q)).digest()
        one_time = R + int.from_bytes(c, "big") * G
        secret = (b + int.from_bytes(c, "big")) % N
        narration = encrypt(c, compressed(P)[:16], text).hex() if text else "-"
        print(compressed(Q).hex(), compressed(R).hex(), compressed(P).hex(), c.hex(),
              compressed(one_time).hex(), "%064x" % secret,
              stealth_text(0, compressed(Q), compressed(R)), hash160(compressed(one_time)).hex(),
              narration)
    elif mode == "recv":
        d, b = int(parts[0], 16), int(parts[1], 16)
        P = VerifyingKey.from_string(bytes.fromhex(parts[2]), curve=SECP256k1).pubkey.point
        c = hashlib.sha256(compressed(d * P)).digest()
        one_time = b * G + int.from_bytes(c, "big") * G
        print(c.hex(), compressed(one_time).hex(), "%064x" % ((b + int.from_bytes(c, "big")) % N),
              hash160(compressed(one_time)).hex())
    else:
        d = int(parts[0], 16)
        P = VerifyingKey.from_string(bytes.fromhex(parts[2]), curve=SECP256k1).pubkey.point
        c = hashlib.sha256(compressed(d * P)).digest()
        print(decrypt(c, bytes.fromhex(parts[2])[:16], bytes.fromhex(parts[3])).hex())
