"""A Swiftlock lock by twenty votes and the masternode cache across a restart, on 24 running nodes
on 127.0.0.1: W, the controller wallet holding 21 collaterals; L, a masternode with its own
collateral; M1 to M21, "-masternode" processes holding no coins, M1 started by start-alias and M2 to
M21 by start-many from W's masternode.conf; A, an observer connected to W and L. No block is made
while the votes gather, so the lock's height is the same everywhere.

Swiftlock: a scripted peer sends W a "txlreq" for a transaction made with createrawtransaction and
signrawtransaction (a 500-coin input of 16 confirmations or more, a 0.1-coin fee). At least 20
votes reach W and A, which both log the lock complete; before any block W's gettransaction shows
the locked depth; a conflicting spend is refused by sendrawtransaction on W and A for the lock, and
a block holding it is refused by submitblock on both.

Restart: W stops; its mncache.dat, decoded by the independent reader
(test/masternode/mncache_ref.py), holds the 22 collaterals with their services and a sound
checksum; W, restarted with no peers, lists the 22 "ENABLED" at once. With one byte flipped it logs
the checksum line, starts with an empty list and leaves the file as it was.

Figures (printed, not judged): start-many to 22 "ENABLED" on W, "txlreq" to the 20th vote on W, the
resident memory of one masternode process, the whole run."""
import os
import re
import sys
import time

from chainbuild import decode_tx
from harness import NodeSet, RpcError, parse_args, wait_until
from mnnet import (LOCK_INPUT, MasternodeNet, collect_votes, conflicting_spend, enabled_keys,
                   lock_transaction, resident_kib)
from nodechain import RawTx
from peerwire import ScriptedPeer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "masternode"))
import mncache_ref  # noqa: E402

NETWORK = bytes.fromhex("c8e1d5ec")
HOT = 21
VOTES_REQUIRED = 20


def start_network(net, a):
    """L started locally, M1 by start-alias, M2..M21 by start-many; seconds from start-many to
    22 "ENABLED" on W, and to every process saying it was started remotely."""
    net.start_masternodes(net.masternodes[:1], local_peers=[a])
    wait_until(lambda: len(a.rpc("getpeerinfo")) == 2, what="A to have W and L")
    net.start_local()
    assert net.start_alias("mn1") == {"alias": "mn1", "result": "successful"}
    net.start_hot(net.masternodes[1:])
    begun = time.monotonic()
    answer = net.w.rpc("masternode", "start-many")
    assert answer["overall"] == "Successfully started %d masternodes, failed to start 0, " \
        "total %d" % (HOT, HOT), answer
    net.wait_enabled([net.w], timeout=180)
    to_enabled = time.monotonic() - begun
    net.wait_remote_started()
    to_remote = time.monotonic() - begun
    net.wait_enabled([a] + [m.node for m in net.masternodes], timeout=180,
                     keys=[m.outpoint for m in net.masternodes])
    net.wait_enabled([a, net.local], timeout=180)
    # Every service and peer seen is on this machine.
    for node in (net.w, a):
        services = node.rpc("masternodelist", "addr").values()
        assert len(services) == HOT + 1 and all(s.startswith("127.0.0.1:") for s in services), \
            services
        assert all(p["addr"].startswith("127.0.0.1:") for p in node.rpc("getpeerinfo"))
    return to_enabled, to_remote


def swiftlock(net, a, input_address):
    """The lock by twenty votes; seconds from the request to W's twentieth vote."""
    w = net.w
    coin, raw = lock_transaction(w, input_address)
    txid = w.rpc("decoderawtransaction", raw.hex())["txid"]
    peer = ScriptedPeer(w.port)
    try:
        peer.handshake(subversion=b"/lockrequest:1.0/", nonce=0x5A1F7001)
        begun = time.monotonic()
        peer.send("txlreq", raw)
        wait_until(lambda: "Transaction Lock Votes %d - " % VOTES_REQUIRED in w.debug_log,
                   timeout=180, interval=0.05, what="W's twentieth vote")
        seconds = time.monotonic() - begun
        votes = collect_votes(peer, VOTES_REQUIRED)
    finally:
        peer.close()
    assert all(vote["txhash"] == txid for _, vote in votes.values())
    complete = "Swiftlock::ProcessConsensusVote - Transaction Lock Is Complete %s !" % txid
    for node in (w, a):
        wait_until(lambda: complete in node.debug_log, timeout=120,
                   what="node %d to complete the lock" % node.index)
        assert txid in node.rpc("getrawmempool")
    assert w.rpc("getblockcount") == net.chain.height

    # The locked depth, before any block.
    depth = int(re.search(r"nSwiftlockDepth (\d+)", w.debug_log).group(1))
    assert depth > 0
    assert w.rpc("gettransaction", txid)["confirmations"] == depth

    # A conflicting spend: refused for the lock by both, in the pool and in a block.
    conflict = conflicting_spend(w, coin)
    for node in (w, a):
        before = node.debug_log.count("conflicts with existing transaction lock")
        try:
            node.rpc("sendrawtransaction", conflict.hex())
            raise AssertionError("node %d took a spend of a locked input" % node.index)
        except RpcError as e:
            assert e.message == "TX rejected", e.message
        assert node.debug_log.count("conflicts with existing transaction lock") == before + 1, \
            node.index
    saved = (list(net.chain.blocks), net.chain.time)
    block = net.chain.next_block([RawTx(conflict)])
    net.chain.blocks, net.chain.time = saved
    for node in (w, a):
        answer = node.rpc("submitblock", block.serialize().hex())
        assert answer is not None, node.index
        assert node.rpc("getblockcount") == net.chain.height
        assert "CheckBlock() : found conflicting transaction with transaction lock %s %s" % (
            txid, decode_tx(conflict)["txid"]) in node.debug_log, node.index
    return txid, seconds, len(votes)


def restart(net):
    """The cache across W's restart, then a damaged cache."""
    w = net.w
    keys = set(net.collaterals())
    assert w.stop() == 0
    path = os.path.join(w.datadir, "mncache.dat")
    result, lines = mncache_ref.read_file(path, NETWORK)
    assert result == 0, result
    assert lines[0] == "network c8e1d5ec", lines[0]
    entries = [dict(f.split("=", 1) for f in line.split()[1:]) for line in lines
               if line.startswith("entry ")]
    assert len(entries) == HOT + 1, len(entries)
    services = {}
    for entry in entries:
        prevhash, n = entry["vin"].split(":")[:2]
        services["%s-%s" % (bytes.fromhex(prevhash)[::-1].hex(), n)] = entry["addr"]
    assert set(services) == keys, sorted(services)
    ports = {m.outpoint: m.node.port for m in net.masternodes}
    ports["%s-%d" % net.local_outpoint] = net.local.port
    for key, addr in services.items():
        assert addr == "00000000000000000000ffff7f000001:%d" % ports[key], (key, addr)

    w.start()  # no -connect: the harness points it at a closed port
    listed = w.rpc("masternodelist", "status")
    assert {k for k, v in listed.items() if v == "ENABLED"} == keys, listed
    assert w.rpc("getconnectioncount") == 0
    assert w.stop() == 0

    with open(path, "rb") as f:
        data = bytearray(f.read())
    data[len(data) // 2] ^= 0x01
    with open(path, "wb") as f:
        f.write(data)
    w.start()
    assert w.rpc("masternodelist", "status") == {}
    assert "ERROR: Read : Checksum mismatch, data corrupted" in w.debug_log
    with open(path, "rb") as f:
        assert f.read() == bytes(data)
    assert enabled_keys(w) == set()


def main():
    args = parse_args()
    begun = time.monotonic()
    node_set = NodeSet(args.bindir, count=0, keep=args.keep)
    with node_set:
        net = MasternodeNet(node_set, hot=HOT, local=True, common_args=["-debug=swiftlock"])
        net.start_w()
        # A first, so that it hears L's announcement whenever L makes it.
        a = net.start_observer([net.w])
        input_address = net.w.rpc("getnewaddress", "lock input")
        net.build_chain(extra_outputs=[(input_address, LOCK_INPUT)])
        to_enabled, to_remote = start_network(net, a)
        memory = resident_kib(net.masternodes[-1].node)
        txid, to_vote, votes = swiftlock(net, a, input_address)
        # The others go first: W restarts with no peers.
        for node in net.all_nodes()[1:]:
            assert node.stop() == 0, node.index
        restart(net)
        assert net.w.stop() == 0
    print("swiftlocknet: start-many to %d ENABLED on W %.1f s, to every process started "
          "remotely %.1f s; txlreq to the 20th vote on W %.2f s (%d votes read); one masternode "
          "%d KiB resident; run %.0f s" % (HOT + 1, to_enabled, to_remote, to_vote, votes, memory,
                                           time.monotonic() - begun))


if __name__ == "__main__":
    main()
