"""Reference for the test block solver: for each 80-byte header (hex, one per line on stdin)
prints the lowest nonce whose double SHA-256 meets the header's compact target, or "none" after
the given limit of nonces. Python hashlib only, written from the header and compact formats."""
import hashlib
import struct
import sys

LIMIT = int(sys.argv[1]) if len(sys.argv) > 1 else 1 << 22


def target_of(bits):
    size, mantissa = bits >> 24, bits & 0x7FFFFF
    return mantissa >> 8 * (3 - size) if size <= 3 else mantissa << 8 * (size - 3)


for line in sys.stdin:
    header = bytes.fromhex(line.strip())
    target = target_of(struct.unpack("<I", header[72:76])[0])
    prefix = hashlib.sha256(header[:76])
    answer = "none"
    for nonce in range(LIMIT):
        h = prefix.copy()
        h.update(struct.pack("<I", nonce))
        if int.from_bytes(hashlib.sha256(h.digest()).digest(), "little") <= target:
            answer = str(nonce)
            break
    print(answer)
