"""A hostile peer against a node that holds masternodes, sporks, payment winners and a lock.

W runs with test spork and payment keys ("-masternodepaymentskey" among them, so it chooses
winners) and a ban threshold far above every score here, so that each score can be read from
getpeerinfo "banscore"; A is an honest node connected to W. Three masternodes on 50,000-coin
collaterals of the chain built here are announced to W (signed here through the independent
writer), a spork is set on W, and a lock request for a transaction of W's wallet is accepted.

Then one table of forged and out-of-range messages, each on a connection of its own: bad
signatures and wrong keys in announcements, pings, votes, sporks and payment votes, a
14-confirmation collateral, payment heights outside the window, negative vote heights, a
stranger's mixing messages, a double spend sent as "txlreq", a forged lock vote sent ahead of the
genuine one, a flood of pings for unknown outpoints, whole-list requests twice. Each row names the
line W logs and the score it costs. Afterwards W holds the same list, sporks, winners and lock
request as before, answers RPC, and a new block still reaches A."""
import json
import os
import struct
import subprocess
import time

from chainbuild import COIN, Key, decode_tx
from harness import NodeSet, free_port, parse_args, wait_until
from mnnet import SPORK_KEY, collaterals, key_options, past_block, reference, sync
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain, RawTx, submit
from peerwire import ScriptedPeer, compact_size

MIXING = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "mixing")

STRANGER = Key(0x5757A4E6E2, KEY_PREFIX, SECRET_PREFIX)
# (collateral key, masternode key) of the three listed masternodes and of the young one.
MASTERNODES = [(Key(0xC0117A7E00 + i, KEY_PREFIX, SECRET_PREFIX),
                Key(0x3A57E12D00 + i, KEY_PREFIX, SECRET_PREFIX)) for i in range(3)]
YOUNG = (Key(0xC0117A7EFF, KEY_PREFIX, SECRET_PREFIX), Key(0x3A57E12DFF, KEY_PREFIX,
                                                          SECRET_PREFIX))
FIRST_BLOCKS = 40
FLOOD = 2000
PROTOCOL = 95605
W_OPTIONS = ["-staking=0", "-listen=1", "-banscore=100000", "-debug"]


def mixing_reference(script, **fields):
    done = subprocess.run(["/usr/bin/python3", os.path.join(MIXING, script), json.dumps(fields)],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def secret_hex(key):
    return "%064x" % key.secret


class Masternode:
    """A masternode of this test: its keys, collateral outpoint and (closed) service port."""

    def __init__(self, keys, txid, n):
        self.collateral, self.key = keys
        self.txid, self.n = txid, n
        self.port = free_port()

    @property
    def vin(self):
        return [self.txid, self.n, "", 0xFFFFFFFF]

    def announcement(self, signer=None, pubkey=None, sigtime=None, percent=0,
                     protocol=PROTOCOL):
        return bytes.fromhex(reference(
            kind="vmee", secret=secret_hex(signer or self.collateral), ip="127.0.0.1",
            port=self.port, prevhash=self.txid, n=self.n,
            sigtime=int(time.time()) if sigtime is None else sigtime,
            pubkey=(pubkey or self.collateral.pubkey).hex(), pubkey2=self.key.pubkey.hex(),
            count=-1, current=-1, lastseen=0, protocol=protocol, percent=percent)["payload"])

    def ping(self, signer, sigtime):
        return bytes.fromhex(reference(
            kind="vmeep", secret=secret_hex(signer), ip="127.0.0.1", port=self.port,
            prevhash=self.txid, n=self.n, sigtime=sigtime, stop=False)["payload"])

    def lock_vote(self, txhash, height, signer=None):
        return mixing_reference("swiftlock_reference.py", kind="txlvote", txhash=txhash,
                                vin=self.vin, height=height,
                                secret=secret_hex(signer or self.key))


def payment_vote(mn, height, signer, final=True):
    payload = bytearray.fromhex(reference(
        kind="mnw", secret=secret_hex(signer), height=height, payee=mn.collateral.p2pkh().hex(),
        prevhash=mn.txid, n=mn.n, score=0)["payload"])
    if not final:
        # The input's sequence follows the height, the payee script and the outpoint.
        at = 4 + 1 + len(mn.collateral.p2pkh()) + 36 + 1
        payload[at:at + 4] = b"\0\0\0\0"
    return bytes(payload)


def unknown_pings(count, seed):
    """Pings for outpoints nobody announced (input: outpoint, empty script, final sequence),
    their signatures mere bytes."""
    now = int(time.time())
    return [struct.pack("<I", seed + i) * 8 + struct.pack("<I", i % 7) + b"\0" +
            b"\xff\xff\xff\xff" + compact_size(71) + bytes([i % 256]) * 71 +
            struct.pack("<qB", now, 0) for i in range(count)]


def past_payment(w, chain, address, amount):
    """`amount` coins of W's wallet to the address in a block dated in the past; the output."""
    coin = [u for u in w.rpc("listunspent") if int(round(u["amount"] * COIN)) == 10000 * COIN][0]
    raw = bytearray(bytes.fromhex(w.rpc("createrawtransaction",
                                        [{"txid": coin["txid"], "vout": coin["vout"]}],
                                        {address: amount,
                                         chain.key.address: 10000 - amount - 0.1})))
    raw[4:8] = (chain.time + 1).to_bytes(4, "little")
    signed = w.rpc("signrawtransaction", raw.hex())
    assert signed["complete"], signed
    submit(w, past_block(chain, [RawTx(bytes.fromhex(signed["hex"]))]))
    tx = decode_tx(bytes.fromhex(signed["hex"]))
    return tx["txid"], [o["value"] for o in tx["vout"]].index(int(round(amount * COIN)))


def spend(w, coin, amount, address):
    raw = w.rpc("createrawtransaction", [{"txid": coin[0], "vout": coin[1]}], {address: amount})
    signed = w.rpc("signrawtransaction", raw)
    assert signed["complete"], signed
    return signed["hex"]


class Connection:
    """A scripted peer of W under a subversion of its own."""

    def __init__(self, w, name, nonce):
        self.w = w
        self.subversion = ("/%s:1.0/" % name).encode()
        self.peer = ScriptedPeer(w.port)
        self.peer.handshake(subversion=self.subversion, nonce=nonce)

    def processed(self):
        """Waits for the pong of a ping sent now: everything sent before it was handled."""
        self.peer.send("ping", (4242).to_bytes(8, "little"))
        while True:
            command, payload = self.peer.receive()
            if command == "pong":
                return
            if command == "ping":
                self.peer.send("pong", payload)

    def banscore(self):
        for p in self.w.rpc("getpeerinfo"):
            if p.get("subversion") == self.subversion.decode():
                return p["banscore"]
        raise AssertionError("W does not list %s" % self.subversion)

    def close(self):
        self.peer.close()


def state_of(w):
    return {"list": {mode: w.rpc("masternodelist", mode) for mode in ("status", "pubkey", "addr",
                                                                     "protocol")},
            "sporks": w.rpc("spork", "show"), "winners": w.rpc("masternode", "winners")}


def hostile_table(mns, young, best, lock_height, lock_tx, double_spend, now):
    """(name, messages, line W logs or None, how often it logs it, score)."""
    m1, m2, _ = mns
    tx_hash = lock_tx["txid"]
    forged, genuine, negative = (m1.lock_vote(tx_hash, lock_height, STRANGER),
                                 m1.lock_vote(tx_hash, lock_height),
                                 m2.lock_vote(tx_hash, -1))
    spork = bytes.fromhex(reference(kind="spork", secret=secret_hex(STRANGER), id=10002, value=0,
                                    time=now + 100)["payload"])
    status = mixing_reference("mixwire_reference.py", kind="vmsu", id=1, state=3, entries=1,
                              accepted=1, text="")
    empty_tx = {"version": 1, "time": now, "vin": [], "vout": [], "locktime": 0}
    entry = mixing_reference("mixwire_reference.py", kind="vmi", vin=[m1.vin], amount=100001000,
                             collateral=empty_tx, vout=[[100001000, m1.collateral.p2pkh().hex()]])
    signatures = mixing_reference("mixwire_reference.py", kind="vms", vin=[m1.vin])
    join = mixing_reference("mixwire_reference.py", kind="vma", mask=8, collateral=empty_tx)
    whole = bytes.fromhex(reference(kind="vmeg")["payload"])
    pings = unknown_pings(FLOOD, 0x1000)
    return [
        ("announcement with a bad signature", [("vmee", m1.announcement(signer=STRANGER))],
         "vmee - Got bad masternode address signature", 1, 100),
        ("announcement by a key that does not own the collateral",
         [("vmee", young.announcement(signer=STRANGER, pubkey=STRANGER.pubkey))],
         "vmee - Got mismatched pubkey and vin", 1, 100),
        ("another key's announcement of a listed masternode",
         [("vmee", m1.announcement(signer=STRANGER, pubkey=STRANGER.pubkey))], None, 0, 0),
        ("announcement of a 14-confirmation collateral", [("vmee", young.announcement())],
         "vmee - Input must have least 15 confirmations", 1, 20),
        ("announcement with a donation of 101 %", [("vmee", m2.announcement(percent=101))],
         "vmee - donation percentage out of range 101", 1, 0),
        ("announcement signed two hours ahead",
         [("vmee", m2.announcement(sigtime=now + 7200))],
         "vmee - Signature rejected, too far into the future", 1, 0),
        ("announcement of an outdated protocol", [("vmee", m2.announcement(protocol=70000))],
         "vmee - ignoring outdated masternode", 1, 0),
        ("ping with a bad signature", [("vmeep", m1.ping(STRANGER, now))],
         "vmeep - Got bad masternode address signature", 1, 0),
        ("ping signed two hours ago", [("vmeep", m1.ping(m1.key, now - 7200))],
         "vmeep - Signature rejected, too far into the past", 1, 0),
        ("flood of pings for unknown outpoints", [("vmeep", p) for p in pings],
         "vmeep - Asking source node for missing entry", FLOOD, 0),
        ("the same flood again", [("vmeep", p) for p in pings],
         "vmeep - Asking source node for missing entry", 0, 0),
        ("vote with a bad signature", [("mvote", bytes.fromhex(reference(
            kind="mvote", secret=secret_hex(STRANGER), prevhash=m1.txid, n=m1.n,
            choice=1)["payload"]))], "mvote - Got bad Masternode address signature", 1, 0),
        ("spork signed by a stranger", [("spork", spork)], "spork - invalid signature", 1, 100),
        ("payment vote with a bad signature",
         [("mnw", payment_vote(m1, best + 5, STRANGER))], "mnw - invalid signature", 1, 100),
        ("payment vote 21 blocks ahead", [("mnw", payment_vote(m1, best + 21, SPORK_KEY))],
         "mnw - winner out of range", 1, 0),
        ("payment vote 11 blocks behind", [("mnw", payment_vote(m1, best - 11, SPORK_KEY))],
         "mnw - winner out of range", 1, 0),
        ("payment vote for height -1", [("mnw", payment_vote(m1, -1, SPORK_KEY))],
         "mnw - winner out of range", 1, 0),
        ("payment vote with an open sequence",
         [("mnw", payment_vote(m1, best + 6, SPORK_KEY, final=False))],
         "mnw - invalid nSequence", 1, 100),
        ("a stranger's join request", [("vma", bytes.fromhex(join["payload"]))],
         "vma -- not a Masternode!", 1, 0),
        ("a stranger's entry", [("vmi", bytes.fromhex(entry["payload"]))],
         "vmi -- not a Masternode!", 1, 0),
        ("a stranger's signatures", [("vms", bytes.fromhex(signatures["payload"]))],
         "holds no entry", 1, 0),
        ("a stranger's status", [("vmsu", bytes.fromhex(status["payload"]))], None, 0, 0),
        ("double spend as a lock request", [("txlreq", bytes.fromhex(double_spend))],
         ": rejected %s" % decode_tx(bytes.fromhex(double_spend))["txid"], 1, 0),
        ("forged lock vote ahead of the genuine one", [("txlvote", bytes.fromhex(
            forged["payload"]))], "Swiftlock::ProcessConsensusVote - Signature invalid", 1, 0),
        ("the genuine lock vote after it", [("txlvote", bytes.fromhex(genuine["payload"]))],
         "Transaction Lock Votes 1 - %s" % genuine["id"], 1, 0),
        ("lock vote for height -1", [("txlvote", bytes.fromhex(negative["payload"]))],
         "Transaction Lock Votes 1 - %s" % negative["id"], 1, 0),
        ("whole-list request", [("vmeg", whole)], "vmeg - Sent 3 masternode entries", 1, 0),
        ("whole-list request again from the same host", [("vmeg", whole)],
         "vmeg - peer already asked me for the list", 1, 34),
        ("winners request twice", [("mnget", b""), ("mnget", b"")],
         "mnget - peer already asked me for the list", 1, 20),
    ]


def run_table(w, rows):
    for i, (name, messages, line, times, score) in enumerate(rows):
        conn = Connection(w, "hostile%d" % i, 0x405711E000 + i)
        try:
            before = w.debug_log.count(line) if line else 0
            for command, payload in messages:
                conn.peer.send(command, payload)
            conn.processed()
            if line:
                got = w.debug_log.count(line) - before
                assert got == times, (name, line, got, times)
            assert conn.banscore() == score, (name, conn.banscore(), score)
        finally:
            conn.close()
    wait_until(lambda: w.process.poll() is None, what="W to stay up")


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as (w, a):
        w.start(key_options() + W_OPTIONS + ["-masternodepaymentskey=" + SPORK_KEY.wif])
        a.start(key_options() + ["-staking=0", "-connect=127.0.0.1:%d" % w.port])
        wait_until(lambda: len(w.rpc("getpeerinfo")) == 1, what="A to connect to W")

        chain = NodeChain(w, budget=80)
        assert w.rpc("importprivkey", chain.key.wif, "") is None
        chain.extend(w, FIRST_BLOCKS)
        txid, index = collaterals(w, chain, [c.address for c, _ in MASTERNODES])
        mns = [Masternode(keys, txid, index[keys[0].address]) for keys in MASTERNODES]
        small = past_payment(w, chain, w.rpc("getnewaddress"), 500)
        young_txid, young_index = collaterals(w, chain, [YOUNG[0].address])
        young = Masternode(YOUNG, young_txid, young_index[YOUNG[0].address])
        # 13 blocks on it here and one more below: 14 confirmations while the table runs, one short
        # of the 15 the three older collaterals have before they are announced.
        for _ in range(13):
            submit(w, past_block(chain, []))
        sync((w, a), chain)

        honest = Connection(w, "honest", 0x4A0E57)
        for mn in mns:
            honest.peer.send("vmee", mn.announcement())
        honest.processed()
        wait_until(lambda: len(w.rpc("masternodelist", "status")) == 3, what="W to list three")
        assert w.rpc("spork", "SPORK_3_SWIFTLOCK_BLOCK_FILTERING", 4070908800) == "success"
        chain.extend(w, 1)  # W chooses the winner ten blocks ahead
        sync((w, a), chain)
        lock_raw = spend(w, small, 499.98, w.rpc("getnewaddress"))
        lock_tx = decode_tx(bytes.fromhex(lock_raw))
        honest.peer.send("txlreq", bytes.fromhex(lock_raw))
        honest.processed()
        wait_until(lambda: lock_tx["txid"] in w.rpc("getrawmempool"), what="the lock request")
        assert ": accepted %s" % lock_tx["txid"] in w.debug_log
        double_spend = spend(w, small, 499.97, STRANGER.address)
        before = state_of(w)
        assert any(before["winners"].values()), before["winners"]

        best = w.rpc("getblockcount")
        # A lock's height: that of the block holding its input, plus four.
        lock_height = w.rpc("getblock", w.rpc("getrawtransaction", small[0], 1)["blockhash"])[
            "height"] + 4
        rows = hostile_table(mns, young, best, lock_height, lock_tx, double_spend,
                             int(time.time()))
        run_table(w, rows)

        assert state_of(w) == before
        assert w.rpc("getrawmempool") == [lock_tx["txid"]]
        honest.processed()
        honest.close()
        chain.extend(w, 1)
        sync((w, a), chain)
        for node in (w, a):
            assert node.stop() == 0, node.index
        for name, messages, line, times, score in rows:
            print("%-55s %-5s x%-5d %-55s %3d" % (name, messages[0][0], len(messages),
                                                  line or "(nothing logged)", score))
    print("hostile peer: every forged message cost its score; W kept its list, sporks, winners "
          "and lock request")


if __name__ == "__main__":
    main()
