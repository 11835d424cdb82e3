#!/usr/bin/python3
"""Independent writer of a bootstrap.dat for the import tests, using only hashlib,
python3-ecdsa and the byte layouts of test/support/byteforms.py.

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
import os
import struct
import sys

import ecdsa
from ecdsa.util import sigencode_der_canonize

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
import byteforms  # noqa: E402
from byteforms import hash_hex, push_data, script_number, sha256d, target_of  # noqa: E402

MAGIC = bytes([0x2F, 0xCA, 0x4E, 0x3E])
BITS = 0x1F00FFFF
COIN = 100000000


class Key:
    def __init__(self, n):
        self.sk = ecdsa.SigningKey.from_secret_exponent(n, curve=ecdsa.SECP256k1)
        point = self.sk.get_verifying_key().pubkey.point
        self.pub = bytes([2 + (point.y() & 1)]) + point.x().to_bytes(32, "big")

    def p2pk(self):
        return push_data(self.pub) + b"\xac"

    def sign(self, digest):
        return self.sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                                 sigencode=sigencode_der_canonize)


class Tx(byteforms.Tx):
    def __init__(self, time, vin, vout):
        super().__init__(time=time, vin=vin, vout=vout)

    def sign_input(self, i, prev_script, key):
        """SIGHASH_ALL over the transaction with every unlocking script empty but this one's,
        which holds the spent output's script."""
        vin = [(p, n, prev_script if j == i else b"", s)
               for j, (p, n, _, s) in enumerate(self.vin)]
        digest = sha256d(self.serialize(vin) + struct.pack("<i", 1))
        sig = key.sign(digest) + b"\x01"
        p, n, _, s = self.vin[i]
        self.vin[i] = (p, n, push_data(sig), s)


def coinbase(height, time, pay_script, tag=b""):
    script_sig = script_number(height) + b"\x00" + (push_data(tag) if tag else b"")
    # The work reward ends after height 100; later coinbases may claim nothing.
    return Tx(time, [(b"\x00" * 32, 0xFFFFFFFF, script_sig, 0xFFFFFFFF)],
              [(10 * COIN if height <= 100 else 0, pay_script)])


class Block(byteforms.Block):
    """A block on the easiest target, solved here."""

    def __init__(self, prev_hash, time, txs):
        super().__init__(prev_hash, BITS, time, txs)
        self.solve()

    def solve(self):
        limit = target_of(self.bits)
        base = hashlib.sha256(self.header()[:76])
        for nonce in range(0, 1 << 32):
            h = base.copy()
            h.update(struct.pack("<I", nonce))
            if int.from_bytes(hashlib.sha256(h.digest()).digest(), "little") <= limit:
                self.nonce = nonce
                return
        raise RuntimeError("no nonce")


def main():
    out_path, genesis_hex, genesis_time = sys.argv[1], sys.argv[2], int(sys.argv[3])
    genesis = bytes.fromhex(genesis_hex)[::-1]
    keys = {n: Key(n) for n in (1, 2, 3, 4)}
    records = []
    printed = []

    def add(name, block):
        records.append(block.serialize())
        printed.append("block %s %s" % (name, hash_hex(block.hash())))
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
                printed.append("tx main-spend %s" % hash_hex(spend.txid()))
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
                printed.append("tx branch-spend %s" % hash_hex(branch_spend.txid()))
            if height == 13:
                respend = Tx(time, [(branch_spend.txid(), 0, b"", 0xFFFFFFFF)],
                             [(4 * COIN, keys[3].p2pk())])
                respend.sign_input(0, keys[4].p2pk(), keys[4])
                txs.append(respend)
                printed.append("tx branch-respend %s" % hash_hex(respend.txid()))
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
