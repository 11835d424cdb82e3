#!/usr/bin/python3
"""Independent byte forms, signed texts and signatures of the mixing messages, written from their
published layouts with struct, hashlib and python3-ecdsa (Debian). Knows nothing of the node's
code.

One argument, a JSON object with "kind" and its fields; prints one JSON object. Hashes are given
in display order, bytes as hex. A transaction is {"version", "time", "vin": [[prevhash, n,
scriptsig, sequence], ...], "vout": [[value, script], ...], "locktime"}; an input alone is
[prevhash, n, scriptsig, sequence].
Kinds and their answers:
  vma   {mask, collateral}                          -> {payload}
  vmq   {mask, vin, time, ready, [secret]}          -> {payload, text, sig}
  vmi   {vin: [...], amount, collateral, vout: [...]} -> {payload}
  vmsu  {id, state, entries, accepted, text}        -> {payload}
  vmf   {id, tx}                                    -> {payload, txid}
  vms   {vin: [...]}                                -> {payload}
  vmc   {id, error, message}                        -> {payload}
  vmtx  {tx, vin, sigtime, secret}                  -> {payload, text, sig, txid}
  vmr   {vin, sig, sig2, height, type, in, out: [value, script], [secret]}
                                                    -> {payload, text, signed, sig}
The ready byte of "vmq" is written as given (a reader takes any non-zero byte as true); its text
ends in "1" for any non-zero byte.
"""
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, "support"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "masternode"))
sys.path.insert(0, os.path.join(HERE, os.pardir, "rpc"))
from byteforms import compact_size, sha256d  # noqa: E402
from signer_reference import sign  # noqa: E402

FINAL = 0xFFFFFFFF


def var_bytes(b):
    return compact_size(len(b)) + b


def txin_bytes(vin):
    prevhash, n, script, seq = vin
    return bytes.fromhex(prevhash)[::-1] + struct.pack("<I", n) + \
        var_bytes(bytes.fromhex(script)) + struct.pack("<I", seq)


def txout_bytes(vout):
    value, script = vout
    return struct.pack("<q", value) + var_bytes(bytes.fromhex(script))


def tx_bytes(tx):
    out = struct.pack("<iI", tx["version"], tx["time"])
    out += compact_size(len(tx["vin"])) + b"".join(txin_bytes(v) for v in tx["vin"])
    out += compact_size(len(tx["vout"])) + b"".join(txout_bytes(v) for v in tx["vout"])
    return out + struct.pack("<I", tx["locktime"])


def list_bytes(items, one):
    return compact_size(len(items)) + b"".join(one(i) for i in items)


def script_text(script_hex):
    """The assembly text of the scripts the tests use: empty, or pay-to-key-hash."""
    script = bytes.fromhex(script_hex)
    if not script:
        return ""
    assert len(script) == 25 and script[:3] == b"\x76\xa9\x14" and script[23:] == b"\x88\xac"
    return "OP_DUP OP_HASH160 %s OP_EQUALVERIFY OP_CHECKSIG" % script[3:23].hex()


def txin_text(vin):
    prevhash, n, script, seq = vin
    text = "CTxIn(COutPoint(%s, %u)" % (prevhash[:10], n)
    text += ", scriptSig=%s" % script_text(script)[:24]
    if seq != FINAL:
        text += ", nSequence=%u" % seq
    return text + ")"


def coin_amount(value):
    """Whole coins, a point and the eight-digit fraction with trailing zeros dropped down to two
    decimals; "-" before a negative amount."""
    text = "%d.%08d" % (abs(value) // 100000000, abs(value) % 100000000)
    while text.endswith("0") and len(text) - text.index(".") > 3:
        text = text[:-1]
    return ("-" if value < 0 else "") + text


def txout_text(vout):
    value, script = vout
    if value == 0 and not script:
        return "CTxOut(empty)"
    return "CTxOut(nValue=%s, scriptPubKey=%s)" % (coin_amount(value), script_text(script))


def signature(a, text):
    return sign(bytes.fromhex(a["secret"]), text.encode())[0] if a.get("secret") else b""


def main():
    a = json.loads(sys.argv[1])
    kind = a["kind"]
    out = {}
    if kind == "vma":
        out["payload"] = (struct.pack("<i", a["mask"]) + tx_bytes(a["collateral"])).hex()
    elif kind == "vmq":
        ready = a["ready"]
        text = txin_text(a["vin"]) + "%d%d%s" % (a["mask"], a["time"], "1" if ready else "0")
        sig = signature(a, text)
        payload = struct.pack("<i", a["mask"]) + txin_bytes(a["vin"]) + \
            struct.pack("<qB", a["time"], ready) + var_bytes(sig)
        out = {"payload": payload.hex(), "text": text, "sig": sig.hex()}
    elif kind == "vmi":
        payload = list_bytes(a["vin"], txin_bytes) + struct.pack("<q", a["amount"]) + \
            tx_bytes(a["collateral"]) + list_bytes(a["vout"], txout_bytes)
        out["payload"] = payload.hex()
    elif kind == "vmsu":
        text = a["text"].encode()
        out["payload"] = (struct.pack("<iiii", a["id"], a["state"], a["entries"], a["accepted"]) +
                          var_bytes(text)).hex()
    elif kind == "vmf":
        out = {"payload": (struct.pack("<i", a["id"]) + tx_bytes(a["tx"])).hex(),
               "txid": sha256d(tx_bytes(a["tx"]))[::-1].hex()}
    elif kind == "vms":
        out["payload"] = list_bytes(a["vin"], txin_bytes).hex()
    elif kind == "vmc":
        out["payload"] = struct.pack("<iBi", a["id"], 1 if a["error"] else 0, a["message"]).hex()
    elif kind == "vmtx":
        txid = sha256d(tx_bytes(a["tx"]))[::-1].hex()
        text = txid + "%d" % a["sigtime"]
        sig = signature(a, text)
        payload = tx_bytes(a["tx"]) + txin_bytes(a["vin"]) + var_bytes(sig) + \
            struct.pack("<q", a["sigtime"])
        out = {"payload": payload.hex(), "text": text, "sig": sig.hex(), "txid": txid}
    elif kind == "vmr":
        signed = txin_text(a["in"]) + txout_text(a["out"])
        sig2 = signature(a, signed) if a.get("secret") else bytes.fromhex(a["sig2"])
        payload = txin_bytes(a["vin"]) + var_bytes(bytes.fromhex(a["sig"])) + var_bytes(sig2) + \
            struct.pack("<ii", a["height"], a["type"]) + txin_bytes(a["in"]) + \
            txout_bytes(a["out"])
        text = "vin: " + txin_text(a["vin"]) + " nBlockHeight: %d" % a["height"] + \
            " nRelayType: %d" % a["type"] + " in " + txin_text(a["in"]) + " out " + \
            txout_text(a["out"])
        out = {"payload": payload.hex(), "text": text, "signed": signed, "sig": sig2.hex()}
    print(json.dumps(out))


if __name__ == "__main__":
    main()
