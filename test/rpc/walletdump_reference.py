#!/usr/bin/python3
"""Independent reader and writer of wallet dump files, and multisignature addresses, for the
wallet command tests; python3-ecdsa (Debian) and hashlib only.

  read KEYPREFIX SECRETPREFIX FILE
      Prints one JSON object: "header" (the lines before the first empty line), "keys" (per key
      line: secret hex, compressed flag, address derived here, address the line names, time
      text, seconds since 1970 by calendar.timegm, marker word, label unescaped), "footer".
  write KEYPREFIX SECRETPREFIX FILE SPEC
      SPEC is a JSON list of [secret hex, compressed, time text, [words...]]; each line is the
      Base58Check secret, the time text and the words joined by single spaces. The address of
      each key (derived here) is printed, one JSON list.
  multisig SCRIPTPREFIX REQUIRED KEYHEX...
      Prints {"redeemScript": hex, "address": Base58Check of the script's hash160}.
"""
import calendar
import hashlib
import json
import os
import sys
import time

from ecdsa import SECP256k1, SigningKey

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import base58check, base58check_decode  # noqa: E402



def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def public_key(secret, compressed):
    point = SigningKey.from_string(secret, curve=SECP256k1).get_verifying_key().pubkey.point
    x = point.x().to_bytes(32, "big")
    if compressed:
        return bytes([2 + (point.y() & 1)]) + x
    return b"\x04" + x + point.y().to_bytes(32, "big")


def unescape(text):
    out = bytearray()
    i = 0
    raw = text.encode("latin-1")
    while i < len(raw):
        if raw[i:i + 1] == b"%" and i + 2 < len(raw):
            try:
                out.append(int(raw[i + 1:i + 3].decode("ascii"), 16))
                i += 3
                continue
            except ValueError:
                pass
        out.append(raw[i])
        i += 1
    return out.hex()


def read(key_prefix, secret_prefix, path):
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\n")
    assert lines[-1] == "", "the file ends with a line end"
    lines = lines[:-1]
    blank = lines.index("")
    out = {"header": lines[:blank], "keys": []}
    rest = lines[blank + 1:]
    last_blank = len(rest) - 1 - rest[::-1].index("")
    for line in rest[:last_blank]:
        words = line.split(" ")
        payload = base58check_decode(words[0])
        assert payload.startswith(secret_prefix)
        secret = payload[len(secret_prefix):len(secret_prefix) + 32]
        compressed = len(payload) == len(secret_prefix) + 33
        if compressed:
            assert payload[-1] == 1
        entry = {
            "secret": secret.hex(),
            "compressed": compressed,
            "derived": base58check(key_prefix + hash160(public_key(secret, compressed))),
            "time": words[1],
            "seconds": calendar.timegm(time.strptime(words[1], "%Y-%m-%dT%H:%M:%SZ")),
            "marker": words[2],
            "label": unescape(words[2][6:]) if words[2].startswith("label=") else None,
            "hash": words[3],
            "named": words[4][5:] if words[4].startswith("addr=") else None,
        }
        assert len(words) == 5
        out["keys"].append(entry)
    out["footer"] = rest[last_blank + 1:]
    print(json.dumps(out))


def write(key_prefix, secret_prefix, path, spec):
    addresses = []
    with open(path, "wb") as f:
        f.write(b"# a dump written by the test's own writer\r\n\r\n")
        for secret_hex, compressed, time_text, words in spec:
            secret = bytes.fromhex(secret_hex)
            wif = base58check(secret_prefix + secret + (b"\x01" if compressed else b""))
            f.write(" ".join([wif, time_text] + words).encode("latin-1") + b"\n")
            try:
                addresses.append(base58check(key_prefix + hash160(public_key(secret, compressed))))
            except Exception:  # a secret outside the group: no key, no address
                addresses.append(None)
        f.write(b"\n# End of dump")
    print(json.dumps(addresses))


def multisig(script_prefix, required, keys):
    script = bytes([0x50 + required])
    for key in keys:
        raw = bytes.fromhex(key)
        script += bytes([len(raw)]) + raw
    script += bytes([0x50 + len(keys), 0xAE])
    print(json.dumps({"redeemScript": script.hex(),
                      "address": base58check(script_prefix + hash160(script))}))


def main():
    if sys.argv[1] == "read":
        read(bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "write":
        write(bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), sys.argv[4],
              json.loads(sys.argv[5]))
    elif sys.argv[1] == "multisig":
        multisig(bytes.fromhex(sys.argv[2]), int(sys.argv[3]), sys.argv[4:])


if __name__ == "__main__":
    main()
