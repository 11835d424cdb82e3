#!/usr/bin/python3
"""Independent reference for the chain storage tests: reads the block files and the index
database by their documented byte layout (hashlib, struct, Python's int and python3-plyvel),
and computes targets, trust and kernel hashes with unbounded integers.

  blockfile <path>                      one line per record: "<offset> <magic hex> <length> <hash>"
  leveldb <folder>                      one line per key, decoded (see dump_leveldb)
  kernel <modifier> <time prev> <prev hash> <n> <time tx> <nBits hex> <value> [...]
                                        per group of seven arguments:
                                        "<kernel hash> <weighted target> hit|miss"
  modifier <file>                       the next 64-bit stake modifier; the file holds
                                        "prevmod <16 hex digits>", then one line per entry from
                                        the genesis block to the predecessor:
                                        "<time> <hash> <hashProof> <stake 0|1> <entropy bit>"
  retarget <nBits hex> <spacing> <limit hex> <stake 0|1>
                                        the next target, full width, before its compact form
  trust <nBits hex>                     floor(2^256 / (target + 1)), 0 for a zero target
  modv2 <source> <prev modifier>        double SHA-256 of the two 32-byte values

Numbers named "hash", "modifier" and "target" are 64 hex digits, most significant first; their
32 stored bytes are the little-endian form of the number.
"""

import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import Reader, sha256d, target_of  # noqa: E402


def num_hex(data):
    return "%064x" % int.from_bytes(data, "little")


def num_bytes(text):
    return int(text, 16).to_bytes(32, "little")


def dump_blockfile(path):
    with open(path, "rb") as handle:
        data = handle.read()
    pos = 0
    while pos < len(data):
        magic = data[pos:pos + 4]
        length = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        header = data[pos + 8:pos + 88]
        print("%d %s %d %s" % (pos, magic.hex(), length, num_hex(sha256d(header))))
        pos += 8 + length


def dump_leveldb(folder):
    import plyvel

    db = plyvel.DB(folder, create_if_missing=False)
    try:
        for key, value in db:
            kr = Reader(key)
            kind = kr.blob().decode("ascii")
            vr = Reader(value)
            if kind == "version":
                print("version %d keylen %d" % (vr.i32(), len(key)))
            elif kind == "hashBestChain" or kind == "bnBestInvalidTrust":
                print("%s %s" % (kind, num_hex(vr.take(32))))
            elif kind == "tx":
                txid = num_hex(kr.take(32))
                vr.i32()
                pos = (vr.u32(), vr.u32(), vr.u32())
                spent = [(vr.u32(), vr.u32(), vr.u32()) for _ in range(vr.compact())]
                print("tx %s pos %d,%d,%d spent %s" % (
                    txid, pos[0], pos[1], pos[2],
                    " ".join("%d,%d,%d" % s for s in spent) or "-"))
            elif kind == "blockindex":
                keyhash = num_hex(kr.take(32))
                version = vr.i32()
                next_hash = num_hex(vr.take(32))
                nfile, blockpos, height = vr.u32(), vr.u32(), vr.i32()
                minted, supply = vr.i64(), vr.i64()
                flags = vr.u32()
                modifier = vr.u64()
                modifier2 = num_hex(vr.take(32))
                stake = "-"
                if flags & 1:
                    stake = "%s:%d@%d" % (num_hex(vr.take(32)), vr.u32(), vr.u32())
                proof = num_hex(vr.take(32))
                header = vr.take(4 + 32 + 32 + 4 + 4 + 4)
                block_hash = num_hex(vr.take(32))
                hv = Reader(header)
                hversion = hv.i32()
                prev = num_hex(hv.take(32))
                merkle = num_hex(hv.take(32))
                htime, hbits, hnonce = hv.u32(), hv.u32(), hv.u32()
                print("blockindex %s ver %d next %s pos %d,%d height %d minted %d supply %d "
                      "flags %d mod %016x mod2 %s stake %s proof %s header %d %s %s %d %08x %d "
                      "hash %s computed %s end %d" % (
                          keyhash, version, next_hash, nfile, blockpos, height, minted, supply,
                          flags, modifier, modifier2, stake, proof, hversion, prev, merkle,
                          htime, hbits, hnonce, block_hash, num_hex(sha256d(header)),
                          1 if vr.done() else 0))
            else:
                print("other %s" % key.hex())
    finally:
        db.close()


def kernel(all_args):
    for i in range(0, len(all_args), 7):
        kernel_one(all_args[i:i + 7])


def section(n):
    return 7200 * 63 // (63 + 2 * (63 - n))


def modifier(path):
    with open(path) as handle:
        lines = handle.read().split("\n")
    prev_modifier = int(lines[0].split()[1], 16)
    entries = []
    for line in lines[1:]:
        if line.strip():
            time, hash_hex, proof_hex, stake, bit = line.split()
            entries.append((int(time), int(hash_hex, 16), num_bytes(proof_hex), stake == "1",
                            int(bit)))
    prev_time = entries[-1][0]
    start = (prev_time // 7200) * 7200 - sum(section(n) for n in range(64))
    candidates = []
    for entry in reversed(entries):
        if entry[0] < start:
            break
        candidates.append(entry)
    candidates.sort(key=lambda e: (e[0], e[1]))
    result = 0
    stop = start
    selected = set()
    for round_number in range(min(64, len(candidates))):
        stop += section(round_number)
        best = None
        best_hash = None
        for entry in candidates:
            if best is not None and entry[0] > stop:
                break
            if entry[1] in selected:
                continue
            selection = int.from_bytes(
                sha256d(entry[2] + struct.pack("<Q", prev_modifier)), "little")
            if entry[3]:
                selection >>= 32
            if best is None or selection < best_hash:
                best, best_hash = entry, selection
        result |= best[4] << round_number
        selected.add(best[1])
    print("%016x" % result)


def kernel_one(args):
    modifier, time_prev, prev_hash, n, time_tx, bits, value = args
    data = (num_bytes(modifier) + struct.pack("<I", int(time_prev)) + num_bytes(prev_hash) +
            struct.pack("<I", int(n)) + struct.pack("<I", int(time_tx)))
    assert len(data) == 76
    hash_value = int.from_bytes(sha256d(data), "little")
    target = target_of(int(bits, 16)) * int(value)
    shown = min(target, 2 ** 256 - 1)
    print("%064x %064x %s" % (hash_value, shown, "hit" if hash_value <= target else "miss"))


def retarget(args):
    bits, spacing, limit, stake = int(args[0], 16), int(args[1]), int(args[2], 16), args[3] == "1"
    if spacing < 0:
        spacing = 64
    elif stake and spacing > 640:
        spacing = 640
    target = target_of(bits) * (576 + 2 * spacing) // 704
    if target == 0 or target > limit:
        target = limit
    print("%064x" % target)


def trust(args):
    target = target_of(int(args[0], 16))
    print("%064x" % (0 if target == 0 else 2 ** 256 // (target + 1)))


def modv2(args):
    print(num_hex(sha256d(num_bytes(args[0]) + num_bytes(args[1]))))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "blockfile":
        dump_blockfile(args[0])
    elif command == "leveldb":
        dump_leveldb(args[0])
    elif command == "kernel":
        kernel(args)
    elif command == "modifier":
        modifier(args[0])
    elif command == "retarget":
        retarget(args)
    elif command == "trust":
        trust(args)
    elif command == "modv2":
        modv2(args)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
