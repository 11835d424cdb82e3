"""Three nodes in a line on 127.0.0.1: B connects to A, C connects to B, and C never talks to A.
A chain built here and given to A reaches C through B; a payment from A's wallet to an address of
C's wallet is relayed A->B->C (it shows in all three pools), is confirmed in a block given to A,
and shows with the right confirmations on all three nodes (A's and C's wallets, B's chain), first
1 and then 6 after five more blocks. C's balance holds the amount; A's balance is down by the
amount and the fee, against a count of A's mature coinbases made here; the fee is recomputed here
from the transaction's inputs and outputs."""
import sys

from chainbuild import COIN
from harness import NodeSet, parse_args, wait_until
from nodechain import EARLY_MATURITY, WORK_REWARD, NodeChain

FIRST_BLOCKS = 20
MORE_BLOCKS = 5
AMOUNT = 12.5


def units(value):
    """A JSON amount in base units, so sums compare exactly."""
    return int(round(value * COIN))


def peers_of(node):
    return [(p["addr"], p["inbound"]) for p in node.rpc("getpeerinfo")]


def check_line(a, b, c):
    """A sees B alone (inbound), B sees A (outbound) and C (inbound), C sees B alone (outbound)."""
    assert peers_of(c) == [("127.0.0.1:%d" % b.port, False)], peers_of(c)
    assert len(peers_of(a)) == 1 and peers_of(a)[0][1], peers_of(a)
    b_peers = sorted(peers_of(b), key=lambda p: p[1])
    assert len(b_peers) == 2, b_peers
    assert b_peers[0] == ("127.0.0.1:%d" % a.port, False) and b_peers[1][1], b_peers


def wait_for_tip(nodes, chain):
    for node in nodes:
        wait_until(lambda: node.rpc("getbestblockhash") == chain.tip_hex, timeout=60,
                   what="node %d to reach height %d" % (node.index, chain.height))


def mature_reward(height):
    """What A's wallet owns in coinbases when every block up to `height` paid its key: those
    one block deeper than the early maturity, where the memory pool takes their spend."""
    return max(0, height - EARLY_MATURITY) * WORK_REWARD


def fee_of(node, txid):
    """The inputs' values less the outputs', from the raw transactions the node holds."""
    tx = node.rpc("getrawtransaction", txid, 1)
    paid_in = 0
    for vin in tx["vin"]:
        prev = node.rpc("getrawtransaction", vin["txid"], 1)
        paid_in += units(prev["vout"][vin["vout"]]["value"])
    return paid_in - sum(units(o["value"]) for o in tx["vout"])


def confirmations_everywhere(a, b, c, txid, depth):
    """The sender's and the receiver's wallets and the relaying node's chain agree on the depth."""
    sent = a.rpc("gettransaction", txid)
    assert sent["confirmations"] == depth, sent
    received = c.rpc("gettransaction", txid)
    assert received["confirmations"] == depth, received
    listed = [e for e in c.rpc("listtransactions") if e["txid"] == txid]
    assert len(listed) == 1, listed
    assert listed[0]["category"] == "receive" and listed[0]["confirmations"] == depth, listed
    relayed = b.rpc("getrawtransaction", txid, 1)
    assert relayed.get("confirmations", 0) == depth, relayed
    if depth > 0:
        assert sent["blockhash"] == received["blockhash"] == relayed["blockhash"]


def payment(a, b, c, chain):
    address = c.rpc("getnewaddress", "from a")
    before = units(a.rpc("getbalance"))
    assert before == mature_reward(chain.height), (before, chain.height)
    txid = a.rpc("sendtoaddress", address, AMOUNT)
    for node in (a, b, c):
        wait_until(lambda: txid in node.rpc("getrawmempool"),
                   what="node %d's pool to hold the payment" % node.index)
    confirmations_everywhere(a, b, c, txid, 0)

    fee = fee_of(a, txid)
    assert fee >= 0, fee
    sent = a.rpc("gettransaction", txid)
    assert units(sent["amount"]) == -units(AMOUNT), sent
    assert units(sent.get("fee", 0)) == -fee, (sent, fee)
    assert units(a.rpc("getbalance")) == before - units(AMOUNT) - fee
    # Unconfirmed money from elsewhere is not yet C's to spend.
    assert units(c.rpc("getbalance")) == 0
    assert units(c.rpc("getbalance", "*", 0)) == units(AMOUNT)
    return txid, address, fee


def confirmed(a, b, c, chain, txid, address, fee):
    block, txids = chain.confirm_pool(a)
    assert txids == [txid], txids
    wait_for_tip((b, c), chain)
    for node in (a, b, c):
        assert node.rpc("getrawmempool") == [], node.index
    confirmations_everywhere(a, b, c, txid, 1)
    assert units(c.rpc("getbalance")) == units(AMOUNT)
    unspent = c.rpc("listunspent")
    assert [(u["txid"], u["address"], u["confirmations"]) for u in unspent] == \
        [(txid, address, 1)], unspent
    assert units(unspent[0]["amount"]) == units(AMOUNT)

    chain.extend(a, MORE_BLOCKS)
    wait_for_tip((b, c), chain)
    confirmations_everywhere(a, b, c, txid, 1 + MORE_BLOCKS)
    assert units(c.rpc("getbalance", "*", 1 + MORE_BLOCKS)) == units(AMOUNT)
    assert units(c.rpc("getbalance", "*", 2 + MORE_BLOCKS)) == 0
    # Every block, the confirming one too, paid A's key; the payment and its fee are all that
    # A's balance lacks.
    assert units(a.rpc("getbalance")) == mature_reward(chain.height) - units(AMOUNT) - fee


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=3, keep=args.keep) as (a, b, c):
        a.start()
        b.start(["-connect=127.0.0.1:%d" % a.port])
        c.start(["-connect=127.0.0.1:%d" % b.port])
        wait_until(lambda: len(peers_of(b)) == 2 and len(peers_of(a)) == 1 and
                   len(peers_of(c)) == 1, what="the line A-B-C to connect")
        check_line(a, b, c)

        chain = NodeChain(a)
        assert a.rpc("importprivkey", chain.key.wif, "miner") is None
        chain.extend(a, FIRST_BLOCKS)
        wait_for_tip((b, c), chain)

        txid, address, fee = payment(a, b, c, chain)
        confirmed(a, b, c, chain, txid, address, fee)
        check_line(a, b, c)
        for node in (a, b, c):
            assert node.stop() == 0, node.index
    print("three nodes in a line: chain, relay and confirmations agree")


if __name__ == "__main__":
    sys.exit(main())
