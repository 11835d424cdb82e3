#!/usr/bin/python3
"""Independent check of a signed alert with python3-ecdsa (Debian) and struct.

Arguments: PAYLOAD SIGNATURE PUBKEY (hex) STATUS (hex of the UTF-8 text) MINVER MAXVER PRIORITY ID
CANCEL. Reads the payload as little-endian fields with compact-size counts, checks them against
the arguments and the DER signature of its double SHA-256 against the key; prints the relay and
expiry times, or exits non-zero with the reason.
"""
import hashlib
import struct
import sys

from ecdsa import SECP256k1, VerifyingKey
from ecdsa.util import sigdecode_der


def main():
    payload = bytes.fromhex(sys.argv[1])
    signature = bytes.fromhex(sys.argv[2])
    key = VerifyingKey.from_string(bytes.fromhex(sys.argv[3]), curve=SECP256k1)
    status = bytes.fromhex(sys.argv[4])
    minver, maxver, priority, alert_id, cancel = (int(v) for v in sys.argv[5:10])
    version, relay_until, expiration, got_id, got_cancel = struct.unpack_from("<iqqii", payload)
    at = 28
    rest = struct.pack("<B", 0) + struct.pack("<ii", minver, maxver) + struct.pack("<B", 0) + \
        struct.pack("<i", priority) + b"\x00" + bytes([len(status)]) + status + b"\x00"
    if (version, got_id, got_cancel) != (95605, alert_id, cancel) or payload[at:] != rest:
        sys.exit("payload fields differ: %s" % payload.hex())
    digest = hashlib.sha256(hashlib.sha256(payload).digest()).digest()
    if not key.verify_digest(signature, digest, sigdecode=sigdecode_der):
        sys.exit("signature does not verify")
    print(relay_until, expiration)


if __name__ == "__main__":
    main()
