"""Masternode payments between running nodes on 127.0.0.1, with mnnet.py's test spork and payment
key on every node (its secret lives only in the tests) and "-masternodepaymentskey" on the
controller.

W is the controller wallet and builds the chain; L runs "-masternode" on its own collateral; M1
is set up as a new user would from the README's masternode section (genkey, the Pelmora.conf
lines, a masternode.conf line on W, which W reads only when it starts, start-alias); S stakes with old coins and three peers (W, L,
A); A only watches. Every node that must know a masternode is connected to whoever announces it:
L's own announcement reaches its peers, W's start of M1 reaches W's.

L reaches status 1 and M1 answers "masternode started remotely"; both are ENABLED on W, S and A.
S's first staked block, with no winner stored for its height, pays 4/5 of the reward to the
collateral key of the masternode that "masternode current" names on S. W then chooses winners 10
blocks ahead with each block; they show alike in "masternode winners" on every node, one names M1,
and the block S stakes at that height pays M1's collateral key; every node accepts both staked
blocks. A copy of S's last block, moved onto the tip and paying another payee, re-signed with the
staking key, is refused by A with 100 points ("Couldn't find masternode payment or payee"). A spork
signed on W switching lock filtering off reaches every node, and A's block checks skip that rule
from then on."""
import hashlib
import json
import os
import re
import struct
import time

from chainbuild import COIN, N, Block, Key, Reader, Tx, coinbase, decode_tx, point_mul, push_data
from harness import NodeSet, parse_args, wait_until
from mnnet import (SPORK_KEY, collaterals, enabled_keys, key_options, old_coinbases, outpoint_key,
                   past_block, sync, write_masternode_conf)
from nodechain import KEY_PREFIX, SECRET_PREFIX, TARGET_SPACING, NodeChain, submit
from peerwire import ScriptedPeer, inv_payload

README = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "README.md")
STAKE_KEY = Key(0x57A4E5C01D, KEY_PREFIX, SECRET_PREFIX)  # S's coins
L_KEY = Key(0x4C4F43414C31, KEY_PREFIX, SECRET_PREFIX)
STAKE_BLOCKS = 12
WORK_BLOCKS = 22
# The reward of a staked block at these heights and the masternode's share of it.
STAKE_REWARD = 60000000
MASTERNODE_SHARE = STAKE_REWARD * 4 // 5
LOCK_FILTERING_OFF = {"SPORK_3_SWIFTLOCK_BLOCK_FILTERING": 4070908800}
BLOCK_INV = 2
NO_STAKING = "-reservebalance=1000000"


def readme_masternode_section():
    """The README's masternode section: its configuration lines and its masternode.conf line."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text.split("## Masternode\n", 1)[1].split("\n## ", 1)[0]
    blocks = re.findall(r"(?:\n    [^\n]+)+", section)
    code = [[line[4:] for line in block.strip("\n").split("\n")] for block in blocks]
    assert code[0] == ["pelmora-cli masternode genkey"], code
    return code[1], code[2][0]


def fill(template, values):
    """The README's line with each <placeholder> replaced; every placeholder must be known."""
    def one(match):
        assert match.group(1) in values, (match.group(1), template)
        return values[match.group(1)]
    return re.sub(r"<([^<>]+)>", one, template)


class StakedBlock:
    """A block the nodes made, known here by its hash, so that the chain built here goes on
    from it."""

    def __init__(self, hash_bytes):
        self.hash_bytes = hash_bytes

    def hash(self):
        return self.hash_bytes


def best(node):
    return node.rpc("getblockcount")


def coinstake_payment(node, height):
    """(address, value) of the last output of the coinstake of the block at that height."""
    block = node.rpc("getblockbynumber", height)
    assert len(block["tx"]) >= 2, block
    tx = node.rpc("getrawtransaction", block["tx"][1], 1)
    last = tx["vout"][-1]
    return last["scriptPubKey"]["addresses"][0], int(round(last["value"] * COIN))


def stake_one(s, nodes):
    """Lets S stake exactly one block (its reserve opened, then closed again at once); every
    node reaches it. Gives its height."""
    height = best(s)
    assert s.rpc("reservebalance", False)["reserve"] is False
    try:
        wait_until(lambda: best(s) > height, timeout=180, interval=0.05, what="S to stake")
    finally:
        s.rpc("reservebalance", True, 1000000)
    assert best(s) == height + 1
    tip = s.rpc("getbestblockhash")
    for node in nodes:
        wait_until(lambda: node.rpc("getbestblockhash") == tip, timeout=90,
                   what="node %d to accept the staked block" % node.index)
    return height + 1


def winners(node):
    return node.rpc("masternode", "winners")


def raw_block(node, hash_hex_text):
    """The block's bytes as the node serves them to a peer."""
    peer = ScriptedPeer(node.port)
    try:
        peer.handshake(nonce=0x61626364 + node.index)
        peer.send("getdata", inv_payload([(BLOCK_INV, bytes.fromhex(hash_hex_text)[::-1])]))
        return peer.wait_for("block")
    finally:
        peer.close()


def split_block(raw):
    """Header fields and the transactions' bytes of a serialized block."""
    r = Reader(raw)
    version, prev, _, block_time, bits, _ = struct.unpack("<i32s32sIII", r.take(80))
    txs = []
    for _ in range(r.compact()):
        start = r.pos
        r.take(8)
        for _ in range(r.compact()):
            r.take(36)
            r.take(r.compact())
            r.take(4)
        for _ in range(r.compact()):
            r.take(8)
            r.take(r.compact())
        r.take(4)
        txs.append(raw[start:r.pos])
    return version, prev, block_time, bits, txs


def der_signature(digest, secret):
    """An ECDSA signature of the 32-byte digest, DER-encoded with a low s."""
    z = int.from_bytes(digest, "big")
    k = int.from_bytes(hashlib.sha256(secret.to_bytes(32, "big") + digest).digest(), "big") % N
    r = point_mul(k)[0] % N
    s = pow(k, N - 2, N) * (z + r * secret) % N
    s = min(s, N - s)

    def integer(n):
        body = n.to_bytes((n.bit_length() + 7) // 8, "big")
        if body[0] & 0x80:
            body = b"\x00" + body
        return b"\x02" + bytes([len(body)]) + body
    body = integer(r) + integer(s)
    return b"\x30" + bytes([len(body)]) + body


def forged_on_tip(raw, tip, height, payee_script, secret):
    """S's block moved onto the tip at `height`: its coinstake 16 s later (a stake not seen yet)
    paying `payee_script` in place of the masternode, a coinbase of that height, signed again
    with the staking key."""
    version, _, block_time, bits, txs = split_block(raw)
    stake = decode_tx(txs[1])
    assert bytes.fromhex(stake["vout"][1]["script"]) == push_data(STAKE_KEY.pubkey) + b"\xac"
    vin = [(bytes.fromhex(i["txid"])[::-1], i["vout"], bytes.fromhex(i["scriptSig"]),
            i["sequence"]) for i in stake["vin"]]
    vout = [(o["value"], bytes.fromhex(o["script"])) for o in stake["vout"]]
    vout[-1] = (vout[-1][0], payee_script)
    moved = block_time + 16
    forged_stake = Tx(version=stake["version"], time=moved, vin=vin, vout=vout,
                      locktime=stake["locktime"])
    block = Block(tip, bits, moved, [coinbase(height, moved, b"", 0), forged_stake],
                  version=version)
    block.sig = der_signature(block.hash(), secret)
    return block


def refused_with_100(node, block):
    """A scripted peer hands the node the block: the payment rule refuses it, the peer is charged
    100 points and dropped, and the tip stays."""
    tip = node.rpc("getbestblockhash")
    rule = "CheckBlock() : Couldn't find masternode payment or payee"
    before = node.debug_log.count(rule)
    peer = ScriptedPeer(node.port)
    try:
        peer.handshake(subversion=b"/forger:1.0/", nonce=0x666F7267)
        peer.send("block", block.serialize())
        assert peer.closed_by_node(60), "the node kept the forger"
    finally:
        peer.close()
    log = node.debug_log
    assert log.count(rule) == before + 1, log[-3000:]
    assert re.search(r"Misbehaving: 127\.0\.0\.1:\d+ \(0 -> 100\) BAN THRESHOLD EXCEEDED", log), \
        log[-3000:]
    assert "bad proof-of-stake block signature" not in log
    assert node.rpc("getbestblockhash") == tip


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=5, keep=args.keep) as (w, l, m1, s, a):
        conf_lines, mnconf_line = readme_masternode_section()
        w.start(key_options() + ["-masternodepaymentskey=" + SPORK_KEY.wif, "-staking=0"])
        _, genkey = w.cli("masternode", "genkey")
        m1_key = genkey.strip()
        # The README's lines, as a user fills them in for a node on this machine.
        m1.write_config([fill(line, {"the genkey text": m1_key,
                                     "its public address": "127.0.0.1"}).replace(
                                         ":20000", ":%d" % m1.port) for line in conf_lines])
        l.write_config(["masternode=1", "masternodeaddr=127.0.0.1:%d" % l.port,
                        "masternodeprivkey=" + L_KEY.wif])
        to_w = "-connect=127.0.0.1:%d" % w.port
        to_l = "-connect=127.0.0.1:%d" % l.port
        to_a = "-connect=127.0.0.1:%d" % a.port
        l.start(key_options() + [to_w, "-staking=0"])
        m1.start(key_options() + [to_w, "-staking=0"])
        a.start(key_options() + [to_w, to_l, "-staking=0", "-debug"])
        s.start(key_options() + [to_w, to_l, to_a, NO_STAKING])
        wait_until(lambda: len(s.rpc("getpeerinfo")) >= 3, what="S to have three peers")

        chain = NodeChain(w, budget=70)
        assert w.rpc("importprivkey", chain.key.wif, "miner") is None
        assert s.rpc("importprivkey", STAKE_KEY.wif, "stake") is None
        # S's coins two days old, then W's coins and the collaterals close to now.
        old_coinbases(w, chain, STAKE_BLOCKS, STAKE_KEY.p2pkh(), days_back=2)
        chain.time = int(time.time()) - 70 * TARGET_SPACING - 600
        chain.extend(w, WORK_BLOCKS)
        l_address = l.rpc("getnewaddress")
        m1_address = w.rpc("getnewaddress", "m1")
        txid, index = collaterals(w, chain, [l_address, m1_address])
        for _ in range(15):
            submit(w, past_block(chain, []))
        nodes = (w, l, m1, s, a)
        sync(nodes, chain)

        assert l.rpc("masternode", "start") == "successfully started masternode"
        assert l.rpc("masternode", "status")["status"] == 1

        # M1 from W's masternode.conf, the README's line filled in. The file is read when the
        # controller starts: written while it runs, the alias is unknown until a restart.
        write_masternode_conf(w, [fill(mnconf_line, {
            "alias": "m1", "address": "127.0.0.1", "port": str(m1.port),
            "masternodeprivkey": m1_key, "collateral txid": txid,
            "output index": str(index[m1_address])})])
        _, out = w.cli("masternode", "start-alias", "m1")
        assert json.loads(out) == {"alias": "m1", "result": "failed", "errorMessage":
                                   "could not find alias in config. Verify with list-conf."}, out
        assert w.stop() == 0
        w.start(key_options() + ["-masternodepaymentskey=" + SPORK_KEY.wif, "-staking=0"])
        # W's start of M1 goes to the peers it holds at that moment; one still in its handshake
        # would drop the announcement as a message before "version".
        wait_until(lambda: len([p for p in w.rpc("getpeerinfo") if p["version"]]) >= 4,
                   timeout=90, what="W's peers back")

        def started_remotely():
            _, out = w.cli("masternode", "start-alias", "m1")
            assert json.loads(out) == {"alias": "m1", "result": "successful"}, out
            return m1.rpc("masternode", "status")["status"] == 9
        wait_until(started_remotely, what="M1 to be started remotely")
        assert m1.rpc("masternode", "start") == "masternode started remotely"

        outpoints = {outpoint_key(txid, index[l_address]): l_address,
                     outpoint_key(txid, index[m1_address]): m1_address}
        for node in (w, s, a):
            wait_until(lambda: set(outpoints) <= enabled_keys(node), timeout=90,
                       what="node %d to list L and M1 enabled" % node.index)

        # No winner yet: S pays the masternode its own list names current.
        base = best(s)
        assert set(winners(s).values()) == {""}, winners(s)
        current = s.rpc("masternode", "current")
        assert current["pubkey"] in outpoints.values(), current
        height = stake_one(s, nodes)
        assert coinstake_payment(w, height) == (current["pubkey"], MASTERNODE_SHARE)

        # W chose the winner ten ahead; every node holds the same one.
        def same_winner(h):
            names = [winners(node).get(str(h), "") for node in nodes]
            return names[0] != "" and len(set(names)) == 1
        for node in nodes:
            wait_until(lambda: same_winner(height + 10), what="the winner of %d" % (height + 10))
        assert winners(w)[str(height + 10)] in outpoints.values()

        # Blocks up to the first height won by M1; each brings the winner ten ahead of it.
        chain.blocks.append(StakedBlock(bytes.fromhex(s.rpc("getbestblockhash"))[::-1]))
        assert chain.height == height
        chain.time = max(chain.time, int(time.time()) - 30 * TARGET_SPACING)
        target = None
        for _ in range(20):
            if target is not None:
                break
            submit(w, chain.next_block())
            sync(nodes, chain)
            wait_until(lambda: same_winner(chain.height + 10),
                       what="the winner of %d" % (chain.height + 10))
            listing = winners(w)
            for h in range(height + 10, chain.height + 11):
                if listing[str(h)] == m1_address and h > chain.height:
                    target = h
                    break
        assert target is not None, "M1 won no height: %r" % winners(w)
        while chain.height < target - 1:
            submit(w, chain.next_block())
        sync(nodes, chain)
        assert best(s) == target - 1 and target >= base + 11, (best(s), target, base)

        # Lock filtering off, signed on W, reaches every node.
        assert "skipping transaction locking checks" not in a.debug_log
        assert w.rpc("spork", "SPORK_3_SWIFTLOCK_BLOCK_FILTERING", 4070908800) == "success"
        for node in nodes:
            wait_until(lambda: node.rpc("spork", "show") == LOCK_FILTERING_OFF,
                       what="node %d to hold the spork" % node.index)

        stored = {node.index: winners(node)[str(target)] for node in nodes}
        assert set(stored.values()) == {m1_address}, stored
        height = stake_one(s, nodes)
        assert height == target
        assert coinstake_payment(a, height) == (m1_address, MASTERNODE_SHARE)
        assert "skipping transaction locking checks" in a.debug_log

        # The same stake moved onto the tip paying L instead of the stored winner of the next
        # height: refused with 100 where the winners are known.
        following = winners(a)[str(height + 1)]
        assert following in outpoints.values()
        other = Key(0x0123456789, KEY_PREFIX, SECRET_PREFIX).p2pkh()
        tip = s.rpc("getbestblockhash")
        forged = forged_on_tip(raw_block(s, tip), bytes.fromhex(tip)[::-1], height + 1, other,
                               STAKE_KEY.secret)
        refused_with_100(a, forged)

        for node in nodes:
            assert node.stop() == 0, node.index
    print("masternode payments: staked blocks pay the current and the stored winners, "
          "winners travel, a wrong payee is refused, lock filtering is switched off")


if __name__ == "__main__":
    main()
