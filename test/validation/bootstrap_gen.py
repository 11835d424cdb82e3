#!/usr/bin/python3
"""Independent writer of a bootstrap.dat for the import tests, using only hashlib and
python3-ecdsa.

  bootstrap_gen.py <out file> <genesis hash hex> <genesis time> [blocks]

Builds, on the test network's easiest proof-of-work target, a main chain of 14 blocks whose
block 12 spends block 1's coinbase, and a branch from block 10 of 6 blocks that spends the same
coin differently (block 12') and spends that spend again (block 13'), so the branch overtakes at
its block 15'. With [blocks] given it writes that many blocks of a plain chain instead. Every
block is laid out byte by byte (80-byte header, compact-size counts, transactions with their time
field, empty block signature) and solved here; spends are signed here over the legacy signature
hash. The file holds, per block, the network's message start, the block's length (4 bytes,
little-endian) and the block, with garbage and a false partial message start before the first.

Prints "block <name> <hash>" per block and "tx <name> <txid>" per spend, hashes as numbers
(most significant byte first).
"""

import hashlib
import struct
import sys

import ecdsa
from ecdsa.util import sigencode_der_canonize

MAGIC = bytes([0x2F, 0xCA, 0x4E, 0x3E])
BITS = 0x1F00FFFF
COIN = 100000000


def dsha256(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    return b"\xfe" + struct.pack("<I", n)


def push(data):
    assert len(data) < 0x4C
    return bytes([len(data)]) + data


def script_number(n):
    """The push of a number as a script writes it: OP_0, OP_1..OP_16, else minimal bytes."""
    if n == 0:
        return b"\x00"
    if 1 <= n <= 16:
        return bytes([0x50 + n])
    out = bytearray()
    while n:
        out.append(n & 0xFF)
        n >>= 8
    if out[-1] & 0x80:
        out.append(0)
    return push(bytes(out))


def target(bits):
    size = bits >> 24
    return (bits & 0x007FFFFF) << (8 * (size - 3))


class Key:
    def __init__(self, n):
        self.sk = ecdsa.SigningKey.from_secret_exponent(n, curve=ecdsa.SECP256k1)
        point = self.sk.get_verifying_key().pubkey.point
        self.pub = bytes([2 + (point.y() & 1)]) + point.x().to_bytes(32, "big")

    def p2pk(self):
        return push(self.pub) + b"\xac"

    def sign(self, digest):
        return self.sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                                 sigencode=sigencode_der_canonize)


class Tx:
    def __init__(self, time, vin, vout, lock_time=0):
        self.time = time
        self.vin = vin  # [(prev hash bytes, n, script_sig, sequence)]
        self.vout = vout  # [(value, script)]
        self.lock_time = lock_time

    def serialize(self, vin=None):
        vin = self.vin if vin is None else vin
        out = struct.pack("<iI", 1, self.time) + compact_size(len(vin))
        for prev, n, script_sig, sequence in vin:
            out += prev + struct.pack("<I", n) + compact_size(len(script_sig)) + script_sig
            out += struct.pack("<I", sequence)
        out += compact_size(len(self.vout))
        for value, script in self.vout:
            out += struct.pack("<q", value) + compact_size(len(script)) + script
        return out + struct.pack("<I", self.lock_time)

    def txid(self):
        return dsha256(self.serialize())

    def sign_input(self, i, prev_script, key):
        """SIGHASH_ALL over the transaction with every unlocking script empty but this one's,
        which holds the spent output's script."""
        vin = [(p, n, prev_script if j == i else b"", s)
               for j, (p, n, _, s) in enumerate(self.vin)]
        digest = dsha256(self.serialize(vin) + struct.pack("<i", 1))
        sig = key.sign(digest) + b"\x01"
        p, n, _, s = self.vin[i]
        self.vin[i] = (p, n, push(sig), s)


def coinbase(height, time, pay_script, tag=b""):
    script_sig = script_number(height) + b"\x00" + (push(tag) if tag else b"")
    # The work reward ends after height 100; later coinbases may claim nothing.
    return Tx(time, [(b"\x00" * 32, 0xFFFFFFFF, script_sig, 0xFFFFFFFF)],
              [(10 * COIN if height <= 100 else 0, pay_script)])


def merkle_root(txids):
    level = list(txids)
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [dsha256(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


class Block:
    def __init__(self, prev_hash, time, txs):
        self.prev = prev_hash
        self.time = time
        self.txs = txs
        self.nonce = 0
        self.merkle = merkle_root([tx.txid() for tx in txs])
        self.solve()

    def header(self):
        return (struct.pack("<i", 7) + self.prev + self.merkle +
                struct.pack("<III", self.time, BITS, self.nonce))

    def solve(self):
        limit = target(BITS)
        base = hashlib.sha256(self.header()[:76])
        for nonce in range(0, 1 << 32):
            h = base.copy()
            h.update(struct.pack("<I", nonce))
            if int.from_bytes(hashlib.sha256(h.digest()).digest(), "little") <= limit:
                self.nonce = nonce
                return
        raise RuntimeError("no nonce")

    def hash(self):
        return dsha256(self.header())

    def serialize(self):
        out = self.header() + compact_size(len(self.txs))
        for tx in self.txs:
            out += tx.serialize()
        return out + compact_size(0)


def hexnum(b):
    return b[::-1].hex()


def main():
    out_path, genesis_hex, genesis_time = sys.argv[1], sys.argv[2], int(sys.argv[3])
    genesis = bytes.fromhex(genesis_hex)[::-1]
    keys = {n: Key(n) for n in (1, 2, 3, 4)}
    records = []
    printed = []

    def add(name, block):
        records.append(block.serialize())
        printed.append("block %s %s" % (name, hexnum(block.hash())))
        return block

    if len(sys.argv) > 4:
        prev, time = genesis, genesis_time
        for height in range(1, int(sys.argv[4]) + 1):
            time += 64
            prev = add(str(height), Block(prev, time, [coinbase(height, time,
                                                                keys[1].p2pk())])).hash()
    else:
        main_chain = {0: (genesis, genesis_time)}
        coinbase1 = None
        for height in range(1, 15):
            prev, prev_time = main_chain[height - 1]
            time = prev_time + 64
            txs = [coinbase(height, time, keys[1].p2pk())]
            if height == 1:
                coinbase1 = txs[0]
            if height == 12:
                spend = Tx(time, [(coinbase1.txid(), 0, b"", 0xFFFFFFFF)],
                           [(6 * COIN, keys[2].p2pk()), (39 * COIN // 10, keys[3].p2pk())])
                spend.sign_input(0, keys[1].p2pk(), keys[1])
                txs.append(spend)
                printed.append("tx main-spend %s" % hexnum(spend.txid()))
            block = add("m%d" % height, Block(prev, time, txs))
            main_chain[height] = (block.hash(), time)

        prev, prev_time = main_chain[10]
        branch_spend = None
        for height in range(11, 17):
            time = prev_time + 64
            txs = [coinbase(height, time, keys[4].p2pk(), b"branch")]
            if height == 12:
                branch_spend = Tx(time, [(coinbase1.txid(), 0, b"", 0xFFFFFFFF)],
                                  [(5 * COIN, keys[4].p2pk()), (49 * COIN // 10, keys[2].p2pk())])
                branch_spend.sign_input(0, keys[1].p2pk(), keys[1])
                txs.append(branch_spend)
                printed.append("tx branch-spend %s" % hexnum(branch_spend.txid()))
            if height == 13:
                respend = Tx(time, [(branch_spend.txid(), 0, b"", 0xFFFFFFFF)],
                             [(4 * COIN, keys[3].p2pk())])
                respend.sign_input(0, keys[4].p2pk(), keys[4])
                txs.append(respend)
                printed.append("tx branch-respend %s" % hexnum(respend.txid()))
            block = add("b%d" % height, Block(prev, time, txs))
            prev, prev_time = block.hash(), time

    with open(out_path, "wb") as f:
        # Garbage, then the first message-start byte alone, before the first record.
        f.write(b"\x00\x11garbage" + MAGIC[:1] + b"\x99")
        for record in records:
            f.write(MAGIC + struct.pack("<I", len(record)) + record)
    print("\n".join(printed))


if __name__ == "__main__":
    main()
