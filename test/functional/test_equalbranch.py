"""Two branches of equal chain trust on running nodes on 127.0.0.1. A and B, each alone, hold the
same chain built here; then each gets a block of its own on the same parent (the same target, so
the same trust), and then the other's: both store the other block and stay on their own. One
more block on A's branch, given to both, is one block's trust more: B moves over to it."""
from chainbuild import Key, hash_hex
from harness import NodeSet, parse_args
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain, submit

COMMON_BLOCKS = 12
OTHER = Key(0xB4A7C4, KEY_PREFIX, SECRET_PREFIX)


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as (a, b):
        a.start(["-staking=0"])
        b.start(["-staking=0"])
        chain = NodeChain(a, budget=COMMON_BLOCKS + 10)
        for block in chain.extend(a, COMMON_BLOCKS):
            submit(b, block)
        side = chain.fork(COMMON_BLOCKS)
        own_a = chain.extend(a, 1)[0]
        own_b = side.extend(b, 1, pay_script=OTHER.p2pkh())[0]
        assert chain.tip_hex != side.tip_hex

        # The other branch's block: stored, and the tip stays where it was.
        for node, block, own in ((a, own_b, chain.tip_hex), (b, own_a, side.tip_hex)):
            node.rpc("submitblock", block.serialize().hex())
            other = node.rpc("getblock", hash_hex(block.hash()))
            assert other["height"] == COMMON_BLOCKS + 1, other
            assert node.rpc("getbestblockhash") == own, node.index
            assert node.rpc("getblockcount") == COMMON_BLOCKS + 1

        # One block more on A's branch outweighs B's.
        longer = chain.next_block()
        for node in (a, b):
            submit(node, longer)
            assert node.rpc("getbestblockhash") == chain.tip_hex, node.index
        assert b.rpc("getblockcount") == COMMON_BLOCKS + 2
        for node in (a, b):
            assert node.stop() == 0, node.index
    print("equal branches: each node kept its own tip; one block more moved B over")


if __name__ == "__main__":
    main()
