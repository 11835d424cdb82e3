"""A Veilmix round between running nodes on 127.0.0.1.

P is a plain node and mines the chain built here; L runs "-masternode" on its own 50,000-coin
collateral; three client wallets C1, C2 and C3 run "-enableveilmix" with one round to mix,
connected to L and P only, so L is the one masternode they know. Each client holds two coins of
1.00001 and two collateral-sized coins.

First a stranger names a coin of P as its collateral without P's signature and is refused as for
any bad collateral. Then a round forced to time out: a scripted peer joins L's session with a
valid collateral and never sends its entry, so C1 and C2, who join it, lock their coins for an
entry that never goes into a joint transaction; once the session has timed out their coins are
free again. Then C3 is
funded and the three mix: one joint transaction holding inputs of all three and only outputs of
1.00001 coins, each input signed by its owner (checked by the independent checker of the mixing
tests), reaches P's pool and a block; its "vmtx" reaches P and the clients; each client's mixed
balance grows and no coin stays locked. Prints the round's length."""
import os
import struct
import subprocess
import time

from chainbuild import COIN, Key
from harness import NodeSet, parse_args, wait_until
from mnnet import collaterals, past_block, sync
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain, submit
from peerwire import ScriptedPeer

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "mixing",
                       "mixtx_check.py")
L_KEY = Key(0x4C4D495852304E44, KEY_PREFIX, SECRET_PREFIX)
DENOM = 100001000  # 1.00001 coins
COLLATERAL_SIZE = 4000000  # 0.04 coins
# The session mask of the 1.00001-coin denomination (its bit in the denomination list).
DENOM_MASK = 1 << 3
FIRST_BLOCKS = 30
# No node stakes: every block comes from the chain built here.
NO_STAKING = "-staking=0"
CLIENT_OPTIONS = [NO_STAKING, "-enableveilmix=1", "-veilmixrounds=1", "-anonymizepelmoraamount=3",
                  "-debug=veilmix"]


def log_count(node, text):
    return node.debug_log.count(text)


def fund(p, chain, client):
    """Two 1.00001-coin and two collateral-sized coins from P to the client, confirmed; their
    outpoints."""
    amounts = {client.rpc("getnewaddress"): DENOM / COIN for _ in range(2)}
    amounts.update({client.rpc("getnewaddress"): COLLATERAL_SIZE / COIN for _ in range(2)})
    txid = p.rpc("sendmany", "", amounts)
    chain.confirm_pool(p)
    wait_until(lambda: client.rpc("getbestblockhash") == chain.tip_hex, timeout=90,
               what="client %d to reach the tip" % client.index)
    return txid


def locked(node):
    """The value of the wallet's confirmed coins that listunspent leaves out: those locked for a
    session (the balance counts them, the listing does not)."""
    listed = sum(int(round(u["amount"] * COIN)) for u in node.rpc("listunspent", 1))
    return int(round(node.rpc("getbalance") * COIN)) - listed


def scripted_collateral(p):
    """A transaction of P paying itself back less the collateral fee, never sent: unsigned and
    signed."""
    coin = [u for u in p.rpc("listunspent", 20)
            if int(round(u["amount"] * COIN)) == 10000 * COIN][0]
    raw = p.rpc("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                {p.rpc("getnewaddress"): round(coin["amount"] - 0.01, 8)})
    signed = p.rpc("signrawtransaction", raw)
    assert signed["complete"], signed
    return bytes.fromhex(raw), bytes.fromhex(signed["hex"])


def join_answer(peer):
    """The (accepted, text) of the pool's answer to a join request; a status for every peer
    (accepted -1) may come first."""
    while True:
        answer = peer.wait_for("vmsu")
        accepted = struct.unpack_from("<i", answer, 12)[0]
        if accepted != -1:
            size = answer[16]
            assert size < 0xFD, answer.hex()
            return accepted, answer[17:17 + size].decode()


def unsigned_join(lnode, collateral):
    """A stranger names P's coin as its collateral without P's signature: refused as a bad
    collateral."""
    peer = ScriptedPeer(lnode.port)
    try:
        peer.handshake(subversion=b"/unsigned:1.0/", nonce=0x554E5347)
        peer.send("vma", struct.pack("<i", DENOM_MASK) + collateral)
        assert join_answer(peer) == (0, "Collateral not valid."), "unsigned collateral taken"
    finally:
        peer.close()
    assert "CVeilmixPool::IsCollateralValid - input 0 not signed by its owner" in lnode.debug_log


def timed_out_round(p, lnode, clients):
    """A stranger's unsigned collateral is refused; then a scripted participant holds the
    session up; the clients' coins are locked for their entries and freed when it times out."""
    unsigned, collateral = scripted_collateral(p)
    unsigned_join(lnode, unsigned)
    peer = ScriptedPeer(lnode.port)
    try:
        peer.handshake(subversion=b"/holdup:1.0/", nonce=0x484F4C44)
        joins = log_count(lnode, "vma -- is compatible, please submit!")
        peer.send("vma", struct.pack("<i", DENOM_MASK) + collateral)
        # The session stays open: the signed collateral after the refusal is taken.
        assert join_answer(peer) == (1, "")
        wait_until(lambda: log_count(lnode, "vma -- is compatible, please submit!") >= joins + 3,
                   timeout=120, what="the scripted peer and two clients to join L")
        for client in clients:
            wait_until(lambda: locked(client) > 0, timeout=60,
                       what="client %d to lock its entry's coins" % client.index)
        # Only two entries come: the session times out on L and on the clients.
        wait_until(lambda: all(locked(c) == 0 for c in clients), timeout=120,
                   what="the clients' coins to be free after the time-out")
        assert "CVeilmixPool::Check() -- IS MASTER -- TRANSMITTING VEILMIX" not in lnode.debug_log
        for client in clients:
            assert "CompletedTransaction -- success" not in client.debug_log, client.index
            assert client.rpc("getinfo")["veilmix_balance"] == 0, client.index
    finally:
        peer.close()


def joint_transaction(p, funding):
    """The pool transaction of P that spends outputs of more than one client's funding (a
    collateral charged for a timed-out session spends one client's only)."""
    for txid in p.rpc("getrawmempool"):
        tx = p.rpc("getrawtransaction", txid, 1)
        if len({i.get("txid") for i in tx["vin"]} & set(funding)) > 1:
            return tx
    return None


def check_joint(p, tx, funding):
    """Inputs of all three funding transactions, only 1.00001-coin outputs as many as inputs,
    every input signed by its owner (the independent checker)."""
    owners = {i["txid"] for i in tx["vin"]}
    assert owners == set(funding), (owners, funding)
    assert len(tx["vout"]) == len(tx["vin"]), tx
    assert all(int(round(o["value"] * COIN)) == DENOM for o in tx["vout"]), tx["vout"]
    scripts = []
    for txin in tx["vin"]:
        prev = p.rpc("getrawtransaction", txin["txid"], 1)
        spent = prev["vout"][txin["vout"]]
        assert int(round(spent["value"] * COIN)) == DENOM, spent
        scripts.append(spent["scriptPubKey"]["hex"])
    done = subprocess.run(["/usr/bin/python3", CHECKER, tx["hex"]] + scripts,
                          capture_output=True, text=True)
    assert done.returncode == 0 and done.stdout.startswith("OK "), done.stdout + done.stderr


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=5, keep=args.keep) as (p, lnode, c1, c2, c3):
        clients = (c1, c2, c3)
        p.start([NO_STAKING, "-listen=1"])
        lnode.write_config(["masternode=1", "masternodeaddr=127.0.0.1:%d" % lnode.port,
                        "masternodeprivkey=" + L_KEY.wif])
        lnode.start([NO_STAKING, "-listen=1", "-debug=veilmix", "-connect=127.0.0.1:%d" % p.port])
        for client in clients:
            client.start(CLIENT_OPTIONS + ["-connect=127.0.0.1:%d" % lnode.port,
                                           "-connect=127.0.0.1:%d" % p.port])
        wait_until(lambda: len(lnode.rpc("getpeerinfo")) >= 4, what="L to have P and the clients")

        chain = NodeChain(p, budget=70)
        assert p.rpc("importprivkey", chain.key.wif, "") is None
        chain.extend(p, FIRST_BLOCKS)
        l_address = lnode.rpc("getnewaddress")
        collateral_txid, index = collaterals(p, chain, [l_address])
        for _ in range(15):
            submit(p, past_block(chain, []))
        funding = {fund(p, chain, c): c for c in (c1, c2)}
        sync((p, lnode) + clients, chain)

        assert lnode.rpc("masternode", "start") == "successfully started masternode"
        entry = "%s-%d" % (collateral_txid, index[l_address])
        for client in clients:
            wait_until(lambda: entry in client.rpc("masternodelist", "status"),
                       what="client %d to list L" % client.index)

        timed_out_round(p, lnode, (c1, c2))

        funding[fund(p, chain, c3)] = c3
        sync((p, lnode) + clients, chain)
        started = time.monotonic()
        wait_until(lambda: "CVeilmixPool::Check() -- IS MASTER -- TRANSMITTING VEILMIX"
                   in lnode.debug_log, timeout=240, what="L to transmit a joint transaction")
        wait_until(lambda: joint_transaction(p, funding) is not None, timeout=60,
                   what="the joint transaction in P's pool")
        length = time.monotonic() - started
        tx = joint_transaction(p, funding)
        check_joint(p, tx, funding)
        for node in (p,) + clients:
            wait_until(lambda: "vmtx: Got Masternode transaction %s" % tx["txid"]
                       in node.debug_log, what="node %d to take the vmtx" % node.index)

        _, txids = chain.confirm_pool(p)
        assert tx["txid"] in txids, txids
        sync((p, lnode) + clients, chain)
        for client in clients:
            wait_until(lambda: client.rpc("getinfo")["veilmix_balance"] > 0,
                       what="client %d's mixed balance to grow" % client.index)
            wait_until(lambda: "CompletedTransaction -- success" in client.debug_log,
                       what="client %d to see the round end" % client.index)
            assert locked(client) == 0, (client.index, locked(client))
            mixed = client.rpc("getinfo")["veilmix_balance"]
            owned = sum(1 for o in tx["vout"] if client.rpc("validateaddress",
                        o["scriptPubKey"]["addresses"][0]).get("ismine"))
            assert int(round(mixed * COIN)) == owned * DENOM, (client.index, mixed, owned)

        for node in (p, lnode) + clients:
            assert node.stop() == 0, node.index
    print("veilmix round: joint transaction of three wallets mixed and confirmed in %.1f s; "
          "coins free after a timed-out round" % length)


if __name__ == "__main__":
    main()
