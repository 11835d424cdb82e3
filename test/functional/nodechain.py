"""A main-network chain built here and given to running nodes: proof-of-work blocks whose coinbases
pay one key, solved by the C++ solver (PELMORA_SOLVER) and submitted through submitblock; blocks
that confirm a node's memory pool; branches for reorganisations. Also the main network's constants
and the error check the whole-node tests share.

    chain = NodeChain(node, budget=40)      # room for 40 blocks before the clock catches up
    chain.extend(node, 20)                  # 20 blocks paying chain.key
    block, txids = chain.confirm_pool(node) # one block holding the node's pool
    side = chain.fork(15)                   # a branch from height 15, to give to another node
"""
import os
import time

from chainbuild import (COIN, Block, Key, coinbase, decode_tx, hash_hex, sha256d, solve,
                        solver_path)
from harness import RpcError

KEY_PREFIX = 73
SCRIPT_PREFIX = 5
SECRET_PREFIX = 178
WORK_LIMIT_BITS = 0x1E00FFFF  # 2^232 - 1 in compact form
TARGET_SPACING = 64
WORK_REWARD = 10000 * COIN
WORK_REWARD_LAST_HEIGHT = 100
# The maturity of coinbase outputs while the best height is at most 100 (60 after): the memory pool
# takes a spend once the coinbase's block lies that far below the tip, at 11 confirmations.
EARLY_MATURITY = 10


def work_reward(height):
    """Proof-of-work blocks pay the work reward up to height 100 and nothing but fees after."""
    return WORK_REWARD if height <= WORK_REWARD_LAST_HEIGHT else 0


class RawTx:
    """A transaction known only by its bytes, for a block built here."""

    def __init__(self, raw):
        self.raw = raw

    def serialize(self):
        return self.raw

    def txid(self):
        return sha256d(self.raw)


def expect_error(node, code, message, method, *params):
    """The call fails with this error code and a message starting with this text; gives the
    error."""
    try:
        node.rpc(method, *params)
    except RpcError as e:
        assert e.code == code, (method, params, e.code, e.message)
        assert e.message.startswith(message), (method, params, e.message)
        return e
    raise AssertionError("%s %r succeeded" % (method, params))


class NodeChain:
    """The blocks built here on top of a node's genesis. Block times start `budget` target spacings
    (and ten minutes) before now, one spacing apart, so the target stays at the work limit; a block
    carrying transactions is dated no earlier than now, as the block may not be older than them."""

    def __init__(self, node, key=None, budget=200):
        self.key = key or Key(0x5CE7A210, KEY_PREFIX, SECRET_PREFIX)
        self.genesis = bytes.fromhex(node.rpc("getblockhash", 0))[::-1]
        self.blocks = []
        self.time = int(time.time()) - budget * TARGET_SPACING - 600

    @property
    def height(self):
        return len(self.blocks)

    @property
    def tip(self):
        """The hash of the last block (the genesis before any), as bytes in block order."""
        return self.blocks[-1].hash() if self.blocks else self.genesis

    @property
    def tip_hex(self):
        return hash_hex(self.tip)

    def next_block(self, txs=(), pay_script=None, value=None, not_before=0):
        """The next block, solved, not yet given to any node; the chain takes it as its tip."""
        height = self.height + 1
        self.time = max(self.time + TARGET_SPACING, not_before)
        if txs:
            self.time = max(self.time, int(time.time()) + 1)
        value = work_reward(height) if value is None else value
        block = Block(self.tip, WORK_LIMIT_BITS, self.time,
                      [coinbase(height, self.time, pay_script or self.key.p2pkh(), value)] +
                      list(txs))
        solve(block, solver_path())
        self.blocks.append(block)
        return block

    def extend(self, node, count=1, txs=(), pay_script=None):
        """`count` more blocks given to the node (the first carries `txs`); returns them."""
        made = []
        for i in range(count):
            block = self.next_block(txs if i == 0 else (), pay_script)
            submit(node, block)
            made.append(block)
        return made

    def confirm_pool(self, node, pay_script=None, value=None):
        """A block holding every transaction of the node's memory pool, given to the node; its
        coinbase claims `value` (default: the work reward of its height)."""
        txids = node.rpc("getrawmempool")
        raws = {txid: bytes.fromhex(node.rpc("getrawtransaction", txid)) for txid in txids}
        # A block lists a transaction after those whose outputs it spends (a wallet spends its
        # own unconfirmed change); the pool's listing has no such order.
        ordered = []

        def place(txid):
            if txid in raws and txid not in ordered:
                for txin in decode_tx(raws[txid])["vin"]:
                    place(txin["txid"])
                ordered.append(txid)
        for txid in txids:
            place(txid)
        txs = [RawTx(raws[txid]) for txid in ordered]
        block = self.next_block(txs, pay_script, value)
        submit(node, block)
        return block, txids

    def fork(self, height):
        """A copy of this chain cut back to `height`, to grow a competing branch from there."""
        other = NodeChain.__new__(NodeChain)
        other.key = self.key
        other.genesis = self.genesis
        other.blocks = list(self.blocks[:height])
        other.time = self.time
        return other


def submit(node, block):
    """Gives the block to the node; its refusal names the block and the errors the node logged
    meanwhile (its reason)."""
    # A node reached only through its RPC port (the GUI tests' peer) has no log to read here.
    datadir = getattr(node, "datadir", None)
    log = os.path.join(datadir, "debug.log") if datadir else None
    start = os.path.getsize(log) if log and os.path.exists(log) else 0
    answer = node.rpc("submitblock", block.serialize().hex())
    if answer is not None:
        logged = ""
        if log and os.path.exists(log):
            with open(log, "rb") as f:
                f.seek(start)
                logged = f.read().decode("utf-8", errors="replace")
        errors = [line for line in logged.splitlines() if "ERROR" in line]
        raise AssertionError("block %s (time %d): %s\n%s" % (
            hash_hex(block.hash()), block.time, answer, "\n".join(errors)))
