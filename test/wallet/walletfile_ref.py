#!/usr/bin/python3
# An independent reader of wallet files, written from the record layouts alone: it opens the
# "main" B-tree with python3-bsddb3 (Debian's Berkeley DB binding) and decodes records with its
# own parser and hashlib, so the C++ code is checked against another reading of the same bytes.
#
#   walletfile_ref.py types FILE          one line per record: its type ("?" for a key that has none)
#   walletfile_ref.py keycheck FILE       per "key" record: pubkey hex, "ok" or "bad" check value
#   walletfile_ref.py tx FILE TXID        the "tx" record of TXID (hex as shown), field by field
#   walletfile_ref.py txsummary FILE      per "tx" record: its id, its size in bytes and the ids
#                                         of the supporting copies it carries ("-" for none)
import os
import sys

from bsddb3 import db

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import byteforms  # noqa: E402
from byteforms import sha256d  # noqa: E402


class Reader(byteforms.Reader):
    def string(self):
        return self.blob().decode("latin-1")


def records(path):
    d = db.DB()
    d.open(path, "main", db.DB_BTREE, db.DB_RDONLY)
    cursor = d.cursor()
    item = cursor.first()
    while item:
        yield item
        item = cursor.next()
    cursor.close()
    d.close()


def tx_fields(r, prefix, out):
    out.append((prefix + "nVersion", r.i32()))
    out.append((prefix + "nTime", r.u32()))
    nin = r.compact()
    out.append((prefix + "vin.count", nin))
    for i in range(nin):
        out.append((prefix + "vin[%d].prevout.hash" % i, r.take(32)[::-1].hex()))
        out.append((prefix + "vin[%d].prevout.n" % i, r.u32()))
        out.append((prefix + "vin[%d].scriptSig" % i, r.blob().hex()))
        out.append((prefix + "vin[%d].nSequence" % i, r.u32()))
    nout = r.compact()
    out.append((prefix + "vout.count", nout))
    for i in range(nout):
        out.append((prefix + "vout[%d].nValue" % i, r.i64()))
        out.append((prefix + "vout[%d].scriptPubKey" % i, r.blob().hex()))
    out.append((prefix + "nLockTime", r.u32()))
    out.append((prefix + "hashBlock", r.take(32)[::-1].hex()))
    nbranch = r.compact()
    out.append((prefix + "vMerkleBranch.count", nbranch))
    for i in range(nbranch):
        out.append((prefix + "vMerkleBranch[%d]" % i, r.take(32)[::-1].hex()))
    out.append((prefix + "nIndex", r.i32()))


def anchored_id(r):
    """Reads one anchored transaction; its id hashes the bytes up to nLockTime (the block hash,
    the branch and the index after them are not part of it)."""
    start = r.pos
    fields = []
    tx_fields(r, "", fields)
    nbranch = dict(fields)["vMerkleBranch.count"]
    end = r.pos - 4 - 32 * nbranch - len(byteforms.compact_size(nbranch)) - 32
    return sha256d(r.data[start:end])[::-1].hex()


def decode_tx(value):
    r = Reader(value)
    out = []
    tx_fields(r, "", out)
    nprev = r.compact()
    out.append(("vtxPrev.count", nprev))
    for i in range(nprev):
        tx_fields(r, "vtxPrev[%d]." % i, out)
    nmap = r.compact()
    out.append(("mapValue.count", nmap))
    for _ in range(nmap):
        k = r.string()
        v = r.string()
        out.append(("mapValue[%s]" % k, v))
    nform = r.compact()
    out.append(("vOrderForm.count", nform))
    for i in range(nform):
        out.append(("vOrderForm[%d]" % i, r.string() + "=" + r.string()))
    out.append(("fTimeReceivedIsTxTime", r.u32()))
    out.append(("nTimeReceived", r.u32()))
    out.append(("fFromMe", r.u8()))
    out.append(("fSpent", r.u8()))
    out.append(("trailing", len(value) - r.pos))
    return out


def main():
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "types":
        for k, _ in records(path):
            try:
                print(Reader(k).string())
            except ValueError:
                print("?")
    elif cmd == "keycheck":
        for k, v in records(path):
            rk = Reader(k)
            if rk.string() != "key":
                continue
            pub = rk.blob()
            rv = Reader(v)
            priv = rv.blob()
            check = rv.take(32)
            print(pub.hex(), "ok" if sha256d(pub + priv) == check and rv.done() else "bad")
    elif cmd == "tx":
        want = bytes.fromhex(sys.argv[3])[::-1]
        for k, v in records(path):
            rk = Reader(k)
            if rk.string() == "tx" and rk.take(32) == want:
                for name, value in decode_tx(v):
                    print("%s=%s" % (name, value))
                return 0
        print("no such tx")
        return 1
    elif cmd == "txsummary":
        for k, v in records(path):
            rk = Reader(k)
            if rk.string() != "tx":
                continue
            txid = rk.take(32)[::-1].hex()
            r = Reader(v)
            if anchored_id(r) != txid:
                print(txid, "bad")
                continue
            copies = [anchored_id(r) for _ in range(r.compact())]
            print(txid, len(v), ",".join(copies) or "-")
    return 0


if __name__ == "__main__":
    sys.exit(main())
