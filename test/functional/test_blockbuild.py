"""A chain built from outside on a fresh main-network node: proof-of-work blocks assembled in
Python, their nonces found by the C++ solver, handed in through submitblock with times spaced at
the target spacing so the target stays at the work limit; then a mature coinbase is spent through
the raw-transaction commands while an immature one is refused, and a block with a wrong nonce or
a stale parent is not taken."""
import struct
import sys
import time

import chainbuild
from chainbuild import COIN, Block, Key, Tx, coinbase, hash_hex, solve, solver_path
from harness import NodeSet, RpcError, parse_args

# Main network: key-hash address prefix 73 and private-key prefix 178.
KEY_PREFIX = 73
SECRET_PREFIX = 178
WORK_LIMIT_BITS = 0x1e00ffff  # 2^232 - 1 in compact form
TARGET_SPACING = 64
WORK_REWARD = 10000 * COIN
HEIGHT = 110


def reward(height):
    """Proof-of-work blocks pay the work reward up to height 100 and nothing but fees after."""
    return WORK_REWARD if height <= 100 else 0


def build_chain(node, key):
    genesis = bytes.fromhex(node.rpc("getblockhash", 0))[::-1]
    genesis_time = node.rpc("getblock", node.rpc("getblockhash", 0))["time"]
    start = int(time.time()) - HEIGHT * TARGET_SPACING - 600
    assert start > genesis_time
    prev, blocks = genesis, []
    for height in range(1, HEIGHT + 1):
        when = start + height * TARGET_SPACING
        block = Block(prev, WORK_LIMIT_BITS, when, [coinbase(height, when, key.p2pkh(),
                                                             reward(height))])
        solve(block, solver_path())
        assert node.rpc("submitblock", block.serialize().hex()) is None, height
        blocks.append(block)
        prev = block.hash()
    assert node.rpc("getblockcount") == HEIGHT
    assert node.rpc("getbestblockhash") == hash_hex(prev)
    return blocks


def refused_blocks(node, key, blocks):
    tip = blocks[-1]
    when = tip.time + TARGET_SPACING
    bad = Block(tip.hash(), WORK_LIMIT_BITS, when, [coinbase(HEIGHT + 1, when, key.p2pkh(), 0)])
    solve(bad, solver_path())
    bad.nonce ^= 1  # almost surely above the target now
    if int.from_bytes(bad.hash(), "little") > chainbuild.target_of(WORK_LIMIT_BITS):
        assert node.rpc("submitblock", bad.serialize().hex()) == "rejected"
    stale = Block(blocks[-3].hash(), WORK_LIMIT_BITS, when,
                  [coinbase(HEIGHT - 1, when, key.p2pkh(), 0)])
    solve(stale, solver_path())
    node.rpc("submitblock", stale.serialize().hex())  # a side branch: kept or not, never best
    assert node.rpc("getblockcount") == HEIGHT
    assert node.rpc("getbestblockhash") == hash_hex(tip.hash())
    try:
        node.rpc("submitblock", "00")
        raise AssertionError("a truncated block was decoded")
    except RpcError as e:
        assert e.message == "Block decode failed", e.message


def spend(node, key, block, value):
    txid = hash_hex(block.txs[0].txid())
    raw = node.rpc("createrawtransaction", [{"txid": txid, "vout": 0}],
                   {key.address: value / COIN})
    signed = node.rpc("signrawtransaction", raw, [], [key.wif])
    assert signed["complete"] is True, signed
    return signed["hex"]


def mature_and_immature(node, key, blocks):
    # Past height 100 a coinbase needs 60 confirmations: block 1 has 110, block 100 has 11.
    mature = spend(node, key, blocks[0], WORK_REWARD - COIN)
    txid = node.rpc("sendrawtransaction", mature)
    assert txid in node.rpc("getrawmempool"), txid
    immature = spend(node, key, blocks[99], WORK_REWARD - COIN)
    try:
        node.rpc("sendrawtransaction", immature)
        raise AssertionError("an immature coinbase was spent")
    except RpcError:
        pass
    assert len(node.rpc("getrawmempool")) == 1


def main():
    args = parse_args()
    key = Key(0x5eed0f00d, KEY_PREFIX, SECRET_PREFIX)
    with NodeSet(args.bindir, keep=args.keep) as nodes:
        node = nodes[0]
        node.start()
        began = time.monotonic()
        blocks = build_chain(node, key)
        sys.stdout.write("%d blocks built and taken in %.1f s\n" %
                         (HEIGHT, time.monotonic() - began))
        refused_blocks(node, key, blocks)
        mature_and_immature(node, key, blocks)
        assert node.stop() == 0


if __name__ == "__main__":
    main()
