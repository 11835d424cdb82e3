#!/usr/bin/python3
"""Independent ECDSA on secp256k1 for the key tests, with python3-ecdsa (Debian).

Each argument is SECRET:DIGEST:EXTRA (hex, hex, decimal), or hash160:DATA (hex), which prints
RIPEMD-160 of SHA-256 of the data. For each SECRET:DIGEST:EXTRA it prints a line:
the RFC 6979 DER signature with low S (extra data: EXTRA as 4 little-endian bytes and 28 zero
bytes, none when EXTRA is 0), then r||s and the recovery id of the signature without extra
data, then the compressed and the uncompressed public key.
"""
import hashlib
import sys

from ecdsa import SECP256k1, SigningKey, rfc6979
from ecdsa.util import sigencode_der_canonize

N = SECP256k1.order
G = SECP256k1.generator


def main():
    for arg in sys.argv[1:]:
        if arg.startswith("hash160:"):
            data = bytes.fromhex(arg[len("hash160:"):])
            print(hashlib.new("ripemd160", hashlib.sha256(data).digest()).hexdigest())
            continue
        secret_hex, digest_hex, extra_text = arg.split(":")
        secret = bytes.fromhex(secret_hex)
        digest = bytes.fromhex(digest_hex)
        extra = int(extra_text)
        sk = SigningKey.from_string(secret, curve=SECP256k1, hashfunc=hashlib.sha256)
        extra_data = b"" if extra == 0 else extra.to_bytes(4, "little") + bytes(28)
        der = sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                           sigencode=sigencode_der_canonize,
                                           extra_entropy=extra_data)

        # The recoverable form worked out by hand from the same nonce.
        x = int.from_bytes(secret, "big")
        k = rfc6979.generate_k(N, x, hashlib.sha256, digest)
        point = k * G
        r = point.x() % N
        e = int.from_bytes(digest, "big")
        s = pow(k, -1, N) * (e + r * x) % N
        recid = (point.y() & 1) | (2 if point.x() >= N else 0)
        if s > N // 2:
            s = N - s
            recid ^= 1
        compact = r.to_bytes(32, "big") + s.to_bytes(32, "big")

        vk = sk.get_verifying_key()
        print(der.hex(), compact.hex(), recid, vk.to_string("compressed").hex(),
              vk.to_string("uncompressed").hex())


if __name__ == "__main__":
    main()
