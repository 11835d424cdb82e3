"""Swiftlock votes between running nodes on 127.0.0.1. W, the controller wallet, starts three
"-masternode" processes from its masternode.conf with start-many; a scripted peer sends W a
"txlreq" for a transaction made with createrawtransaction and signrawtransaction (a 500-coin input
of 16 confirmations or more, a 0.1-coin fee). W accepts it and announces it, each masternode fetches
it and votes once, and W counts three votes of the twenty a lock needs (its "swiftlock" debug
lines) and locks nothing: gettransaction shows no locked depth and a block holding a conflicting
spend is accepted. The votes W serves are read here and checked against the independent encoder
(test/mixing/swiftlock_reference.py): the same bytes, the same identifier, the lock's height, and a
signature over the transaction id's digits and the height that recovers, with python3-ecdsa, to
each masternode's key."""
import json
import os
import re
import subprocess

from chainbuild import base58check_decode, decode_tx, point_mul
from harness import NodeSet, RpcError, parse_args, wait_until
from mnnet import LOCK_INPUT, MasternodeNet, collect_votes, conflicting_spend, lock_transaction
from nodechain import SECRET_PREFIX, RawTx, submit
from peerwire import ScriptedPeer

HERE = os.path.dirname(os.path.abspath(__file__))
SWIFTLOCK_REFERENCE = os.path.join(HERE, os.pardir, "mixing", "swiftlock_reference.py")
SIGNER_REFERENCE = os.path.join(HERE, os.pardir, "masternode", "signer_reference.py")
MSG_TXLOCK_REQUEST = 4


def reference(**fields):
    done = subprocess.run(["/usr/bin/python3", SWIFTLOCK_REFERENCE, json.dumps(fields)],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def recovered_key(sig, text):
    done = subprocess.run(["/usr/bin/python3", SIGNER_REFERENCE],
                          input="recover %s %s\n" % (sig.hex(), text.encode().hex()),
                          capture_output=True, text=True, check=True)
    return done.stdout.split()[0]


def secret_of(wif):
    """The 32 key bytes of a private-key text (prefix 178, no compression byte)."""
    payload = base58check_decode(wif)
    assert len(payload) == 33 and payload[0] == SECRET_PREFIX, wif
    return int.from_bytes(payload[1:33], "big")


def uncompressed_pubkey(wif):
    x, y = point_mul(secret_of(wif))
    return "04" + x.to_bytes(32, "big").hex() + y.to_bytes(32, "big").hex()


def check_votes(net, votes, txid, height):
    """Each masternode's vote, read here, is the reference's bytes and verifies to its key."""
    assert sorted(votes) == sorted((m.txid, m.n) for m in net.masternodes), sorted(votes)
    for m in net.masternodes:
        payload, vote = votes[m.txid, m.n]
        assert vote["txhash"] == txid and vote["height"] == height, vote
        ref = reference(kind="txlvote", txhash=txid, vin=vote["vin"], height=height,
                        sig=vote["sig"].hex())
        assert ref["payload"] == payload.hex(), (ref, payload.hex())
        assert ref["text"] == txid + str(height)
        assert recovered_key(vote["sig"], ref["text"]) == uncompressed_pubkey(m.key), m.alias
        # The identifier W logged with its count is the reference's.
        assert re.search(r"Transaction Lock Votes [123] - %s !" % ref["id"], net.w.debug_log), \
            ref["id"]


def main():
    args = parse_args()
    node_set = NodeSet(args.bindir, count=0, keep=args.keep)
    with node_set:
        net = MasternodeNet(node_set, hot=3, common_args=["-debug=swiftlock"])
        w = net.w
        net.start_w()
        input_address = w.rpc("getnewaddress", "lock input")
        net.build_chain(extra_outputs=[(input_address, LOCK_INPUT)])
        net.start_masternodes()
        net.start_many()
        net.wait_enabled(net.all_nodes())

        coin, raw = lock_transaction(w, input_address)
        tx = decode_tx(raw)
        ref = reference(kind="txlreq", tx={
            "version": tx["version"], "time": tx["time"],
            "vin": [[i["txid"], i["vout"], i["scriptSig"], i["sequence"]] for i in tx["vin"]],
            "vout": [[o["value"], o["script"]] for o in tx["vout"]], "locktime": tx["locktime"]})
        assert ref["payload"] == raw.hex()
        txid = ref["txid"]
        funding_height = w.rpc("getblock", w.rpc("gettransaction", coin["txid"])["blockhash"])[
            "height"]
        # The lock's height: the best height plus four, less the input's blocks above its own.
        best = w.rpc("getblockcount")
        height = best + 4 - (best - funding_height)

        peer = ScriptedPeer(w.port)
        try:
            peer.handshake(subversion=b"/lockrequest:1.0/", nonce=0x5A1F7000)
            peer.send("txlreq", raw)
            votes = collect_votes(peer, len(net.masternodes))
        finally:
            peer.close()
        wait_until(lambda: "Transaction Lock Votes 3 - " in w.debug_log, what="W's third vote")
        assert re.search(r"Transaction Lock Request: 127\.0\.0\.1:\d+ /lockrequest:1\.0/ : "
                         r"accepted %s" % txid, w.debug_log), w.debug_log[-3000:]
        assert txid in w.rpc("getrawmempool")
        check_votes(net, votes, txid, height)

        # Every masternode fetched the request and voted once, in the top 30 of three.
        for m in net.masternodes:
            log = m.node.debug_log
            assert re.search(r"Transaction Lock Request: 127\.0\.0\.1:%d \S+ : accepted %s" %
                             (w.port, txid), log), (m.alias, log[-3000:])
            assert len(re.findall(r"Swiftlock::DoConsensusVote - In the top 30 \([123]\)",
                                  log)) == 1, m.alias
        log = w.debug_log
        for count in (1, 2, 3):
            assert log.count("Transaction Lock Votes %d - " % count) == 1, count
        for text in ("Transaction Lock Votes 4 - ", "Transaction Lock Is Complete",
                     "DoConsensusVote"):
            assert text not in log, text

        # Three votes lock nothing: no locked depth, and a conflicting spend may be mined.
        assert w.rpc("gettransaction", txid)["confirmations"] == 0
        conflict = conflicting_spend(w, coin)
        try:
            w.rpc("sendrawtransaction", conflict.hex())
            raise AssertionError("a double spend of a pool transaction entered the pool")
        except RpcError as e:
            assert e.message == "TX rejected", e.message
        assert "conflicts with existing transaction lock" not in w.debug_log
        block = net.chain.next_block([RawTx(conflict)])
        submit(w, block)
        mined = w.rpc("getblock", w.rpc("getbestblockhash"))["tx"]
        assert decode_tx(conflict)["txid"] in mined and txid not in mined, mined
        net.stop_all()
    print("swiftlock: three votes counted of twenty, nothing locked")


if __name__ == "__main__":
    main()
