#!/usr/bin/python3
"""A scripted peer's messages and signed alerts, written from the peer protocol's byte layout
alone (hashlib and python3-ecdsa only).

Message: 4 bytes message start, 12-byte command padded with NUL, payload length uint32 LE,
first 4 bytes of SHA-256(SHA-256(payload)), payload.
"version": int32 version, uint64 services, int64 time, receiver address (uint64 services, 16
bytes address, port big-endian), sender address, uint64 nonce, compact-size sub-version, int32
start height. "inv": compact-size count, then per item int32 type and 32 hash bytes.
Alert body: compact-size length and the payload, compact-size length and the DER signature of
SHA-256(SHA-256(payload)). Payload: int32 version, int64 relay-until, int64 expiration, int32 id,
int32 cancel, set of int32 (compact-size count, ascending), int32 min version, int32 max
version, set of strings, int32 priority, strings comment, status bar, extra.

  peer_script.py frames MAGICHEX SPEC ...   hex of the framed messages; SPEC is CMD[:PAYLOADHEX],
     @version=VERSION,NONCE,TIME or @inv=TYPE/HASH,... (hashes as numbers, most significant first)
  peer_script.py alerts NOW SPEC...                     a fresh key, then one alert per SPEC
     SPEC = id,cancel,minver,maxver,priority,expires_in,status   (status last, may hold commas)
     prints "key <hex of the uncompressed public key>", then "alert <id> <body hex>" each
"""
import hashlib
import os
import struct
import sys

import ecdsa
from ecdsa.util import sigencode_der_canonize

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import compact_size, sha256d  # noqa: E402


def string(s):
    b = s.encode()
    return compact_size(len(b)) + b


def frame(magic, command, payload):
    return (magic + command.encode().ljust(12, b"\0") + struct.pack("<I", len(payload)) +
            sha256d(payload)[:4] + payload)


def address(ip4, port):
    return (struct.pack("<Q", 1) + b"\0" * 10 + b"\xff\xff" + bytes(ip4) +
            struct.pack(">H", port))


def version_payload(version, nonce, now):
    return (struct.pack("<iQq", version, 1, now) + address([127, 0, 0, 1], 20000) +
            address([127, 0, 0, 1], 20000) + struct.pack("<Q", nonce) + string("/script:1.0/") +
            struct.pack("<i", 0))


def alert_payload(nid, cancel, minver, maxver, priority, expiration, status, relay_until=0):
    return (struct.pack("<iqqii", 1, relay_until, expiration, nid, cancel) + compact_size(0) +
            struct.pack("<ii", minver, maxver) + compact_size(0) + struct.pack("<i", priority) +
            string("") + string(status) + string(""))


def main():
    if sys.argv[1] == "frames":
        magic = bytes.fromhex(sys.argv[2])
        out = b""
        for spec in sys.argv[3:]:
            if spec.startswith("@version="):
                version, nonce, now = (int(f) for f in spec[9:].split(","))
                out += frame(magic, "version", version_payload(version, nonce, now))
                continue
            if spec.startswith("@inv="):
                items = [item.split("/") for item in spec[5:].split(",")]
                payload = compact_size(len(items)) + b"".join(
                    struct.pack("<i", int(t)) + bytes.fromhex(h)[::-1] for t, h in items)
                out += frame(magic, "inv", payload)
                continue
            command, _, payload = spec.partition(":")
            out += frame(magic, command, bytes.fromhex(payload))
        print(out.hex())
    elif sys.argv[1] == "alerts":
        now = int(sys.argv[2])
        key = ecdsa.SigningKey.generate(curve=ecdsa.SECP256k1, hashfunc=hashlib.sha256)
        print("key 04" + key.get_verifying_key().to_string().hex())
        for spec in sys.argv[3:]:
            fields = spec.split(",", 6)
            nid, cancel, minver, maxver, priority, expires_in = (int(f) for f in fields[:6])
            payload = alert_payload(nid, cancel, minver, maxver, priority, now + expires_in,
                                    fields[6])
            sig = key.sign_digest_deterministic(sha256d(payload), hashfunc=hashlib.sha256,
                                                sigencode=sigencode_der_canonize)
            body = compact_size(len(payload)) + payload + compact_size(len(sig)) + sig
            print("alert %d %s" % (nid, body.hex()))


if __name__ == "__main__":
    main()
