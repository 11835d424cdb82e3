"""The chain protocol between running pelmorad processes on 127.0.0.1: node B connected to node A
with -connect completes the handshake both ways, downloads the blocks A was given, takes the
blocks A receives later as they are announced and gets a transaction given to A into its pool;
a scripted peer, written here from the wire
layout alone, is charged for talking before "version", gets its ping answered, has its peer
name and a bad command name logged without their control characters, leaves the warnings
untouched with an unknown inventory type, and gossips an address that A passes on to B; "ping",
"getconnectioncount" and "getnettotals" move as traffic flows.

Node A is started with -connect naming a local port nobody listens on, so it never dials the
gossiped addresses; B connects to A alone. Both are given an external address of the
documentation range (-externalip), which makes IPv4 reachable for them, as a node on a public
address would be; the gossiped addresses are of that range too and are never dialled.
"""
import os
import struct
import time

from chainbuild import COIN, Key, hash_hex
from harness import NOWHERE, NodeSet, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX, WORK_REWARD, NodeChain
from peerwire import (MAGIC, PROTOCOL_VERSION, ScriptedPeer, compact_size, dsha, net_address,
                      version_payload)

GOSSIPED = [(198, 51, 100, 7), (203, 0, 113, 9)]
GOSSIPED_PORT = 20000
# Blocks A holds before B starts, and blocks A is given while B is connected; block 1's
# coinbase is mature on top of them.
FIRST_BLOCKS = 10
LATER_BLOCKS = 3


def spend_first_coinbase(node, chain):
    """The chain's first coinbase paid back to its key, signed by the node with the key given."""
    raw = node.rpc("createrawtransaction",
                   [{"txid": hash_hex(chain.blocks[0].txs[0].txid()), "vout": 0}],
                   {chain.key.address: (WORK_REWARD - COIN) / COIN})
    signed = node.rpc("signrawtransaction", raw, [], [chain.key.wif])
    assert signed["complete"] is True, signed
    return signed["hex"]


def count(text, needle):
    return text.count(needle)


def peer_at(node, inbound, predicate=lambda peer: True):
    found = []

    def present():
        for peer in node.rpc("getpeerinfo"):
            if peer["inbound"] == inbound and predicate(peer):
                found.append(peer)
                return True
        return False
    wait_until(present, what="node %d to list the peer" % node.index)
    return found[0]


def handshake_both_ways(a, b):
    before = a.rpc("getnettotals")
    assert a.rpc("getconnectioncount") == 0
    b.start(["-debug=net", "-discover=0", "-externalip=192.0.2.2",
             "-connect=127.0.0.1:%d" % a.port])
    out = peer_at(b, False, lambda p: p["version"] == PROTOCOL_VERSION)
    assert out["addr"] == "127.0.0.1:%d" % a.port, out
    assert out["subversion"].startswith("/Pelmora:"), out
    assert out["startingheight"] == FIRST_BLOCKS, out
    inc = peer_at(a, True, lambda p: p["version"] == PROTOCOL_VERSION)
    assert inc["startingheight"] == 0 and inc["banscore"] == 0, inc
    wait_until(lambda: "receive version message: version 95605, blocks=0" in a.debug_log and
               "receive version message: version 95605, blocks=%d" % FIRST_BLOCKS
               in b.debug_log and
               "received: verack (0 bytes)" in a.debug_log and
               "received: verack (0 bytes)" in b.debug_log, what="version and verack both ways")
    # The outbound side asks for addresses.
    wait_until(lambda: "received: getaddr (0 bytes)" in a.debug_log, what="getaddr from b")
    assert a.rpc("getconnectioncount") == 1 and b.rpc("getconnectioncount") == 1
    after = a.rpc("getnettotals")
    assert after["totalbytessent"] > before["totalbytessent"], (before, after)
    assert after["totalbytesrecv"] > before["totalbytesrecv"], (before, after)
    assert after["timemillis"] >= before["timemillis"], (before, after)
    # Each side's received bytes are the other's sent bytes once the traffic settles.
    wait_until(lambda: a.rpc("getnettotals")["totalbytesrecv"] ==
               b.rpc("getnettotals")["totalbytessent"], what="the totals to agree")


def chain_passed_on(a, b, chain, best):
    wait_until(lambda: b.rpc("getbestblockhash") == best, timeout=60,
               what="b to download a's %d blocks" % FIRST_BLOCKS)
    assert b.rpc("getblockcount") == FIRST_BLOCKS
    assert "received: getblocks" in a.debug_log
    # New blocks at A are announced to B, which asks for them.
    blocks_at_b = count(b.debug_log, "received: block (")
    invs_at_b = count(b.debug_log, "received: inv (")
    chain.extend(a, LATER_BLOCKS)
    best = chain.tip_hex
    wait_until(lambda: b.rpc("getbestblockhash") == best, timeout=60,
               what="b to take the blocks a was given")
    assert count(b.debug_log, "received: block (") >= blocks_at_b + LATER_BLOCKS
    # One inv per block, or fewer when A's announcements of several blocks go out together.
    assert count(b.debug_log, "received: inv (") > invs_at_b
    # Under "net" each step of the last block's way is logged on its side. A getdata names only
    # its first item in the log, and B may ask for two announced blocks in one message.
    for node, line in ((b, "got inventory: block %s  new" % best),
                       (b, "Requesting block %s from " % best),
                       (b, "received block %s" % best)):
        assert line in node.debug_log, (node.index, line)
    later = [hash_hex(block.hash()) for block in chain.blocks[-LATER_BLOCKS:]]
    assert any("received getdata for: block %s" % h in a.debug_log for h in later), later
    # A transaction given to A reaches B's pool.
    txid = a.rpc("sendrawtransaction", spend_first_coinbase(a, chain))
    wait_until(lambda: txid in b.rpc("getrawmempool"), timeout=60,
               what="the transaction to reach b's pool")
    assert "received: tx (" in b.debug_log


def pings_between_nodes(a, b):
    pings_at_a = count(a.debug_log, "received: ping (8 bytes)")
    pongs_at_b = count(b.debug_log, "received: pong (8 bytes)")
    sent_before = b.rpc("getnettotals")["totalbytessent"]
    recv_before = a.rpc("getnettotals")["totalbytesrecv"]
    assert b.rpc("ping") is None
    wait_until(lambda: count(a.debug_log, "received: ping (8 bytes)") > pings_at_a and
               count(b.debug_log, "received: pong (8 bytes)") > pongs_at_b,
               what="a ping from b answered by a")
    # A pong for an earlier ping may arrive first and leave this one outstanding; the matching
    # one finishes it with a round trip.
    peer_at(b, False, lambda p: p["pingtime"] > 0 and "pingwait" not in p)
    # A ping and its pong are 32 bytes each way.
    assert b.rpc("getnettotals")["totalbytessent"] >= sent_before + 32
    assert a.rpc("getnettotals")["totalbytesrecv"] >= recv_before + 32


def scripted_peer(a, b):
    errors_before = a.rpc("getinfo")["errors"]
    peer = ScriptedPeer(a.port)
    # Before "version": a point for the ping and no answer.
    peer.send("ping", struct.pack("<Q", 41))
    wait_until(lambda: any(p["inbound"] and p.get("banscore") == 1
                           for p in a.rpc("getpeerinfo")), what="the early ping to cost 1 point")
    subversion = b"/scripted\x1b[31m\x07:1.0/"
    peer.send("version", version_payload(subversion))
    peer.wait_for("version")
    peer.wait_for("verack")
    peer.send("verack")
    assert a.rpc("getconnectioncount") == 2
    listed = peer_at(a, True, lambda p: p.get("banscore") == 1)
    assert "\x1b" not in listed["subversion"] and "\x07" not in listed["subversion"], listed

    # The node's own ping reaches us (wait_for answers it) and ours is answered with our nonce.
    peer.send("ping", struct.pack("<Q", 0x1122334455667788))
    assert peer.wait_for("pong") == struct.pack("<Q", 0x1122334455667788)
    wait_until(lambda: peer_at(a, True, lambda p: p.get("banscore") == 1)["pingtime"] > 0,
               what="a to time its ping to the scripted peer")

    # An unknown inventory type is logged by its number and changes no warning.
    peer.send("inv", compact_size(1) + struct.pack("<i", 15) + bytes(range(32)))
    wait_until(lambda: "got inventory: unknown(15) " in a.debug_log, what="the unknown item")
    # A command name with a control character is refused by its header and logged escaped.
    peer.sock.sendall(MAGIC + b"bad\x07cmd".ljust(12, b"\0") + struct.pack("<I", 0) +
                      dsha(b"")[:4])
    wait_until(lambda: "ERRORS IN HEADER bad\\x07cmd" in a.debug_log, what="the bad header")
    assert a.rpc("getinfo")["errors"] == errors_before
    log = a.debug_log
    assert "\x1b" not in log and "\x07" not in log, "no raw control characters in debug.log"

    # Two fresh routable addresses gossiped by the scripted peer reach b, whose address manager
    # keeps them (peers.dat after b stops).
    now = int(time.time())
    payload = compact_size(len(GOSSIPED)) + b"".join(
        net_address(ip, GOSSIPED_PORT, with_time=now) for ip in GOSSIPED)
    addrs_at_b = count(b.debug_log, "received: addr (")
    peer.send("addr", payload)
    wait_until(lambda: count(b.debug_log, "received: addr (") > addrs_at_b,
               what="a to pass the gossiped addresses on to b")
    peer.close()
    wait_until(lambda: a.rpc("getconnectioncount") == 1, what="a to drop the scripted peer")


def addresses_kept(b):
    with open(os.path.join(b.datadir, "peers.dat"), "rb") as f:
        data = f.read()
    for ip in GOSSIPED:
        record = b"\0" * 10 + b"\xff\xff" + bytes(ip) + struct.pack(">H", GOSSIPED_PORT)
        assert record in data, "%s missing from b's peers.dat" % (ip,)


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as nodes:
        a, b = nodes
        a.start(["-debug=net", "-discover=0", "-externalip=192.0.2.1",
                 NOWHERE])
        # Block times leave room for all the blocks A is given.
        chain = NodeChain(a, Key(0x9e11d0c0, KEY_PREFIX, SECRET_PREFIX),
                          budget=FIRST_BLOCKS + LATER_BLOCKS)
        chain.extend(a, FIRST_BLOCKS)
        best = chain.tip_hex
        handshake_both_ways(a, b)
        chain_passed_on(a, b, chain, best)
        pings_between_nodes(a, b)
        scripted_peer(a, b)
        assert b.stop() == 0
        addresses_kept(b)
        wait_until(lambda: a.rpc("getconnectioncount") == 0, what="a to notice b leaving")
        assert a.stop() == 0


if __name__ == "__main__":
    main()
