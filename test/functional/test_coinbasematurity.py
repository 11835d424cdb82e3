"""The wallet offers a coinbase from the depth at which the memory pool takes its spend, on a
running node on 127.0.0.1. Eleven blocks built here pay their coinbases to a key the node imports.
While the best height is at most 100 the pool refuses a coinbase spend until the coinbase's block
lies ten below the tip: at height 11 the coinbase of block 1 (eleven confirmations) is listed,
counted and sent, and the pool takes the send; that of block 2 (ten confirmations, the last depth
the pool refuses) is neither listed nor counted nor selected, and the pool refuses its signed raw
spend. One block later block 2's coinbase is listed and the same raw spend is taken."""
from chainbuild import COIN, Key
from harness import NodeSet, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX, WORK_REWARD, NodeChain, expect_error

OTHER = Key(0x0C0DE5EED, KEY_PREFIX, SECRET_PREFIX)


def coinbase_txid(node, height):
    return node.rpc("getblock", node.rpc("getblockhash", height))["tx"][0]


def listed_coinbases(node, txids):
    return sorted(u["txid"] for u in node.rpc("listunspent") if u["txid"] in txids)


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=1, keep=args.keep) as (node,):
        node.start()
        chain = NodeChain(node, budget=20)
        chain.extend(node, 11)
        first, second = coinbase_txid(node, 1), coinbase_txid(node, 2)
        assert node.rpc("importprivkey", chain.key.wif, "miner") is None
        reward = WORK_REWARD / COIN
        wait_until(lambda: node.rpc("getbalance") == reward, what="the one mature coinbase")

        # Ten confirmations: not listed, not counted, not selected; the pool refuses it too.
        assert listed_coinbases(node, (first, second)) == [first]
        expect_error(node, -4, "Insufficient funds", "sendtoaddress", OTHER.address,
                     reward + 1)
        raw = node.rpc("createrawtransaction", [{"txid": second, "vout": 0}],
                       {OTHER.address: reward - 1})
        signed = node.rpc("signrawtransaction", raw)
        assert signed["complete"] is True, signed
        expect_error(node, -22, "TX rejected", "sendrawtransaction", signed["hex"])
        assert "tried to spend coinbase at depth 9" in node.debug_log

        # Eleven confirmations: sent, and the pool takes it.
        sent = node.rpc("sendtoaddress", OTHER.address, reward - 1)
        assert sent in node.rpc("getrawmempool")
        inputs = [(i["txid"], i["vout"]) for i in node.rpc("getrawtransaction", sent, 1)["vin"]]
        assert inputs == [(first, 0)], inputs

        chain.confirm_pool(node, value=0)
        wait_until(lambda: second in listed_coinbases(node, (first, second)),
                   what="block 2's coinbase at eleven confirmations")
        assert node.rpc("sendrawtransaction", signed["hex"]) in node.rpc("getrawmempool")
        assert node.stop() == 0
    print("coinbase maturity: listed, counted and sent from the depth the pool takes")


if __name__ == "__main__":
    main()
