"""Masternode messages and sporks between running nodes on 127.0.0.1, with test keys given
through -sporkpubkey and -masternodepaymentspubkey (their secrets live only in the tests, in mnnet.py).

A and B connect to each other, C connects to B alone. A scripted peer connected to A and B
announces a masternode signed here (python3-ecdsa, through the independent writer of the unit
tests) on a 50,000-coin output of the chain built here, at 127.0.0.1 and a closed port: at depth
14 it costs the peer 20 points and lists nothing; at depth 15 A and B list it (a list
request answers it), while C, one hop further, does not (local services are not relayed). A spork
broadcast on A shows in "spork show" on C. With the default keys, start-up with
"-masternodepaymentskey" fails with the payments signer's message, and a "-sporkpubkey" that is
no key stops start-up too."""
import time

from chainbuild import COIN, Key
from harness import NodeSet, free_port, parse_args, wait_until
from mnnet import SPORK_KEY, key_options, reference
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain
from peerwire import ScriptedPeer

COLLATERAL_KEY = Key(0xC011A7E2A1, KEY_PREFIX, SECRET_PREFIX)
MASTERNODE_KEY = Key(0x3A57E12D77, KEY_PREFIX, SECRET_PREFIX)
FIRST_BLOCKS = 16


def refused_starts(node):
    """Start-up stops, with the signer's text, when the option's key signs nothing the built-in
    keys verify, and when a public key option is no key."""
    for args, text in (
            (["-masternodepaymentskey=" + SPORK_KEY.wif],
             "Unable to sign masternode payment winner, wrong key?"),
            (["-sporkpubkey=02abcd"], "Invalid -sporkpubkey '02abcd'")):
        node.start(args, wait=False)
        assert node.wait(60) != 0, args
        assert text in node.debug_log, (args, node.debug_log[-2000:])


def collateral(a, chain):
    """50,000 coins from A's wallet to the collateral key, confirmed in a block; its outpoint."""
    txid = a.rpc("sendtoaddress", COLLATERAL_KEY.address, 50000)
    _, txids = chain.confirm_pool(a)
    assert txids == [txid], txids
    tx = a.rpc("getrawtransaction", txid, 1)
    index = [o["n"] for o in tx["vout"] if int(round(o["value"] * COIN)) == 50000 * COIN]
    assert len(index) == 1, tx
    return txid, index[0]


def announcement(txid, n, sig_time, port):
    return bytes.fromhex(reference(
        kind="vmee", secret="%064x" % COLLATERAL_KEY.secret, ip="127.0.0.1", port=port,
        prevhash=txid, n=n, sigtime=sig_time, pubkey=COLLATERAL_KEY.pubkey.hex(),
        pubkey2=MASTERNODE_KEY.pubkey.hex(), count=-1, current=-1, lastseen=0,
        protocol=95605, percent=0)["payload"])


def listed(node, txid, n):
    """Whether the node answers a request for the collateral's entry (whole-list requests from
    one address are limited on the main network): the answer comes before the pong of a ping
    sent after the request."""
    peer = ScriptedPeer(node.port)
    try:
        peer.handshake(nonce=0x11111111 + node.index)
        peer.send("vmeg", bytes.fromhex(reference(kind="vmeg", prevhash=txid, n=n)["payload"]))
        peer.send("ping", (12345).to_bytes(8, "little"))
        while True:
            command, payload = peer.receive()
            if command == "pong":
                return False
            if command == "vmee" and payload[:32][::-1].hex() == txid:
                return True
            if command == "ping":
                peer.send("pong", payload)
    finally:
        peer.close()


def banscore(node, subversion):
    for p in node.rpc("getpeerinfo"):
        if p.get("subversion") == subversion:
            return p["banscore"]
    raise AssertionError("no peer %s on node %d" % (subversion, node.index))


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=4, keep=args.keep) as (a, b, c, lone):
        refused_starts(lone)

        a.start(key_options() + ["-masternodepaymentskey=" + SPORK_KEY.wif,
                                 "-connect=127.0.0.1:%d" % b.port])
        b.start(key_options() + ["-listen=1", "-connect=127.0.0.1:%d" % a.port])
        c.start(key_options() + ["-connect=127.0.0.1:%d" % b.port])
        wait_until(lambda: len(b.rpc("getpeerinfo")) >= 2, what="B to have A and C")

        chain = NodeChain(a, budget=60)
        assert a.rpc("importprivkey", chain.key.wif, "miner") is None
        chain.extend(a, FIRST_BLOCKS)
        txid, n = collateral(a, chain)
        chain.extend(a, 14)  # depth 14: one block short
        for node in (b, c):
            wait_until(lambda: node.rpc("getbestblockhash") == chain.tip_hex, timeout=90,
                       what="node %d to reach the tip" % node.index)

        closed_port = free_port()
        peers = []
        for node in (a, b):
            peer = ScriptedPeer(node.port)
            peer.handshake(subversion=b"/announcer:1.0/", nonce=0x22222222 + node.index)
            peers.append(peer)
        sig_time = chain.time
        for peer in peers:
            peer.send("vmee", announcement(txid, n, sig_time, closed_port))
        for node in (a, b):
            wait_until(lambda: banscore(node, "/announcer:1.0/") == 20,
                       what="node %d to charge the 14-confirmation announcement" % node.index)
        assert not listed(a, txid, n)

        chain.extend(a, 1)  # depth 15
        for node in (b, c):
            wait_until(lambda: node.rpc("getbestblockhash") == chain.tip_hex, timeout=90,
                       what="node %d to reach the tip" % node.index)
        sig_time = chain.time
        for peer in peers:
            peer.send("vmee", announcement(txid, n, sig_time, closed_port))
        for node in (a, b):
            wait_until(lambda: listed(node, txid, n), what="node %d to list it" % node.index)
            assert banscore(node, "/announcer:1.0/") == 20
        assert not listed(c, txid, n)
        for peer in peers:
            peer.close()

        assert a.rpc("spork", "SPORK_3_SWIFTLOCK_BLOCK_FILTERING", 4070908800) == "success"
        for node in (a, c):
            wait_until(lambda: node.rpc("spork", "show") ==
                       {"SPORK_3_SWIFTLOCK_BLOCK_FILTERING": 4070908800},
                       what="node %d to hold the spork" % node.index)
        assert b.rpc("spork", "SPORK_2_SWIFTLOCK", 1) == "failure"  # B holds no spork key

        for node in (a, b, c):
            assert node.stop() == 0, node.index
    print("masternodes: announcements, the confirmation rule, sporks and key checks hold")


if __name__ == "__main__":
    main()
