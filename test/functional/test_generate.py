"""Proof-of-work generation between two running nodes on 127.0.0.1: "setgenerate" on A starts its
miner threads, which mine blocks on the main network's easiest target that B, connected to A
alone, accepts; each block is checked here against its target by hashing its header again; a
second "setgenerate" replaces the threads; and A, stopped while its miners run, exits cleanly
after they ended."""
import hashlib
import struct

from harness import NodeSet, parse_args, wait_until

BLOCKS = 3


def header_hash_meets_target(node, block_hash):
    block = node.rpc("getblock", block_hash)
    bits = int(block["bits"], 16)
    header = (struct.pack("<i", block["version"]) +
              bytes.fromhex(block["previousblockhash"])[::-1] +
              bytes.fromhex(block["merkleroot"])[::-1] +
              struct.pack("<III", block["time"], bits, block["nonce"]))
    digest = hashlib.sha256(hashlib.sha256(header).digest()).digest()
    size, mantissa = bits >> 24, bits & 0x7FFFFF
    target = mantissa << (8 * (size - 3))
    assert digest[::-1].hex() == block_hash, (block_hash, block)
    return int.from_bytes(digest, "little") <= target


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as nodes:
        a, b = nodes
        a.start(["-staking=0"])
        b.start(["-staking=0", "-listen=0", "-connect=127.0.0.1:%d" % a.port])
        wait_until(lambda: a.rpc("getconnectioncount") == 1, what="B to connect")

        assert a.rpc("setgenerate", True, 2) is None
        assert a.rpc("getgenerate") is True
        wait_until(lambda: a.rpc("getblockcount") >= BLOCKS, timeout=240,
                   what="A to mine %d blocks" % BLOCKS)
        # Replacing the running threads (the command holds the node's locks meanwhile).
        assert a.rpc("setgenerate", True, 1, timeout=30) is None
        wait_until(lambda: b.rpc("getblockcount") >= BLOCKS, timeout=120,
                   what="B to take A's blocks")
        for height in range(1, BLOCKS + 1):
            block_hash = b.rpc("getblockhash", height)
            assert block_hash == a.rpc("getblockhash", height), height
            assert header_hash_meets_target(b, block_hash), height
        log = a.debug_log
        assert "PelmoraMiner started" in log and "CheckWork() : new proof-of-work block found" \
            in log, log[-3000:]

        # Stopped with a miner running: the miners end before the wallet and chain go.
        assert a.stop() == 0
        log = a.debug_log
        assert log.rfind("PelmoraMiner terminated") < log.rfind("Shutdown : done"), log[-3000:]
        assert log.count("PelmoraMiner terminated") >= 3, log[-3000:]
        assert b.stop() == 0


if __name__ == "__main__":
    main()
