"""A download that its source cannot finish moves on, on 127.0.0.1. B holds the first blocks of a
chain that C holds whole; B and C never meet. A, fresh, connects to B alone and takes B's blocks
from it, B being its sync source. Then C connects to A and reports its greater height. B has no
more blocks to give; after the bounded wait A asks C and reaches C's tip, while B stays
connected."""
import sys

from harness import NodeSet, parse_args, wait_until
from nodechain import NodeChain, submit

SHORT = 5
TALL = 30


def height(node):
    return node.rpc("getblockcount")


def sync_peer(node):
    """The address of the node's sync source, or None."""
    for peer in node.rpc("getpeerinfo"):
        if peer.get("syncnode"):
            return peer["addr"]
    return None


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=3, keep=args.keep) as (a, b, c):
        b.start()
        c.start()
        chain = NodeChain(c)
        chain.extend(c, TALL)
        for block in chain.blocks[:SHORT]:
            submit(b, block)
        assert height(b) == SHORT and height(c) == TALL

        a.start(["-connect=127.0.0.1:%d" % b.port, "-debug=net"])
        wait_until(lambda: height(a) == SHORT, timeout=60, what="A to take B's blocks")
        wait_until(lambda: sync_peer(a) == "127.0.0.1:%d" % b.port, what="B as A's sync source")

        assert c.stop() == 0
        c.start(["-connect=127.0.0.1:%d" % a.port])
        wait_until(lambda: len(a.rpc("getpeerinfo")) == 2, what="C to connect to A")
        # The wait is half a minute; the download after it takes seconds.
        wait_until(lambda: height(a) == TALL, timeout=120, what="A to move on to C's blocks")
        assert a.rpc("getbestblockhash") == chain.tip_hex
        assert "asking 127.0.0.1:" in a.debug_log, a.debug_log[-3000:]
        assert len(a.rpc("getpeerinfo")) == 2, "B stays connected"
        for node in (a, b, c):
            assert node.stop() == 0, node.index
    print("a stalled download moved on to the taller peer")


if __name__ == "__main__":
    sys.exit(main())
