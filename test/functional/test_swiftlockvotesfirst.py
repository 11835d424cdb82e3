"""Votes that come before their lock request, on a running node on 127.0.0.1. W, the controller
wallet, holds twenty collaterals and lists their masternodes by start-many from its
masternode.conf (no masternode process runs: only W's list and the keys matter here). A scripted
peer signs each masternode's vote itself (the independent signer, test/masternode/
signer_reference.py, and the independent encoder, test/mixing/swiftlock_reference.py) and sends
W all twenty for a transaction W has not heard of.

A lock shown holds its inputs: before the request W knows no lock for the transaction
(gettransaction has none to report); the request then completes the lock on arrival, its input is
locked (W logs it), gettransaction shows the locked depth, a conflicting spend is refused by the
pool with a line naming the spend, the input and the lock, and a block holding it is refused.

A refused request locks nothing and shows nothing: a second transaction enters W's pool by
sendrawtransaction, twenty votes and then its request come; the pool refuses the request (it holds
the transaction already), gettransaction shows no locked depth, and a block spending the input
another way is accepted."""
import json
import os
import re
import struct
import subprocess

from chainbuild import base58check_decode, decode_tx
from harness import NodeSet, RpcError, parse_args, wait_until
from mnnet import LOCK_INPUT, MasternodeNet, conflicting_spend, lock_transaction
from nodechain import SECRET_PREFIX, RawTx, submit
from peerwire import ScriptedPeer

HERE = os.path.dirname(os.path.abspath(__file__))
SWIFTLOCK_REFERENCE = os.path.join(HERE, os.pardir, "mixing", "swiftlock_reference.py")
SIGNER_REFERENCE = os.path.join(HERE, os.pardir, "masternode", "signer_reference.py")
VOTES_REQUIRED = 20


def secret_hex(wif):
    """The 32 key bytes of a private-key text (prefix 178, no compression byte), as hex."""
    payload = base58check_decode(wif)
    assert len(payload) == 33 and payload[0] == SECRET_PREFIX, wif
    return payload[1:33].hex()


def signed_votes(net, txid, height):
    """Each masternode's "txlvote" payload for the transaction at the height: the signed text
    signed by its uncompressed key (as the node signs), the bytes laid out by the encoder."""
    text = txid + str(height)
    lines = "".join("sign %s %s\n" % (secret_hex(m.key), text.encode().hex())
                    for m in net.masternodes)
    done = subprocess.run(["/usr/bin/python3", SIGNER_REFERENCE], input=lines,
                          capture_output=True, text=True, check=True)
    sigs = [line.split()[1] for line in done.stdout.splitlines()]
    assert len(sigs) == len(net.masternodes), done.stdout
    payloads = []
    for m, sig in zip(net.masternodes, sigs):
        fields = {"kind": "txlvote", "txhash": txid, "vin": [m.txid, m.n, "", 0xFFFFFFFF],
                  "height": height, "sig": sig}
        ref = subprocess.run(["/usr/bin/python3", SWIFTLOCK_REFERENCE, json.dumps(fields)],
                             capture_output=True, text=True, check=True)
        payloads.append(bytes.fromhex(json.loads(ref.stdout)["payload"]))
    return payloads


def send_all(w, commands):
    """The messages from one scripted peer, then a ping: its pong says W handled them all."""
    peer = ScriptedPeer(w.port)
    try:
        peer.handshake(subversion=b"/votesfirst:1.0/", nonce=0x5A1F7100 + len(commands))
        for command, payload in commands:
            peer.send(command, payload)
        peer.send("ping", (4242).to_bytes(8, "little"))
        while peer.wait_for("pong") != (4242).to_bytes(8, "little"):
            pass
    finally:
        peer.close()


def lock_height(w, coin):
    """The best height plus four, less the input's blocks above its own."""
    funding = w.rpc("getblock", w.rpc("gettransaction", coin["txid"])["blockhash"])["height"]
    best = w.rpc("getblockcount")
    return best + 4 - (best - funding)


def refused_block(net, w, raw):
    """A block holding the transaction, given to W, which must refuse it; the chain here keeps its
    tip."""
    saved = (list(net.chain.blocks), net.chain.time)
    block = net.chain.next_block([RawTx(raw)])
    net.chain.blocks, net.chain.time = saved
    height = w.rpc("getblockcount")
    assert w.rpc("submitblock", block.serialize().hex()) is not None
    assert w.rpc("getblockcount") == height


def voted_then_requested(net, address):
    w = net.w
    coin, raw = lock_transaction(w, address)
    txid = decode_tx(raw)["txid"]
    height = lock_height(w, coin)
    before = w.debug_log.count("Transaction Lock Votes -1 - ")
    send_all(w, [("txlvote", vote) for vote in signed_votes(net, txid, height)])
    # Twenty counted, for a lock of no height yet: nothing known, nothing to report.
    assert w.debug_log.count("Transaction Lock Votes -1 - ") == before + VOTES_REQUIRED
    assert "New Transaction Lock %s !" % txid in w.debug_log
    try:
        w.rpc("gettransaction", txid)
        raise AssertionError("W reported a transaction it has not heard of")
    except RpcError as e:
        assert e.message == "No information available about transaction", e.message

    send_all(w, [("txlreq", raw)])
    log = w.debug_log
    assert re.search(r"Transaction Lock Request: 127\.0\.0\.1:\d+ /votesfirst:1\.0/ : "
                     r"accepted %s" % txid, log), log[-3000:]
    assert "Swiftlock - request completes the voted lock %s, inputs locked" % txid in log
    depth = int(re.search(r"nSwiftlockDepth (\d+)", log).group(1))
    assert depth > 0
    assert w.rpc("gettransaction", txid)["confirmations"] == depth

    conflict = conflicting_spend(w, coin)
    conflict_txid = decode_tx(conflict)["txid"]
    try:
        w.rpc("sendrawtransaction", conflict.hex())
        raise AssertionError("W took a spend of a locked input")
    except RpcError as e:
        assert e.message == "TX rejected", e.message
    line = "AcceptToMemoryPool : conflicts with existing transaction lock: %s spends %s-%d, " \
        "locked to %s" % (conflict_txid, coin["txid"], coin["vout"], txid)
    assert line in w.debug_log, w.debug_log[-3000:]
    refused_block(net, w, conflict)
    assert "CheckBlock() : found conflicting transaction with transaction lock %s %s" % (
        txid, conflict_txid) in w.debug_log
    return txid


def pooled_then_refused(net, address):
    w = net.w
    coin, raw = lock_transaction(w, address)
    txid = w.rpc("sendrawtransaction", raw.hex())
    height = lock_height(w, coin)
    send_all(w, [("txlvote", vote) for vote in signed_votes(net, txid, height)])
    send_all(w, [("txlreq", raw)])
    assert re.search(r"Transaction Lock Request: 127\.0\.0\.1:\d+ /votesfirst:1\.0/ : "
                     r"rejected %s" % txid, w.debug_log), w.debug_log[-3000:]
    assert "request completes the voted lock %s" % txid not in w.debug_log
    # Twenty votes at the height the request gave, yet no locked depth on free inputs.
    assert w.rpc("gettransaction", txid)["confirmations"] == 0

    conflict = conflicting_spend(w, coin)
    block = net.chain.next_block([RawTx(conflict)])
    submit(w, block)
    mined = w.rpc("getblock", w.rpc("getbestblockhash"))["tx"]
    assert decode_tx(conflict)["txid"] in mined and txid not in mined, mined
    return txid


def main():
    args = parse_args()
    node_set = NodeSet(args.bindir, count=0, keep=args.keep)
    with node_set:
        net = MasternodeNet(node_set, hot=VOTES_REQUIRED, common_args=["-debug=swiftlock"])
        w = net.w
        net.start_w()
        first = w.rpc("getnewaddress", "voted first")
        second = w.rpc("getnewaddress", "pooled first")
        net.build_chain(extra_outputs=[(first, LOCK_INPUT), (second, LOCK_INPUT)])
        net.write_conf()
        net.restart_w()
        answer = w.rpc("masternode", "start-many")
        assert answer["overall"] == "Successfully started %d masternodes, failed to start 0, " \
            "total %d" % (VOTES_REQUIRED, VOTES_REQUIRED), answer
        net.wait_enabled([w])

        voted_then_requested(net, first)
        pooled_then_refused(net, second)
        assert w.stop() == 0
    print("swiftlock votes first: the request locked its input on arrival; a refused request "
          "showed and locked nothing")


if __name__ == "__main__":
    main()
