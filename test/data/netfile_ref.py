#!/usr/bin/python3
# Independent reader and writer of the two network files, written from their layout alone with
# struct and hashlib: 4 message-start bytes, the payload, and the double SHA-256 of both.
#
#   netfile_ref.py peers-dump <file> <magic hex>    checks the container, prints the payload
#   netfile_ref.py peers-write <file> <magic hex> <stored|recompute>
#                                                   writes a small file, prints what it holds
#   netfile_ref.py bans-dump <file> <magic hex>     checks the container, prints the bans
#
# Printed records: "key <hex>", "counts <new> <tried> <buckets>",
# "entry <new|tried> <ip> <port> <services> <time> <source> <last good> <attempts>",
# "bucket <n> <number> ...", "ban <network hex> <mask hex> <valid> <version> <created> <until>
# <reason>", "size <bytes>".
import ipaddress
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import addrman_ref  # noqa: E402  (the same directory: group and bucket rules)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import Reader, sha256d  # noqa: E402


def open_container(path, magic):
    data = open(path, "rb").read()
    assert len(data) >= 36, "too short"
    body, checksum = data[:-32], data[-32:]
    assert sha256d(body) == checksum, "checksum"
    assert body[:4] == magic, "magic"
    print("size", len(data))
    return body[4:]


def ip_text(b):
    if b[:12] == bytes(10) + b"\xff\xff":
        return str(ipaddress.IPv4Address(b[12:]))
    return str(ipaddress.IPv6Address(b))


def read_entry(r):
    version, ntime, services = r.fields("iIQ")
    assert version == 0, "entry version"
    addr = r.take(16)
    (port,) = struct.unpack(">H", r.take(2))
    source = r.take(16)
    last_good, attempts = r.fields("qi")
    return addr, port, services, ntime, source, last_good, attempts


def peers_dump(path, magic):
    r = Reader(open_container(path, magic), AssertionError)
    (version,) = r.fields("B")
    assert version == 0, "format version"
    key = r.take(r.compact())
    new, tried, buckets = r.fields("iii")
    print("key", key.hex())
    print("counts", new, tried, buckets)
    for kind, count in (("new", new), ("tried", tried)):
        for _ in range(count):
            a, port, services, ntime, src, last_good, attempts = read_entry(r)
            print("entry", kind, ip_text(a), port, services, ntime, ip_text(src), last_good,
                  attempts)
    for b in range(buckets):
        (n,) = r.fields("i")
        numbers = r.fields("%di" % n) if n else ()
        if n:
            print("bucket", b, " ".join(map(str, numbers)))
    assert r.pos == len(r.data), "bytes after the payload"


def entry_bytes(host, port, ntime, source, last_good=0, attempts=0, services=1):
    return (struct.pack("<iIQ", 0, ntime, services) + addrman_ref.ip_bytes(host) +
            struct.pack(">H", port) + addrman_ref.ip_bytes(source) +
            struct.pack("<qi", last_good, attempts))


def peers_write(path, magic, layout):
    key = addrman_ref.KEY
    new = [("5.6.7.8", 20000, 1690000000, "9.9.9.9"),
           ("11.22.33.44", 20001, 1690000100, "9.9.9.9"),
           ("2a00:1450:4001::1", 20002, 1690000200, "1.2.3.4"),
           ("44.55.66.77", 20003, 1690000300, "1.2.3.4")]
    tried = [("66.77.88.99", 20004, 1690000400, "9.9.9.9", 1690000400, 0),
             ("77.88.99.111", 20005, 1690000500, "1.2.3.4", 1690000500, 0)]
    payload = bytes([0]) + bytes([len(key)]) + key
    stored = layout == "stored"
    payload += struct.pack("<iii", len(new), len(tried), 256 if stored else 64)
    for host, port, ntime, src in new:
        payload += entry_bytes(host, port, ntime, src)
    for host, port, ntime, src, last_good, attempts in tried:
        payload += entry_bytes(host, port, ntime, src, last_good, attempts)
    # The stored layout: entry 0 in buckets 7 and 200, 1 in 7, 2 in 9, 3 in 255, whatever the
    # hashes say; the other layout's lists are read and ignored.
    lists = {7: [0, 1], 9: [2], 200: [0], 255: [3]} if stored else {3: [0, 1, 2, 3]}
    for b in range(256 if stored else 64):
        numbers = lists.get(b, [])
        payload += struct.pack("<i", len(numbers)) + struct.pack("<%di" % len(numbers), *numbers)
    body = magic + payload
    open(path, "wb").write(body + sha256d(body))
    # What a reader must hold: the new entries with their buckets, the tried ones with theirs.
    for n, (host, port, ntime, src) in enumerate(new):
        if stored:
            buckets = sorted(b for b, numbers in lists.items() if n in numbers)
        else:
            buckets = [addrman_ref.new_bucket(addrman_ref.ip_bytes(host),
                                              addrman_ref.ip_bytes(src))]
        print("new", host, port, ntime, src, ",".join(map(str, buckets)))
    for host, port, ntime, src, last_good, attempts in tried:
        print("tried", host, port, ntime, src,
              addrman_ref.tried_bucket(addrman_ref.ip_bytes(host), port))


def bans_dump(path, magic):
    r = Reader(open_container(path, magic), AssertionError)
    for _ in range(r.compact()):
        network, mask, valid = r.take(16), r.take(16), r.fields("B")[0]
        version, created, until, reason = r.fields("iqqB")
        print("ban", network.hex(), mask.hex(), valid, version, created, until, reason)
    assert r.pos == len(r.data), "bytes after the payload"


if __name__ == "__main__":
    command, path, magic = sys.argv[1], sys.argv[2], bytes.fromhex(sys.argv[3])
    {"peers-dump": lambda: peers_dump(path, magic),
     "peers-write": lambda: peers_write(path, magic, sys.argv[4]),
     "bans-dump": lambda: bans_dump(path, magic)}[command]()
