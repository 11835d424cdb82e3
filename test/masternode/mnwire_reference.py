#!/usr/bin/python3
"""Independent byte forms, hashes, signed texts and signatures of the masternode, payment-vote
and spork messages, written from their published layouts with hashlib and python3-ecdsa
(Debian). Knows nothing of the node's code.

One argument, a JSON object with "kind" and its fields (hex for bytes, hashes in display order);
prints one JSON object. Kinds:
  secret   {prefix, secret}                        -> {wif, compressed}
  spork    {secret, id, value, time}               -> {payload, hash, text, sig}
  mnw      {secret, height, payee, prevhash, n, score}
                                                   -> {payload, hash, text, sig}
  score    {blockhash, prevhash}                   -> {score}
  vmee     {secret, ip, port, prevhash, n, [scriptsig], sigtime, pubkey, pubkey2, count,
            current, lastseen, protocol, donation, donationtext, percent}
                                                   -> {payload, text, sig}
  vmeep    {secret, ip, port, prevhash, n, sigtime, stop} -> {payload, text, sig}
  mvote    {secret, prevhash, n, choice}           -> {payload, text, sig}
  vmeg     {prevhash, n}  (null input when prevhash is absent) -> {payload}
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "rpc"))
from byteforms import compact_size, sha256d  # noqa: E402
from msgsign_reference import base58check  # noqa: E402
from signer_reference import point_bytes, sign  # noqa: E402

from ecdsa import SECP256k1, SigningKey  # noqa: E402


def var_bytes(b):
    return compact_size(len(b)) + b


def compressed_key(secret_hex):
    sk = SigningKey.from_string(bytes.fromhex(secret_hex), curve=SECP256k1)
    return point_bytes(sk.get_verifying_key().pubkey.point, True)


def sign_bytes(secret_hex, message):
    """The 65-byte compact signature of the message bytes by the compressed key."""
    return sign(bytes.fromhex(secret_hex), message)[0]


def sign_text(secret_hex, text):
    return sign_bytes(secret_hex, text.encode())


def txin(prevhash_hex, n, script=b"", sequence=0xFFFFFFFF):
    return bytes.fromhex(prevhash_hex)[::-1] + struct.pack("<I", n) + var_bytes(script) + \
        struct.pack("<I", sequence)


def txin_text(prevhash_hex, n):
    """The text of an input with an empty script and a final sequence."""
    return "CTxIn(COutPoint(%s, %u), scriptSig=)" % (prevhash_hex[:10], n)


def p2pkh_text(script):
    """The assembly text of a pay-to-key-hash script."""
    assert len(script) == 25 and script[:3] == b"\x76\xa9\x14"
    return "OP_DUP OP_HASH160 %s OP_EQUALVERIFY OP_CHECKSIG" % script[3:23].hex()


def service(ip, port):
    parts = bytes(int(x) for x in ip.split("."))
    return b"\0" * 10 + b"\xff\xff" + parts + struct.pack(">H", port)


def score(blockhash_hex, prevhash_hex):
    x = int.from_bytes(sha256d(bytes.fromhex(blockhash_hex)[::-1]), "little")
    y = int.from_bytes(sha256d(bytes.fromhex(prevhash_hex)[::-1]), "little")
    return abs(y - x) & 0xFFFFFFFFFFFFFFFF


def main():
    a = json.loads(sys.argv[1])
    kind = a["kind"]
    out = {}
    if kind == "secret":
        compressed = compressed_key(a["secret"])
        payload = bytes.fromhex(a["prefix"]) + bytes.fromhex(a["secret"]) + b"\x01"
        out = {"wif": base58check(payload), "compressed": compressed.hex()}
    elif kind == "spork":
        fixed = struct.pack("<iqq", a["id"], a["value"], a["time"])
        text = "%d%d%d" % (a["id"], a["value"], a["time"])
        sig = sign_text(a["secret"], text) if a.get("secret") else b""
        out = {"payload": (fixed + var_bytes(sig)).hex(), "hash": sha256d(fixed)[::-1].hex(),
               "text": text, "sig": sig.hex()}
    elif kind == "mnw":
        payee = bytes.fromhex(a["payee"])
        text = txin_text(a["prevhash"], a["n"]) + "%d" % a["height"] + p2pkh_text(payee)
        sig = sign_text(a["secret"], text) if a.get("secret") else b""
        payload = struct.pack("<i", a["height"]) + var_bytes(payee) + \
            txin(a["prevhash"], a["n"]) + struct.pack("<Q", a["score"]) + var_bytes(sig)
        h2 = int.from_bytes(sha256d(struct.pack("<i", a["height"])), "little")
        prev = int.from_bytes(bytes.fromhex(a["prevhash"])[::-1], "little")
        vote_hash = abs(prev - h2).to_bytes(32, "little")
        out = {"payload": payload.hex(), "hash": vote_hash[::-1].hex(), "text": text,
               "sig": sig.hex()}
    elif kind == "score":
        out = {"score": score(a["blockhash"], a["prevhash"])}
    elif kind == "vmee":
        pubkey = bytes.fromhex(a["pubkey"])
        pubkey2 = bytes.fromhex(a["pubkey2"])
        donation = bytes.fromhex(a.get("donation", ""))
        text = "%s:%d%d" % (a["ip"], a["port"], a["sigtime"])
        text_bytes = text.encode() + pubkey + pubkey2 + \
            ("%d%s%d" % (a["protocol"], a.get("donationtext", ""), a["percent"])).encode()
        sig = sign_bytes(a["secret"], text_bytes)
        payload = txin(a["prevhash"], a["n"], bytes.fromhex(a.get("scriptsig", ""))) + \
            service(a["ip"], a["port"]) + var_bytes(sig) + \
            struct.pack("<q", a["sigtime"]) + var_bytes(pubkey) + var_bytes(pubkey2) + \
            struct.pack("<iiqi", a["count"], a["current"], a["lastseen"], a["protocol"]) + \
            var_bytes(donation) + struct.pack("<i", a["percent"])
        out = {"payload": payload.hex(), "text": text_bytes.hex(), "sig": sig.hex()}
    elif kind == "vmeep":
        text = "%s:%d%d%s" % (a["ip"], a["port"], a["sigtime"], "1" if a["stop"] else "0")
        sig = sign_text(a["secret"], text)
        payload = txin(a["prevhash"], a["n"]) + var_bytes(sig) + \
            struct.pack("<qB", a["sigtime"], 1 if a["stop"] else 0)
        out = {"payload": payload.hex(), "text": text, "sig": sig.hex()}
    elif kind == "mvote":
        text = txin_text(a["prevhash"], a["n"]) + "%d" % a["choice"]
        sig = sign_text(a["secret"], text)
        payload = txin(a["prevhash"], a["n"]) + var_bytes(sig) + struct.pack("<i", a["choice"])
        out = {"payload": payload.hex(), "text": text, "sig": sig.hex()}
    elif kind == "vmeg":
        if "prevhash" in a:
            payload = txin(a["prevhash"], a["n"])
        else:
            payload = b"\0" * 32 + b"\xff\xff\xff\xff" + b"\0" + b"\xff\xff\xff\xff"
        out = {"payload": payload.hex()}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
