"""The masternode cache across a run: a node started with an "mncache.dat" written by the
independent Python writer (test/masternode/mncache_ref.py) lists its masternodes at once through
"masternodelist", whose collaterals are 50,000-coin outputs of the chain built here; a record whose
collateral does not exist is not listed as enabled. After "stop" the file the node wrote decodes,
with the same reader, to the same records.
"""
import os
import sys
import time

from chainbuild import decode_tx
from harness import NodeSet, parse_args, wait_until
from nodechain import NodeChain

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "masternode"))
import mncache_ref  # noqa: E402

NETWORK = bytes.fromhex("c8e1d5ec")
COLLATERAL = 50000


def clean_stop(node):
    status, out = node.cli("stop")
    assert status == 0, out
    assert node.wait() == 0
    assert node.debug_log.rstrip().endswith("Shutdown : done"), node.debug_log[-500:]


def collaterals(node, chain):
    """Two 50,000-coin outputs in a block: (txid as shown, output index)."""
    node.rpc("importprivkey", chain.key.wif, "miner")
    wait_until(lambda: node.rpc("getbalance") >= 2 * COLLATERAL + 1, what="mature coinbases")
    txids = [node.rpc("sendtoaddress", node.rpc("getnewaddress"), COLLATERAL) for _ in range(2)]
    chain.confirm_pool(node)
    found = []
    for txid in txids:
        tx = decode_tx(bytes.fromhex(node.rpc("getrawtransaction", txid)))
        n = next(i for i, out in enumerate(tx["vout"]) if out["value"] == COLLATERAL * 10**8)
        found.append((txid, n))
    return found


def entry_line(txid_hex, n, ip_last, now):
    fields = {
        "vin": "%s:%d:-:4294967295" % (bytes.fromhex(txid_hex)[::-1].hex(), n),
        "addr": "00000000000000000000ffff0a0000%02x:20000" % ip_last,
        "pubkey": "02" + "11" * 32, "pubkey2": "03" + "22" * 32, "sig": "33" * 65,
        "status": "1", "sigtime": str(now - 600), "lastping": "0", "lastseen": str(now - 5),
        "inputage": "0", "inputageheight": "0", "skip": "0", "allowfree": "1",
        "protocol": "95605", "lastqueue": "0", "donation": "-", "donationpercent": "0",
        "vote": "0", "lastvote": "0", "scanerrors": "0", "lastscanerrorheight": "0",
        "lastpaid": str(now - 1000),
    }
    return "entry " + " ".join("%s=%s" % (k, fields[k]) for k in mncache_ref.ENTRY_ORDER)


def without(line, names):
    return " ".join(w for w in line.split() if w.split("=", 1)[0] not in names)


def main():
    args = parse_args()
    with NodeSet(args.bindir, keep=args.keep) as nodes:
        node = nodes[0]
        node.start()
        chain = NodeChain(node, budget=40)
        chain.extend(node, 22)
        coins = collaterals(node, chain)
        clean_stop(node)

        now = int(time.time())
        lines = [entry_line(txid, n, 10 + i, now) for i, (txid, n) in enumerate(coins)]
        lines.append(entry_line("ab" * 32, 0, 99, now))  # no such collateral
        lines.append("vmq 5")
        path = os.path.join(node.datadir, "mncache.dat")
        with open(path, "wb") as f:
            f.write(mncache_ref.frame(NETWORK, mncache_ref.write_list(lines)))

        node.start()
        listed = node.rpc("masternodelist")
        keys = ["%s-%d" % (txid, n) for txid, n in coins]
        assert [k for k, v in listed.items() if v == "ENABLED"] == keys, listed
        assert listed.get("ab" * 32 + "-0", "VIN_SPENT") == "VIN_SPENT", listed
        assert node.rpc("masternodelist", "addr") == {
            keys[0]: "10.0.0.10:20000", keys[1]: "10.0.0.11:20000",
            **({"ab" * 32 + "-0": "10.0.0.99:20000"} if len(listed) == 3 else {})}
        assert "Loaded info from mncache.dat" in node.debug_log
        clean_stop(node)

        result, read = mncache_ref.read_file(path, NETWORK)
        assert result == 0, result
        # The status is recomputed and copies renew the last-paid time; all else is kept.
        ignore = {"status", "lastpaid"}
        assert [without(x, ignore) for x in read[1:3]] == [without(x, ignore) for x in lines[:2]], read
        assert read[-1] == "vmq 5", read
        assert "Writting info to mncache.dat..." in node.debug_log
    print("test_mncache: ok")


if __name__ == "__main__":
    main()
