"""A node killed with SIGKILL while it imports blocks from a file starts again, keeps every block
it had committed (each one logged as the new best after its write) and goes on importing to the
end. The chain is built from outside: proof-of-work blocks assembled in Python at the main
network's work limit, their nonces found by the C++ solver, written in the import file's layout
(the network's message start, the block's length, the block)."""
import os
import re
import struct
import sys
import time

from chainbuild import Key, hash_hex
from harness import NodeSet, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain

MESSAGE_START = bytes([0xc8, 0xe1, 0xd5, 0xec])
HEIGHT = 150
NEW_BEST = re.compile(r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)")


def build_chain(chain, genesis_time):
    """The chain's blocks, made here and given to no node: the import file carries them."""
    assert chain.time > genesis_time
    for _ in range(HEIGHT):
        chain.next_block()
    return chain.blocks


def write_import_file(path, blocks):
    with open(path, "wb") as f:
        for block in blocks:
            raw = block.serialize()
            f.write(MESSAGE_START + struct.pack("<I", len(raw)) + raw)


def committed(log):
    """(height, hash) of each imported block the log names as the new best, in order."""
    return [(int(m.group(2)), m.group(1)) for m in NEW_BEST.finditer(log) if m.group(2) != "0"]


def kill_during_import(node, path, blocks):
    mark = len(node.debug_log)
    node.start(["-loadblock=" + path], wait=False)
    # Kill as soon as a few blocks are in, long before the file's end.
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        seen = committed(node.debug_log[mark:])
        if seen and seen[-1][0] >= 5:
            break
        assert node.process.poll() is None, node.debug_log[-3000:]
        time.sleep(0.001)
    node.kill()
    seen = committed(node.debug_log[mark:])
    assert seen, "no block was imported before the kill"
    last = seen[-1][0]
    assert last < HEIGHT, "the import ended before the kill; the test saw nothing"
    for height, block_hash in seen:
        assert block_hash == hash_hex(blocks[height - 1].hash()), height
    return last


def restart_keeps_and_goes_on(node, path, blocks, last):
    mark = len(node.debug_log)
    node.start()
    count = node.rpc("getblockcount")
    assert last <= count < HEIGHT, (last, count)
    for height in (1, last, count):
        assert node.rpc("getblockhash", height) == hash_hex(blocks[height - 1].hash()), height
    assert "Verifying last" in node.debug_log[mark:]
    assert node.stop() == 0

    # The same file again: what is known already is passed over, the rest joins.
    node.start(["-loadblock=" + path])
    wait_until(lambda: node.rpc("getblockcount") == HEIGHT, timeout=120, what="the whole file")
    assert node.rpc("getbestblockhash") == hash_hex(blocks[-1].hash())
    assert node.stop() == 0
    node.start()
    assert node.rpc("getblockcount") == HEIGHT
    assert node.stop() == 0


def main():
    args = parse_args()
    key = Key(0x5eed0f00e, KEY_PREFIX, SECRET_PREFIX)
    with NodeSet(args.bindir, keep=args.keep) as nodes:
        node = nodes[0]
        node.start()
        genesis_time = node.rpc("getblock", node.rpc("getblockhash", 0))["time"]
        chain = NodeChain(node, key, budget=HEIGHT)
        assert node.stop() == 0
        began = time.monotonic()
        blocks = build_chain(chain, genesis_time)
        sys.stdout.write("%d blocks built in %.1f s\n" % (HEIGHT, time.monotonic() - began))
        path = os.path.join(nodes[0].datadir, "..", "import.dat")
        write_import_file(path, blocks)
        last = kill_during_import(node, path, blocks)
        sys.stdout.write("killed after block %d\n" % last)
        restart_keeps_and_goes_on(node, path, blocks, last)


if __name__ == "__main__":
    main()
