#!/usr/bin/python3
# Independent reference for the address manager's bucket placement and selection, written from
# the rules alone with hashlib and ipaddress: the group of an address, the keyed tried and new
# bucket hashes, and which entry a given sequence of random draws selects.
#
# Output, one record a line:
#   key <hex>                      the bucket key
#   now <seconds>                  the manager's clock
#   addr <ip> <port> <source> <time> <new bucket> <tried bucket>   added in this order (id = line)
#   good <ip> <port> <time>        marked good in this order (moves to the tried table)
#   attempt <ip> <port> <time>     one connection attempt
#   select <bias> <draw,draw,...> <ip> <port>   draws given to the selection and its result
import base64
import hashlib
import ipaddress
import math
import random

KEY = hashlib.sha256(b"address manager reference key").digest()
NOW = 1700000000
TRIED_BUCKETS, NEW_BUCKETS = 64, 256
DRAW_RANGE = 1 << 30

TOR_PREFIX = bytes.fromhex("fd87d87eeb43")


def ip_bytes(text):
    if text.endswith(".onion"):
        return TOR_PREFIX + base64.b32decode(text[:-6].upper())
    a = ipaddress.ip_address(text)
    if a.version == 4:
        return bytes(10) + b"\xff\xff" + a.packed
    return a.packed


def group(b):
    """The network group: a class byte and the leading bits of the address."""
    if b[:12] == bytes(10) + b"\xff\xff":
        return b"\x01" + b[12:14]
    if b[:2] == b"\x20\x02":
        return b"\x01" + b[2:4]
    if b[:4] == b"\x20\x01\x00\x00":
        return b"\x01" + bytes([b[12] ^ 0xFF, b[13] ^ 0xFF])
    if b[:6] == TOR_PREFIX:
        return b"\x03" + bytes([b[6] | 0x0F])
    if b[:4] == b"\x20\x01\x04\x70":
        return b"\x02" + b[0:4] + bytes([b[4] | 0x0F])
    return b"\x02" + b[0:4]


def vec(data):
    assert len(data) < 253
    return bytes([len(data)]) + data


def h64(data):
    d = hashlib.sha256(hashlib.sha256(data).digest()).digest()
    return int.from_bytes(d[:8], "little")


def tried_bucket(b, port):
    h1 = h64(vec(KEY) + vec(b + port.to_bytes(2, "big")))
    h2 = h64(vec(KEY) + vec(group(b)) + (h1 % 4).to_bytes(8, "little"))
    return h2 % TRIED_BUCKETS


def new_bucket(b, src):
    h1 = h64(vec(KEY) + vec(group(b)) + vec(group(src)))
    h2 = h64(vec(KEY) + vec(group(src)) + (h1 % 32).to_bytes(8, "little"))
    return h2 % NEW_BUCKETS


def chance(e):
    age = max(0, NOW - e["time"])
    c = 600.0 / (600.0 + age)
    if NOW - e["last_try"] < 600:
        c *= 0.01
    return c * 0.66 ** min(e["attempts"], 8)


def public_ipv4(rng):
    while True:
        first = rng.randrange(1, 224)
        if first in (10, 127, 169, 172, 192):
            continue  # keep clear of the private, local and link-local ranges
        return "%d.%d.%d.%d" % (first, rng.randrange(256), rng.randrange(256), rng.randrange(1, 255))


def main():
    rng = random.Random(104)
    hosts = []
    seen = set()
    while len(hosts) < 70:
        h = public_ipv4(rng)
        if h not in seen:
            seen.add(h)
            hosts.append(h)
    hosts += [
        "2001:470:1:2::5",  # the 36-bit group
        "2001:470:fff0::9",
        "2a00:1450:4001::1",
        "2a00:1450:9999::2",  # same group as the one before
        "2002:0102:0304::1",  # 6to4
        "2001:0:0:0:0:0:fefd:fcfb",  # Teredo
        "aaaaaaaaaaaaaaaa.onion",
        "mfrggzdfmztwq2lk.onion",
    ]
    sources = ["8.8.4.4", "93.184.216.34", "2a01:4f8::3", "1.2.3.4"]

    print("key", KEY.hex())
    print("now", NOW)
    entries = []
    for i, host in enumerate(hosts):
        b = ip_bytes(host)
        port = 20000 + (i % 7)
        src = sources[i % len(sources)]
        age = rng.randrange(0, 20 * 86400)
        e = {"host": host, "port": port, "bytes": b, "time": NOW - age, "last_try": 0,
             "attempts": 0, "id": i, "new": new_bucket(b, ip_bytes(src)),
             "tried": tried_bucket(b, port)}
        entries.append(e)
        print("addr", host, port, src, e["time"], e["new"], e["tried"])

    # The first twelve connect: they move to the tried table, in this order.
    for e in entries[:12]:
        t = NOW - rng.choice([300, 4000])  # some within the last ten minutes
        e["time"], e["last_try"], e["good"] = t, t, True
        print("good", e["host"], e["port"], t)
    # One more was tried twice without success.
    for t in (NOW - 5000, NOW - 4000):
        e = entries[12]
        e["last_try"], e["attempts"] = t, e["attempts"] + 1
        print("attempt", e["host"], e["port"], t)

    tried = [[] for _ in range(TRIED_BUCKETS)]
    new = [[] for _ in range(NEW_BUCKETS)]
    for e in entries[:12]:
        tried[e["tried"]].append(e)
    for e in entries[12:]:
        new[e["new"]].append(e)  # ids ascending: the order of adding
    n_tried, n_new = 12, len(entries) - 12

    def pick(table, rng):
        """Draws for one pick from a table: an empty bucket first when there is one."""
        empty = [i for i, b in enumerate(table) if not b]
        full = [i for i, b in enumerate(table) if b]
        draws = [rng.choice(empty)] if empty and rng.random() < 0.7 else []
        bucket = rng.choice(full)
        pos = rng.randrange(len(table[bucket]))
        return draws + [bucket, pos], table[bucket][pos]

    for case in range(40):
        bias = rng.choice([0, 10, 50, 90, 99])
        wt = math.sqrt(n_tried) * (100 - bias)
        wn = math.sqrt(n_new) * bias
        r = rng.randrange(DRAW_RANGE)
        use_tried = wt > (wt + wn) * r / DRAW_RANGE
        table = tried if use_tried else new
        draws = [r]
        d, e = pick(table, rng)
        draws += d
        limit = chance(e) * DRAW_RANGE
        if case % 2 == 0 and math.ceil(limit) < min(DRAW_RANGE, 1.2 * limit):
            # Turned down at first; the same entry picked again passes under the raised factor.
            r2 = math.ceil(limit)
            assert not r2 < 1.0 * chance(e) * DRAW_RANGE
            draws += [r2]
            draws += d
            assert r2 < 1.2 * chance(e) * DRAW_RANGE
            draws += [r2]
        else:
            r2 = rng.randrange(max(1, math.floor(limit)))
            draws += [r2]
        print("select", bias, ",".join(map(str, draws)), e["host"], e["port"])


if __name__ == "__main__":
    main()
