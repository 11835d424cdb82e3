"""A reorganisation between two running nodes on 127.0.0.1. A and B share a chain built here, then
B is restarted without its connection to A, so each grows a branch of its own: A's (two blocks)
confirms two payments from A's wallet to B's addresses, and A's pool holds a spend of the
second one's change; B's (three blocks) confirms instead a double spend, signed on B, of the coin
the second payment spent. When B connects to A again both take B's longer branch: the first
payment goes back to A's pool and its wallet shows it unconfirmed, the second is left out and
marked conflicted (negative confirmations; after a restart its "walletconflicts" name the double
spend), the spend of its change leaves the pool with it, and a block given to A then confirms
the first one on the winning branch. Through all of it both wallets' balances equal a recount
from their listunspent, and A's equals the mature coinbases of the winning branch less what
it paid."""
import sys

from chainbuild import COIN, hash_hex
from harness import NodeSet, parse_args, wait_until
from nodechain import EARLY_MATURITY, WORK_REWARD, NodeChain

COMMON_BLOCKS = 20
BACK_AMOUNT = 100
LOST_AMOUNT = 200
DOUBLE_SPEND_FEE = 1000000


def units(value):
    """A JSON amount in base units, so sums compare exactly."""
    return int(round(value * COIN))


def mature_reward(height):
    """The coinbases of a branch whose every block up to `height` paid A's key, counted when they
    are one block deeper than the early maturity, where the memory pool takes their spend."""
    return max(0, height - EARLY_MATURITY) * WORK_REWARD


def wait_for_tip(nodes, chain):
    for node in nodes:
        wait_until(lambda: node.rpc("getbestblockhash") == chain.tip_hex, timeout=60,
                   what="node %d to reach height %d" % (node.index, chain.height))


def inputs_of(node, txid):
    """The outpoints a transaction spends, with their values in base units."""
    spent = []
    for vin in node.rpc("getrawtransaction", txid, 1)["vin"]:
        prev = node.rpc("getrawtransaction", vin["txid"], 1)
        spent.append((vin["txid"], vin["vout"], units(prev["vout"][vin["vout"]]["value"])))
    return spent


def fee_of(node, txid):
    outputs = node.rpc("getrawtransaction", txid, 1)["vout"]
    return sum(v for _, _, v in inputs_of(node, txid)) - sum(units(o["value"]) for o in outputs)


def own_outputs(node, txid):
    """What the transaction pays back to the node's own wallet (its change)."""
    total = 0
    for out in node.rpc("getrawtransaction", txid, 1)["vout"]:
        addresses = out["scriptPubKey"].get("addresses", [])
        if addresses and node.rpc("validateaddress", addresses[0]).get("ismine"):
            total += units(out["value"])
    return total


def recount(node, pending=0):
    """The balance is the sum of the unspent outputs listunspent shows with at least one
    confirmation (the minimum getbalance takes for money from elsewhere), plus the change of the
    node's own unconfirmed payments, which getbalance trusts at once and listunspent never lists
    before it confirms; the total over all accounts at one confirmation agrees."""
    listed = sum(units(u["amount"]) for u in node.rpc("listunspent", 1))
    assert units(node.rpc("getbalance")) == listed + pending, (node.index, listed, pending)
    assert units(node.rpc("getbalance", "*", 1)) == listed + pending, node.index
    return listed + pending


def connected(a, b):
    a.start()
    b.start(["-connect=127.0.0.1:%d" % a.port])
    wait_until(lambda: a.rpc("getconnectioncount") == 1 and b.rpc("getconnectioncount") == 1,
               what="B to connect to A")


def split(a, b):
    """B starts again with no way to A; A has no way to B."""
    assert b.stop() == 0
    b.start()
    wait_until(lambda: a.rpc("getconnectioncount") == 0, what="A to see B gone")
    assert b.rpc("getconnectioncount") == 0


def double_spend(b, a, chain, txid, address):
    """A transaction built and signed on B, with the key given to the command, spending every
    coin the payment spent, to one address of B."""
    spent = inputs_of(a, txid)
    value = sum(v for _, _, v in spent) - DOUBLE_SPEND_FEE
    raw = b.rpc("createrawtransaction", [{"txid": t, "vout": n} for t, n, _ in spent],
                {address: value / COIN})
    signed = b.rpc("signrawtransaction", raw, None, [chain.key.wif])
    assert signed["complete"], signed
    double = b.rpc("sendrawtransaction", signed["hex"])
    assert double != txid
    return double, spent, value


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as (a, b):
        connected(a, b)
        chain = NodeChain(a)
        assert a.rpc("importprivkey", chain.key.wif, "miner") is None
        chain.extend(a, COMMON_BLOCKS)
        wait_for_tip((b,), chain)
        b_back, b_lost, b_double = (b.rpc("getnewaddress", "from a") for _ in range(3))
        assert units(a.rpc("getbalance")) == mature_reward(COMMON_BLOCKS)

        split(a, b)
        winning = chain.fork(COMMON_BLOCKS)

        # A's side: two payments confirmed in A's two blocks.
        back = a.rpc("sendtoaddress", b_back, BACK_AMOUNT)
        lost = a.rpc("sendtoaddress", b_lost, LOST_AMOUNT)
        back_inputs, lost_inputs = inputs_of(a, back), inputs_of(a, lost)
        assert not set(back_inputs) & set(lost_inputs), (back_inputs, lost_inputs)
        _, txids = chain.confirm_pool(a)
        assert sorted(txids) == sorted([back, lost]), txids
        chain.extend(a, 1)
        for txid in (back, lost):
            assert a.rpc("gettransaction", txid)["confirmations"] == 2
        # While `lost` is confirmed, A spends its change: a pool transaction hanging on it.
        change = [o for o in a.rpc("getrawtransaction", lost, 1)["vout"]
                  if a.rpc("validateaddress", o["scriptPubKey"]["addresses"][0]).get("ismine")]
        assert len(change) == 1, change
        raw = a.rpc("createrawtransaction", [{"txid": lost, "vout": change[0]["n"]}],
                    {b_lost: (units(change[0]["value"]) - DOUBLE_SPEND_FEE) / COIN})
        hanging = a.rpc("sendrawtransaction", a.rpc("signrawtransaction", raw)["hex"])
        assert a.rpc("getrawmempool") == [hanging]
        back_change = own_outputs(a, back)
        back_fee = fee_of(a, back)
        recount(a)

        # B's side: the coins of `lost` go to B instead, in the first of three blocks.
        double, double_inputs, double_value = double_spend(b, a, chain, lost, b_double)
        _, txids = winning.confirm_pool(b)
        assert txids == [double], txids
        winning.extend(b, 2)
        assert winning.height == chain.height + 1
        assert units(b.rpc("getbalance")) == double_value
        recount(b)

        # Together again: B's branch wins on both.
        assert b.rpc("addnode", "127.0.0.1:%d" % a.port, "onetry") is None
        wait_for_tip((a, b), winning)
        assert "REORGANIZE: done" in a.debug_log

        # `back` returns; the spend hanging on `lost` has nothing left to spend and goes too.
        assert a.rpc("getrawmempool") == [back]
        assert a.rpc("gettransaction", hanging)["confirmations"] < 0
        returned = a.rpc("gettransaction", back)
        assert returned["confirmations"] == 0 and "blockhash" not in returned, returned
        conflicted = a.rpc("gettransaction", lost)
        assert conflicted["confirmations"] < 0 and "blockhash" not in conflicted, conflicted
        listed = [e for e in a.rpc("listtransactions", "*", 100) if e["txid"] == lost]
        assert listed and all(e["confirmations"] < 0 for e in listed), listed
        taken = a.rpc("gettransaction", double)
        assert taken["confirmations"] == 3, taken
        # Since the fork: the returned payment, the conflicted one and the winning double spend.
        since = a.rpc("listsinceblock", hash_hex(winning.blocks[COMMON_BLOCKS - 1].hash()))
        depths = {e["txid"]: e["confirmations"] for e in since["transactions"]
                  if e["category"] == "send"}
        assert depths == {back: 0, lost: conflicted["confirmations"], double: 3,
                          hanging: conflicted["confirmations"]}, since
        assert since["lastblock"] == winning.tip_hex, since
        assert units(b.rpc("gettransaction", double)["amount"]) == double_value
        # The money `lost` spent left with the double spend; `back` is still owed its change.
        assert recount(a, back_change) == (mature_reward(winning.height) - units(BACK_AMOUNT) -
                                           back_fee - sum(v for _, _, v in double_inputs))
        assert recount(b) == double_value

        # The returned payment confirms on the winning branch.
        block, txids = winning.confirm_pool(a)
        assert txids == [back], txids
        wait_for_tip((b,), winning)
        assert a.rpc("getrawmempool") == [] and b.rpc("getrawmempool") == []
        for node in (a, b):
            seen = node.rpc("gettransaction", back)
            assert seen["confirmations"] == 1, (node.index, seen)
        assert recount(a) == (mature_reward(winning.height) - units(BACK_AMOUNT) - back_fee -
                              sum(v for _, _, v in double_inputs))
        assert recount(b) == double_value + units(BACK_AMOUNT)

        # After a restart the wallet names the two spends of one coin as each other's conflicts.
        before = units(a.rpc("getbalance"))
        assert a.stop() == 0
        a.start()
        conflicted = a.rpc("gettransaction", lost)
        assert conflicted["confirmations"] < 0, conflicted
        assert conflicted["walletconflicts"] == [double], conflicted
        assert a.rpc("gettransaction", double)["walletconflicts"] == [lost]
        assert recount(a) == before
        assert a.rpc("getrawmempool") == []
        for node in (a, b):
            assert node.stop() == 0, node.index
    print("reorganisation: the longer branch won; pool, conflicts and balances agree")


if __name__ == "__main__":
    sys.exit(main())
