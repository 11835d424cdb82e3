"""Nodes killed with SIGKILL lose nothing they had committed.

B downloads a few hundred blocks from A and is killed three times on the way, at its first block
and twice further on: each start after a kill loads its block index without any salvage and holds
every block it had reported (by RPC or as the new best in its log); in the end it reaches A's
height. A is killed right after sendtoaddress returns: started again, its wallet opens without
"-salvagewallet", holds the payment (and the label and the ban made just before it), counts it in
the balance and puts it back in its pool, which it offers to a peer asking; the block confirming
it reaches B, whose wallet shows the payment."""
import http.client
import re
import struct
import subprocess
import sys
import time

from chainbuild import hash_hex
from harness import NodeSet, RpcError, free_port, parse_args, wait_until
from nodechain import NodeChain
from peerwire import BlockGate, ScriptedPeer

HEIGHT = 200
KILL_AT = [1, HEIGHT // 3, 2 * HEIGHT // 3]
# Blocks B may take beyond its kill height before the kill.
GATE_SLACK = 20
LOADED_BEST = re.compile(r"nBestHeight = (\d+)")
NEW_BEST = re.compile(r"SetBestChain: new best=([0-9a-f]{64})  height=(\d+)")
# What a start-up that had to repair its files would say.
REPAIR_WORDS = re.compile(r"salvag|recover|corrupt|reindex|Moved old", re.IGNORECASE)
PAYMENT = 12.5


def units(amount):
    """An RPC amount (a real with eight decimals) as a whole number of base units."""
    return round(amount * 100000000)


def committed(log):
    """(height, hash) of each block the log names as the new best, in order."""
    return [(int(m.group(2)), m.group(1)) for m in NEW_BEST.finditer(log) if m.group(2) != "0"]


def no_repair(log, what):
    found = [line for line in log.splitlines() if REPAIR_WORDS.search(line)]
    assert not found, "%s: %s" % (what, found)


def wallet_verifies_clean(node):
    """db5.3_verify's verdict on the node's wallet.dat (the node stopped or killed)."""
    done = subprocess.run(["db5.3_verify", "-q", "wallet.dat"], cwd=node.datadir,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, "wallet.dat does not verify: %s%s" % (done.stdout, done.stderr)


def loaded_height(log):
    """The best height a start reports once its block index is loaded, before any download."""
    found = LOADED_BEST.search(log)
    return int(found.group(1)) if found else None


def kill_during_download(a, b, chain, at, last):
    """Starts B (which holds `last` blocks) and kills it once this run has committed a block at
    height `at` or above; gives the highest height it reported over RPC or logged as its new best
    before the kill. B downloads through a gate that passes it only GATE_SLACK blocks beyond
    `at`, so a download faster than this loop still ends below A's height, B most likely still
    writing the last of them when it is killed."""
    gate = BlockGate(free_port(), a.port, at - last + GATE_SLACK)
    mark = len(b.debug_log)
    b.start(["-connect=127.0.0.1:%d" % gate.listener.getsockname()[1]], wait=False)
    reported = 0
    deadline = time.monotonic() + 120
    while time.monotonic() < deadline:
        assert b.process.poll() is None, b.debug_log[-3000:]
        seen = committed(b.debug_log[mark:])
        if seen and seen[-1][0] >= at:
            break
        try:
            reported = max(reported, b.rpc("getblockcount", timeout=5))
        except (OSError, RpcError, http.client.HTTPException):  # no RPC yet
            pass
        time.sleep(0.005)
    b.kill()
    gate.close()
    log = b.debug_log[mark:]
    if last:
        # The start before this kill loaded every block the one before had reported.
        assert "Verifying last" in log, log[-3000:]
        no_repair(log, "B's start after a kill")
        assert loaded_height(log) >= last, (loaded_height(log), last)
    seen = committed(log)
    assert seen, "no block arrived before the kill"
    reported = max(seen[-1][0], reported)
    assert reported < HEIGHT, "the download ended before the kill; the test saw nothing"
    for height, block_hash in seen:
        assert block_hash == hash_hex(chain.blocks[height - 1].hash()), height
    return reported


def restart_keeps_blocks(a, b, chain, last):
    mark = len(b.debug_log)
    b.start(["-connect=127.0.0.1:%d" % a.port])
    log = b.debug_log[mark:]
    assert "Verifying last" in log, log[-3000:]
    no_repair(log, "B's start after the last kill")
    assert loaded_height(log) >= last, (loaded_height(log), last)
    for height in range(1, last + 1):
        assert b.rpc("getblockhash", height) == hash_hex(chain.blocks[height - 1].hash()), height
    wait_until(lambda: b.rpc("getblockcount") == HEIGHT, timeout=120, what="B to reach A's height")
    assert b.rpc("getbestblockhash") == chain.tip_hex


def offered_pool(node):
    """The transaction ids the node's "inv" answer to a "mempool" request names."""
    peer = ScriptedPeer(node.port)
    try:
        peer.handshake(b"/crash-test:1.0/")
        peer.send("mempool")
        while True:
            payload = peer.wait_for("inv")
            count, at, txids = payload[0], 1, []
            assert count < 0xFD
            for _ in range(count):
                kind = struct.unpack("<i", payload[at:at + 4])[0]
                if kind == 1:
                    txids.append(hash_hex(payload[at + 4:at + 36]))
                at += 36
            if txids:
                return txids
    finally:
        peer.close()


def kill_after_send(a, b, chain):
    assert a.rpc("importprivkey", chain.key.wif, "coinbases") is None
    before = a.rpc("getbalance")
    assert before == 100 * 10000, before
    to = b.rpc("getnewaddress", "from A")
    # Also written when their command returns: a label's new address and a ban.
    labelled = a.rpc("getnewaddress", "kept")
    a.rpc("setban", "198.51.100.9", "add")
    txid = a.rpc("sendtoaddress", to, PAYMENT)
    a.kill()

    wallet_verifies_clean(a)
    mark = len(a.debug_log)
    a.start()
    log = a.debug_log[mark:]
    no_repair(log, "A's start after the kill")
    assert a.rpc("getbestblockhash") == chain.tip_hex
    assert a.rpc("getaddressesbyaccount", "kept") == [labelled]
    assert [ban["address"] for ban in a.rpc("listbanned")] == ["198.51.100.9/32"]
    tx = a.rpc("gettransaction", txid)
    assert tx["amount"] == -PAYMENT and tx["fee"] < 0, tx
    after = units(before) + units(tx["amount"]) + units(tx["fee"])
    assert units(a.rpc("getbalance")) == after, (before, tx)
    # Back in A's pool, and offered to a peer asking for the pool. Its peers hear of it
    # unasked at the wallet's next periodic resend (minutes away), so the block confirming it
    # is built from A's pool; B takes it from A.
    assert txid in a.rpc("getrawmempool")
    assert txid in offered_pool(a)
    block, txids = chain.confirm_pool(a)
    assert txid in txids
    wait_until(lambda: b.rpc("getbestblockhash") == chain.tip_hex, what="B to take the block")
    assert a.rpc("gettransaction", txid)["confirmations"] == 1
    assert b.rpc("gettransaction", txid)["amount"] == PAYMENT
    assert b.rpc("getbalance") == PAYMENT
    assert units(a.rpc("getbalance")) == after

    # The same wallet again after a clean stop: nothing lost, the file verifies.
    assert a.stop() == 0
    wallet_verifies_clean(a)
    mark = len(a.debug_log)
    a.start()
    no_repair(a.debug_log[mark:], "A's start after the clean stop")
    assert a.rpc("gettransaction", txid)["confirmations"] == 1
    assert units(a.rpc("getbalance")) == after
    assert a.stop() == 0


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as nodes:
        a, b = nodes
        a.start()
        chain = NodeChain(a, budget=HEIGHT + 20)
        began = time.monotonic()
        chain.extend(a, HEIGHT)
        sys.stdout.write("%d blocks built in %.1f s\n" % (HEIGHT, time.monotonic() - began))
        # Killed at its first block, then twice further on, each time from the blocks it kept.
        last = 0
        for at in KILL_AT:
            last = kill_during_download(a, b, chain, at, last)
            sys.stdout.write("B killed after block %d\n" % last)
        restart_keeps_blocks(a, b, chain, last)
        kill_after_send(a, b, chain)
        assert b.stop() == 0


if __name__ == "__main__":
    main()
