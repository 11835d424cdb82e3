"""The wallet commands on running nodes: two main-network nodes on 127.0.0.1 with a chain built
from outside whose coinbases pay a key node A imports; A pays B through sendtoaddress, sendfrom
and sendmany, a block built here confirms them, and both sides' balances and listings answer the
amounts and fees. B's wallet is encrypted (the node stops), unlocked for a few seconds after the
restart, signs a message that an independent recovery here checks, and refuses once the unlock
ends. A stealth address of B paid by A is found by B; a 2-of-3 address of both nodes is spent by
merging the copies each node signed. A's dump file is imported into a third node's empty wallet with the same keys and labels.
Wrong parameters answer their error objects, a key of 32 zero bytes among them."""
import hashlib
import base64
import os
import sys
import time

from chainbuild import Key, hash_hex, sha256d, base58check, point_add, point_mul, P, N
from harness import NodeSet, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain, expect_error

HEIGHT = 24
LABEL = "50% off caf\u00e9 \u00fcber"


def build_chain(node, key):
    """HEIGHT blocks paying the key; the blocks that confirm A's sends claim nothing."""
    chain = NodeChain(node, key, budget=HEIGHT + 10)
    chain.extend(node, HEIGHT)
    return chain


def recover_address(signature_b64, message):
    """The address whose key made the compact signature over the signed-message text."""
    sig = base64.b64decode(signature_b64)
    assert len(sig) == 65
    header = sig[0]
    assert 27 <= header <= 34, header
    compressed = header >= 31
    recid = (header - 27) & 3
    r = int.from_bytes(sig[1:33], "big")
    s = int.from_bytes(sig[33:], "big")
    prefix = b"Pelmora Signed Message:\n"
    text = bytes([len(prefix)]) + prefix + bytes([len(message)]) + message
    e = int.from_bytes(sha256d(text), "big")
    x = r + (recid // 2) * N
    alpha = (pow(x, 3, P) + 7) % P
    beta = pow(alpha, (P + 1) // 4, P)
    y = beta if beta % 2 == recid % 2 else P - beta
    rinv = pow(r, -1, N)
    q = point_add(point_mul(s * rinv % N, (x, y)), point_mul((-e) * rinv % N))
    qx, qy = q
    pub = (bytes([2 + (qy & 1)]) + qx.to_bytes(32, "big") if compressed
           else b"\x04" + qx.to_bytes(32, "big") + qy.to_bytes(32, "big"))
    key_id = hashlib.new("ripemd160", hashlib.sha256(pub).digest()).digest()
    return base58check(bytes([KEY_PREFIX]) + key_id)


def payments(a, b, key):
    assert a.rpc("importprivkey", key.wif, "miner") is None
    wait_until(lambda: a.rpc("getbalance") > 0, what="A's imported coinbases")
    b1 = b.rpc("getnewaddress", "from a")
    b2 = b.rpc("getnewaddress", "from a")
    b3 = b.rpc("getnewaddress", LABEL)
    sent = a.rpc("sendtoaddress", b1, 1, "a comment", "b")
    fromtx = a.rpc("sendfrom", "miner", b2, 2)
    manytx = a.rpc("sendmany", "miner", {b2: 0.5, b3: 0.25}, 1, "many")
    for txid in (sent, fromtx, manytx):
        wait_until(lambda: txid in b.rpc("getrawmempool"), what="B to see %s" % txid)

    # A 1-coin send with its fee shows the signs of a send.
    tx = a.rpc("gettransaction", sent)
    assert tx["amount"] == -1.0, tx
    assert tx["fee"] < 0, tx
    assert tx["comment"] == "a comment" and tx["to"] == "b", tx
    assert [d["category"] for d in tx["details"]] == ["send"], tx
    assert tx["details"][0]["address"] == b1 and tx["details"][0]["amount"] == -1.0
    assert b.rpc("getbalance", "*", 0) == 3.75
    assert b.rpc("getbalance", "*", 1) == 0.0
    return b1, b2, b3, (sent, fromtx, manytx)


def confirmed(a, b, chain, sends):
    before = b.rpc("getbestblockhash")
    confirming, txids = chain.confirm_pool(a, value=0)
    block = confirming.hash()
    assert set(sends) <= set(txids), (sends, txids)
    wait_until(lambda: b.rpc("getblockcount") == HEIGHT + 1, what="B to take the block")
    assert b.rpc("getbalance") == 3.75
    assert b.rpc("getbalance", "*", 1) == 3.75
    listed = b.rpc("listtransactions")
    assert len(listed) == 4, listed
    assert all(e["category"] == "receive" and e["confirmations"] == 1 for e in listed), listed
    assert sorted(e["amount"] for e in listed) == [0.25, 0.5, 1.0, 2.0], listed
    since = b.rpc("listsinceblock", before)
    assert len(since["transactions"]) == 4 and since["lastblock"] == hash_hex(block), since
    assert b.rpc("listsinceblock", hash_hex(block))["transactions"] == []
    tx = b.rpc("gettransaction", sends[2])
    assert tx["amount"] == 0.75 and "fee" not in tx and tx["blockhash"] == hash_hex(block), tx
    mine = a.rpc("gettransaction", sends[0])
    assert mine["confirmations"] == 1 and mine["amount"] == -1.0, mine
    return block


def stealth_payment(a, b, chain):
    """B's stealth address paid by A: B finds the payment to a one-time key it can spend."""
    sx = b.rpc("getnewstealthaddress", "hidden")
    assert b.rpc("liststealthaddresses") == {"Stealth Address": sx + " - hidden"}
    txid = a.rpc("sendtostealthaddress", sx, 0.5, "", "", "thanks")
    wait_until(lambda: txid in b.rpc("getrawmempool"), what="B to see the stealth payment")
    block, _ = chain.confirm_pool(a, value=0)
    wait_until(lambda: b.rpc("getblockcount") == HEIGHT + 2, what="B to take the block")
    wait_until(lambda: b.rpc("getbalance") == 4.25, what="B to find its stealth payment")
    tx = b.rpc("gettransaction", txid)
    assert tx["amount"] == 0.5 and tx["confirmations"] == 1, tx
    return block


def multisig_spend(a, b, chain):
    """A 2-of-3 address both nodes know; each signs a copy of its spend, the merge completes it."""
    third = Key(0x7e57ab1e, KEY_PREFIX, SECRET_PREFIX)
    keys = [a.rpc("getnewpubkey"), b.rpc("getnewpubkey"), third.pubkey.hex()]
    shared = a.rpc("addmultisigaddress", 2, keys, "shared")
    assert b.rpc("addmultisigaddress", 2, keys, "shared") == shared
    made = a.rpc("createmultisig", 2, keys)
    assert made["address"] == shared, made
    funding = a.rpc("sendtoaddress", shared, 3)
    wait_until(lambda: funding in b.rpc("getrawmempool"), what="B to see the funding")
    chain.confirm_pool(a, value=0)
    wait_until(lambda: b.rpc("getblockcount") == chain.height, what="B to take the funding block")
    vout = [o["n"] for o in a.rpc("getrawtransaction", funding, 1)["vout"]
            if o["scriptPubKey"].get("addresses") == [shared]]
    assert len(vout) == 1, vout
    payee = a.rpc("getnewaddress", "from shared")
    raw = a.rpc("createrawtransaction", [{"txid": funding, "vout": vout[0]}], {payee: 2.999})
    half_a = a.rpc("signrawtransaction", raw)
    half_b = b.rpc("signrawtransaction", raw)
    assert half_a["complete"] is False and half_b["complete"] is False, (half_a, half_b)
    merged = a.rpc("signrawtransaction", half_a["hex"] + half_b["hex"])
    assert merged["complete"] is True, merged
    spend = a.rpc("sendrawtransaction", merged["hex"])
    _, txids = chain.confirm_pool(a, value=0)
    assert spend in txids
    assert a.rpc("gettransaction", spend)["confirmations"] == 1


def unlock_rules(b, b1):
    reply = b.rpc("encryptwallet", "a long pass phrase")
    assert reply.startswith("wallet encrypted; Pelmora server stopping"), reply
    assert b.wait(60) == 0
    b.start()
    expect_error(b, -13, "Error: Please enter the wallet passphrase", "signmessage", b1, "m")
    expect_error(b, -14, "Error: The wallet passphrase entered was incorrect.",
                 "walletpassphrase", "wrong", 5)
    assert b.rpc("walletpassphrase", "a long pass phrase", 3) is None
    assert b.rpc("getinfo")["unlocked_until"] > time.time()
    message = "signed at %d \u00e9" % time.time()
    signature = b.rpc("signmessage", b1, message)
    assert len(signature) == 88
    assert recover_address(signature, message.encode()) == b1
    assert b.rpc("verifymessage", b1, signature, message) is True
    wait_until(lambda: b.rpc("getinfo")["unlocked_until"] == 0, timeout=20, what="the relock")
    expect_error(b, -13, "Error: Please enter the wallet passphrase", "signmessage", b1, "m")


def dump_and_import(node_set, a, tmp):
    a.rpc("setaccount", a.rpc("getnewaddress"), LABEL)
    path = os.path.join(tmp, "a-dump.txt")
    assert a.rpc("dumpwallet", path) is None
    assert os.stat(path).st_mode & 0o777 == 0o600
    c = node_set.add()
    c.start()
    assert c.rpc("importwallet", path) is None
    labelled = a.rpc("getaddressesbyaccount", LABEL) + a.rpc("getaddressesbyaccount", "miner")
    assert len(labelled) == 2, labelled
    for address in labelled:
        assert c.rpc("dumpprivkey", address) == a.rpc("dumpprivkey", address), address
        assert c.rpc("getaccount", address) == a.rpc("getaccount", address), address
    assert c.stop() == 0


def wrong_parameters(a):
    zero_key = base58check(bytes([SECRET_PREFIX]) + b"\x00" * 32 + b"\x01")
    cases = [
        (-5, "Invalid private key", "importprivkey", zero_key),
        (-5, "Invalid Pelmora address", "sendtoaddress", "nonsense", 1),
        (-3, "Invalid amount", "sendtoaddress", a.rpc("getnewaddress"), 0),
        (-11, "Invalid account name", "getaccountaddress", "*"),
        (-8, "Negative count", "listtransactions", "*", -1),
        (-5, "No information available about transaction", "gettransaction", "00" * 32),
        (-15, "Error: running with an unencrypted wallet", "walletlock"),
        (-1, "getbalance ( \"account\" minconf includeWatchonly )", "getbalance", "", 1, 1, 1),
        (-1, "Accounting API is deprecated", "listaccounts"),
    ]
    for code, message, method, *params in cases:
        expect_error(a, code, message, method, *params)
    assert a.rpc("getblockcount") == HEIGHT + 4, "the node goes on"


def main():
    args = parse_args()
    key = Key(0x5eed0f00e, KEY_PREFIX, SECRET_PREFIX)
    node_set = NodeSet(args.bindir, count=2, keep=args.keep)
    with node_set as nodes:
        a, b = nodes
        a.start()
        b.start(["-connect=127.0.0.1:%d" % a.port])
        wait_until(lambda: a.rpc("getconnectioncount") == 1, what="the nodes to connect")
        began = time.monotonic()
        chain = build_chain(a, key)
        wait_until(lambda: b.rpc("getblockcount") == HEIGHT, timeout=120, what="B's download")
        sys.stdout.write("%d blocks in %.1f s\n" % (HEIGHT, time.monotonic() - began))
        b1, _, _, sends = payments(a, b, key)
        confirmed(a, b, chain, sends)
        stealth_payment(a, b, chain)
        unspent = b.rpc("listunspent")
        assert sorted(u["amount"] for u in unspent) == [0.25, 0.5, 0.5, 1.0, 2.0], unspent
        multisig_spend(a, b, chain)
        wrong_parameters(a)
        unlock_rules(b, b1)
        dump_and_import(node_set, a, node_set.root)
        assert a.stop() == 0
        assert b.stop() == 0


if __name__ == "__main__":
    main()
