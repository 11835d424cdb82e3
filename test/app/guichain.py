"""The chain side of the GUI program's tests: a loopback pelmorad that the C++ test started (by its
own process id) is given solved main-network blocks and pays from the chain's key. One command per
run, its answer on the last line of the output as JSON.

    guichain.py RPCPORT USER PASSWORD wait
    guichain.py RPCPORT USER PASSWORD build COUNT [SPAN]  # back-dated over SPAN s; key imported
    guichain.py RPCPORT USER PASSWORD pay ADDRESS AMOUNT   # sent and confirmed by one block
    guichain.py RPCPORT USER PASSWORD confirm [TXID]  # one block holding the node's pool (once
                                                      # it holds TXID)
    guichain.py RPCPORT USER PASSWORD rpc METHOD [JSON-PARAM ...]
"""
import json
import sys
import time

from harness import Node, RpcError, wait_until
from nodechain import TARGET_SPACING, NodeChain

# Room left after the built blocks, so later blocks stay one spacing apart and in the past.
SPARE_BLOCKS = 40


class KnownBlock:
    """A block the node already holds, known by its hash only (the tip a new block builds on)."""

    def __init__(self, hash_hex):
        self._hash = bytes.fromhex(hash_hex)[::-1]

    def hash(self):
        return self._hash


def connect(rpcport, user, password):
    node = Node.__new__(Node)
    node.rpcport = int(rpcport)
    node.rpcuser = user
    node.rpcpassword = password
    return node


def chain_at_tip(node):
    """A NodeChain continuing from the node's best block."""
    chain = NodeChain(node, budget=0)
    height = node.rpc("getblockcount")
    if height > 0:
        best = node.rpc("getbestblockhash")
        chain.blocks = [KnownBlock(best)] * height
        chain.time = node.rpc("getblock", best)["time"]
    return chain


def wait_for_rpc(node, timeout=120.0):
    deadline = time.monotonic() + timeout
    while True:
        try:
            node.rpc("getinfo")
            return True
        except RpcError as e:
            if e.code != -28:
                return True
        except OSError:
            pass
        if time.monotonic() > deadline:
            raise RuntimeError("the node did not answer RPC")
        time.sleep(0.1)


def main(argv):
    node = connect(*argv[1:4])
    command, args = argv[4], argv[5:]
    if command == "wait":
        answer = wait_for_rpc(node)
    elif command == "build":
        count = int(args[0])
        chain = NodeChain(node, budget=count + SPARE_BLOCKS)
        if len(args) > 1:
            # Wider spacing than the target's (the work stays at its limit): a chain whose first
            # block is hours old and whose tip is recent.
            span = int(args[1])
            chain.time = int(time.time()) - span - 600
            for _ in range(count):
                chain.extend(node, 1)
                chain.time += span // count - TARGET_SPACING
        else:
            chain.extend(node, count)
        node.rpc("importprivkey", chain.key.wif, "coinbases")
        answer = {"height": node.rpc("getblockcount"), "tip": chain.tip_hex}
    elif command == "pay":
        txid = node.rpc("sendtoaddress", args[0], float(args[1]))
        chain_at_tip(node).confirm_pool(node)
        answer = {"txid": txid, "height": node.rpc("getblockcount")}
    elif command == "confirm":
        if args:
            # A payment the GUI just made may still be on its way to this node.
            wait_until(lambda: args[0] in node.rpc("getrawmempool"), 60,
                       what="%s in the pool" % args[0])
        _, txids = chain_at_tip(node).confirm_pool(node)
        answer = {"txids": txids, "height": node.rpc("getblockcount")}
    elif command == "rpc":
        answer = node.rpc(args[0], *[json.loads(a) for a in args[1:]])
    else:
        raise SystemExit("unknown command " + command)
    print(json.dumps(answer), flush=True)


if __name__ == "__main__":
    main(sys.argv)
