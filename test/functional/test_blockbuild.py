"""A chain built from outside on a fresh main-network node: proof-of-work blocks assembled in
Python, their nonces found by the C++ solver, handed in through submitblock with times spaced at
the target spacing so the target stays at the work limit; then a mature coinbase is spent through
the raw-transaction commands while an immature one is refused, and a block with a wrong nonce or
a stale parent is not taken."""
import sys
import time

from chainbuild import COIN, Block, Key, coinbase, hash_hex, solve, solver_path, target_of
from harness import NodeSet, RpcError, parse_args
from nodechain import (KEY_PREFIX, SECRET_PREFIX, TARGET_SPACING, WORK_LIMIT_BITS, WORK_REWARD,
                       NodeChain)

HEIGHT = 110


def build_chain(node, key):
    genesis_time = node.rpc("getblock", node.rpc("getblockhash", 0))["time"]
    chain = NodeChain(node, key, budget=HEIGHT)
    assert chain.time > genesis_time
    chain.extend(node, HEIGHT)
    assert node.rpc("getblockcount") == HEIGHT
    assert node.rpc("getbestblockhash") == chain.tip_hex
    return chain.blocks


def refused_blocks(node, key, blocks):
    tip = blocks[-1]
    when = tip.time + TARGET_SPACING
    bad = Block(tip.hash(), WORK_LIMIT_BITS, when, [coinbase(HEIGHT + 1, when, key.p2pkh(), 0)])
    solve(bad, solver_path())
    bad.nonce ^= 1  # almost surely above the target now
    if int.from_bytes(bad.hash(), "little") > target_of(WORK_LIMIT_BITS):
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
