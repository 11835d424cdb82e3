#!/usr/bin/python3
"""An independent reader and writer of "mncache.dat", written from the file's tables alone.

The file: compact size 15, "MasternodeCache", the 4 network bytes, the list (version byte 0,
records, three request maps, nVmqCount), then SHA-256d of everything before it.

Text form (one item per line, fields as key=value, hex for bytes, "-" for no bytes):
  network <4 bytes>
  entry vin=<txid bytes>:<n>:<scriptSig>:<sequence> addr=<16 bytes>:<port> pubkey=<key>
        pubkey2=<key> sig=<bytes> status= sigtime= lastping= lastseen= inputage=
        inputageheight= skip= allowfree= protocol= lastqueue= donation=<script>
        donationpercent= vote= lastvote= scanerrors= lastscanerrorheight= lastpaid=
  asked_us <16 bytes> <time>
  we_asked <16 bytes> <time>
  we_asked_entry <32 bytes> <n> <time>
  vmq <count>
(an entry is one line). Key lengths other than 33 and 65 are written as the raw stored bytes.

Usage:
  mncache_ref.py write TEXTFILE OUTFILE   writes the cache that the text describes
  mncache_ref.py read FILE NETWORK        prints "result N", then the text form when N is 0
  mncache_ref.py rewrite FILE OUTFILE     reads FILE (any network) and writes it back
  mncache_ref.py fixtures NETWORK DIR     writes the read-result fixtures into DIR
Read results: 0 ok, 1 no file, 2 checksum unreadable, 3 checksum mismatch, 4 foreign magic
text, 5 other network, 6 body cannot be decoded.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import byteforms  # noqa: E402
from byteforms import compact_size as compact, sha256d  # noqa: E402

MAGIC = b"MasternodeCache"
MAX_SIZE = 0x02000000

ENTRY_INTS = [  # after vin, addr, the keys and the signature, in stored order
    ("status", "<i"), ("sigtime", "<q"), ("lastping", "<q"), ("lastseen", "<q"),
    ("inputage", "<i"), ("inputageheight", "<i"), ("skip", "<B"), ("allowfree", "<B"),
    ("protocol", "<i"), ("lastqueue", "<q")]
ENTRY_TAIL = [  # after the donation script
    ("donationpercent", "<i"), ("vote", "<i"), ("lastvote", "<q"), ("scanerrors", "<i"),
    ("lastscanerrorheight", "<i"), ("lastpaid", "<q")]


class Cut(Exception):
    pass


def unhex(text):
    return b"" if text == "-" else bytes.fromhex(text)


def tohex(data):
    return data.hex() if data else "-"


class Reader(byteforms.Reader):
    """Sizes as the node reads them: canonical and at most MAX_SIZE."""

    def __init__(self, data):
        super().__init__(data, Cut)

    def compact(self, canonical=True, limit=MAX_SIZE):
        return super().compact(canonical, limit)


def key_length(header):
    return 33 if header in (2, 3) else 65 if header in (4, 6, 7) else 0


def read_key(r):
    n = r.compact()
    raw = r.take(n)
    # Stored as it comes; only the length its header gives makes a valid key.
    if n == 0 or n >= 66 or n != key_length(raw[0]):
        return "-"
    return raw.hex()


def read_entry(r):
    f = {}
    r.unpack("<B")  # version, any value
    txid = r.take(32)
    n = r.unpack("<I")
    script_sig = r.blob()
    seq = r.unpack("<I")
    f["vin"] = "%s:%d:%s:%d" % (txid.hex(), n, tohex(script_sig), seq)
    ip = r.take(16)
    port = struct.unpack(">H", r.take(2))[0]
    f["addr"] = "%s:%d" % (ip.hex(), port)
    f["pubkey"] = read_key(r)
    f["pubkey2"] = read_key(r)
    f["sig"] = tohex(r.blob())
    for name, fmt in ENTRY_INTS:
        value = r.unpack(fmt)
        f[name] = str(int(value != 0) if fmt == "<B" else value)
    f["donation"] = tohex(r.blob())
    for name, fmt in ENTRY_TAIL:
        f[name] = str(r.unpack(fmt))
    return f


ENTRY_ORDER = (["vin", "addr", "pubkey", "pubkey2", "sig"] + [n for n, _ in ENTRY_INTS] +
               ["donation"] + [n for n, _ in ENTRY_TAIL])


def write_entry(f):
    out = b"\x00"
    txid, n, script_sig, seq = f["vin"].split(":")
    out += unhex(txid) + struct.pack("<I", int(n)) + compact(len(unhex(script_sig)))
    out += unhex(script_sig) + struct.pack("<I", int(seq))
    ip, port = f["addr"].split(":")
    out += unhex(ip) + struct.pack(">H", int(port))
    for name in ("pubkey", "pubkey2", "sig"):
        data = unhex(f[name])
        out += compact(len(data)) + data
    for name, fmt in ENTRY_INTS:
        out += struct.pack(fmt, int(f[name]))
    donation = unhex(f["donation"])
    out += compact(len(donation)) + donation
    for name, fmt in ENTRY_TAIL:
        out += struct.pack(fmt, int(f[name]))
    return out


def read_list(r):
    lines = []
    r.unpack("<B")
    for _ in range(r.compact()):
        f = read_entry(r)
        lines.append("entry " + " ".join("%s=%s" % (k, f[k]) for k in ENTRY_ORDER))
    for name in ("asked_us", "we_asked"):
        for _ in range(r.compact()):
            lines.append("%s %s %d" % (name, r.take(16).hex(), r.unpack("<q")))
    for _ in range(r.compact()):
        txid = r.take(32)
        lines.append("we_asked_entry %s %d %d" % (txid.hex(), r.unpack("<I"), r.unpack("<q")))
    lines.append("vmq %d" % r.unpack("<q"))
    return lines


def write_list(lines):
    entries, maps, vmq = [], {"asked_us": [], "we_asked": [], "we_asked_entry": []}, 0
    for line in lines:
        words = line.split()
        if words[0] == "entry":
            entries.append(write_entry(dict(w.split("=", 1) for w in words[1:])))
        elif words[0] in ("asked_us", "we_asked"):
            maps[words[0]].append(unhex(words[1]) + struct.pack("<q", int(words[2])))
        elif words[0] == "we_asked_entry":
            maps[words[0]].append(unhex(words[1]) + struct.pack("<Iq", int(words[2]),
                                                                int(words[3])))
        elif words[0] == "vmq":
            vmq = int(words[1])
    out = b"\x00" + compact(len(entries)) + b"".join(entries)
    for name in ("asked_us", "we_asked", "we_asked_entry"):
        # Stored in key order, as the maps hold them.
        items = sorted(maps[name], key=lambda item: map_key(name, item))
        out += compact(len(items)) + b"".join(items)
    return out + struct.pack("<q", vmq)


def map_key(name, item):
    if name == "we_asked_entry":  # outpoint order: the hash as a number, then the index
        return (int.from_bytes(item[:32], "little"), struct.unpack("<I", item[32:36])[0])
    return item[:16]


def frame(network, body, magic=MAGIC):
    data = compact(len(magic)) + magic + network + body
    return data + sha256d(data)


def read_file(path, network):
    """(result, text lines)"""
    try:
        with open(path, "rb") as f:
            raw = f.read()
    except OSError:
        return 1, []
    if len(raw) < 32:
        return 2, []
    data, checksum = raw[:-32], raw[-32:]
    if sha256d(data) != checksum:
        return 3, []
    r = Reader(data)
    try:
        if r.blob() != MAGIC:
            return 4, []
        if r.take(4) != network:
            return 5, []
        lines = read_list(r)
    except Cut:
        return 6, []
    return 0, ["network " + network.hex()] + lines


def main():
    command = sys.argv[1]
    if command == "write":
        with open(sys.argv[2]) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        network = unhex(lines[0].split()[1])
        with open(sys.argv[3], "wb") as f:
            f.write(frame(network, write_list(lines[1:])))
    elif command == "read":
        result, lines = read_file(sys.argv[2], unhex(sys.argv[3]))
        print("result %d" % result)
        for line in lines:
            print(line)
    elif command == "rewrite":
        with open(sys.argv[2], "rb") as f:
            raw = f.read()
        network = raw[16:20]
        result, lines = read_file(sys.argv[2], network)
        if result != 0:
            raise SystemExit("cannot read %s: result %d" % (sys.argv[2], result))
        with open(sys.argv[3], "wb") as f:
            f.write(frame(network, write_list(lines[1:])))
    elif command == "fixtures":
        network, folder = unhex(sys.argv[2]), sys.argv[3]
        other = bytes(b ^ 0xFF for b in network)
        empty = write_list([])
        fixtures = {
            "ok": frame(network, empty),
            "short31": bytes(range(31)),
            "size32": bytes(range(32)),
            "foreign": frame(network, empty, magic=b"PeersCacheFile!"),
            "longtext": (lambda d: d + sha256d(d))(b"\xfd\x00\x01" + MAGIC),
            "othernet": frame(other, empty),
            "cutbody": (lambda d: d + sha256d(d))(frame(network, empty)[:-32 - 3]),
            "badsum": frame(network, empty)[:-1] + bytes([frame(network, empty)[-1] ^ 1]),
        }
        for name, data in fixtures.items():
            with open(os.path.join(folder, name + ".dat"), "wb") as f:
                f.write(data)
            print(name, read_file(os.path.join(folder, name + ".dat"), network)[0])
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main()
