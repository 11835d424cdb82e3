"""Load on running nodes. Three main-network nodes in a line (A-B-C, C connected to B only): A's
wallet holds a chain's coinbases, splits them into many coins, and sends 1,000 payments to C's
addresses while B relays them; every one reaches C's pool, blocks built here confirm them in
several blocks, and both wallets list each payment exactly once, the amounts summing. Then 16
clients, each on its own kept connection, call getinfo and getbalance on C (16 RPC workers) for
30 seconds, and 16 more, each with a new connection per call, do so on B (the default 4 workers):
no request fails and every answer agrees with the chain and the wallet.

Prints figures (lines beginning "figure:"), never failing on them: payments per second accepted
into A's pool, RPC requests per second at 16 clients, blocks per second of a three-node download
(two fresh nodes take A's chain, B from A and C from B) and a start's time to "Done loading".
figures.py runs the same measurements with larger sizes beside bench floors."""
import base64
import collections
import http.client
import json
import threading
import time

from chainbuild import COIN
from harness import NodeSet, parse_args, wait_until
from nodechain import EARLY_MATURITY, NodeChain, RawTx, submit

PAYMENTS = 1000
PER_BLOCK = 250          # payments a confirming block carries
SPLIT_ADDRESSES = 200    # A's own addresses that receive the split coins
SPLIT_SENDS = 5          # sendmany calls, each one coinbase into SPLIT_ADDRESSES coins
SPLIT_COIN = 40          # coins per split output: more than any payment and its fee
RECEIVE_ADDRESSES = 10   # C's addresses the payments rotate over
RPC_CLIENTS = 16
RPC_SECONDS = 30
RPC_NEW_CONNECTION_SECONDS = 5


def figure(text):
    print("figure: " + text, flush=True)


def sats(coins):
    return int(round(coins * COIN))


def payment_amount(i):
    """Distinct amounts, so a payment counted twice or lost shows in the sum."""
    return round(1 + i * 0.001, 3)


def fund_and_split(a, chain, count):
    """A's wallet takes the chain's matured coinbases and splits them into at least `count`
    confirmed coins, so that each payment spends one coin of its own and none waits for another's
    change (each sendmany spends one coinbase)."""
    sends = max(SPLIT_SENDS, -(-count // SPLIT_ADDRESSES))
    # The wallet spends a coinbase once it is one block deeper than the maturity.
    chain.extend(a, sends + EARLY_MATURITY)
    assert a.rpc("importprivkey", chain.key.wif, "") is None
    wait_until(lambda: a.rpc("getbalance") >= sends * 10000, what="A's matured coinbases")
    own = [a.rpc("getnewaddress", "split") for _ in range(SPLIT_ADDRESSES)]
    for _ in range(sends):
        a.rpc("sendmany", "", {address: SPLIT_COIN for address in own})
    chain.confirm_pool(a)
    wait_until(lambda: a.rpc("getrawmempool") == [], what="A's split confirmed")


def send_payments(a, to_addresses, count):
    """count sendtoaddress calls; the txids in send order and the seconds they took."""
    txids = []
    started = time.monotonic()
    for i in range(count):
        txids.append(a.rpc("sendtoaddress", to_addresses[i % len(to_addresses)],
                           payment_amount(i)))
    return txids, time.monotonic() - started


def confirm_in_blocks(chain, a, txids, per_block):
    """Blocks built here carrying the payments in send order, per_block each: a payment can only
    spend what existed before it was sent, so every block's inputs come before it."""
    for first in range(0, len(txids), per_block):
        raws = [a.rpc("getrawtransaction", txid) for txid in txids[first:first + per_block]]
        block = chain.next_block([RawTx(bytes.fromhex(raw)) for raw in raws])
        submit(a, block)


def check_once_each(entries, txids, what):
    """Every txid of the list exactly once among the entries, and nothing else."""
    counts = collections.Counter(e["txid"] for e in entries)
    twice = [t for t, n in counts.items() if n > 1]
    assert not twice, "%s lists %d payments more than once: %s" % (what, len(twice), twice[:5])
    missing = set(txids) - set(counts)
    assert not missing, "%s misses %d payments: %s" % (what, len(missing), sorted(missing)[:5])
    extra = set(counts) - set(txids)
    assert not extra, "%s lists unknown transactions: %s" % (what, sorted(extra)[:5])


def payments(a, b, c, chain, count=PAYMENTS, per_block=PER_BLOCK, relay_timeout=300.0):
    """The payments scenario; gives its figures (payments per second into A's pool, and into
    C's)."""
    fund_and_split(a, chain, count)
    wait_until(lambda: c.rpc("getblockcount") == chain.height, what="C at A's height")
    receive = [c.rpc("getnewaddress", "from a") for _ in range(RECEIVE_ADDRESSES)]
    started = time.monotonic()
    txids, seconds = send_payments(a, receive, count)
    assert len(set(txids)) == count, "sendtoaddress gave a txid twice"
    assert set(txids) <= set(a.rpc("getrawmempool"))

    def all_in(node):
        return set(txids) <= set(node.rpc("getrawmempool"))
    wait_until(lambda: all_in(b), relay_timeout, interval=0.5, what="B's pool to hold every payment")
    wait_until(lambda: all_in(c), relay_timeout, interval=0.5, what="C's pool to hold every payment")
    relayed = time.monotonic() - started
    total = sum(sats(payment_amount(i)) for i in range(count))
    assert sats(c.rpc("getbalance", "*", 0)) == total

    confirm_in_blocks(chain, a, txids, per_block)
    for node in (a, b, c):
        wait_until(lambda: node.rpc("getblockcount") == chain.height, 60,
                   what="node %d at the last block" % node.index)
        wait_until(lambda: node.rpc("getrawmempool") == [], 60,
                   what="node %d's pool emptied by the blocks" % node.index)

    received = [e for e in c.rpc("listtransactions", "*", 10 * count)]
    assert all(e["category"] == "receive" and e["confirmations"] >= 1 for e in received), \
        [e for e in received if e["category"] != "receive" or e["confirmations"] < 1][:3]
    check_once_each(received, txids, "C's listtransactions")
    assert sum(sats(e["amount"]) for e in received) == total
    unspent = c.rpc("listunspent", 1, 9999999)
    check_once_each(unspent, txids, "C's listunspent")
    assert sum(sats(u["amount"]) for u in unspent) == total
    assert sats(c.rpc("getbalance")) == total

    sent = [e for e in a.rpc("listtransactions", "*", 10 * count) if e["txid"] in set(txids)]
    assert all(e["category"] == "send" for e in sent), [e for e in sent if e["category"] != "send"][:3]
    check_once_each(sent, txids, "A's listtransactions")
    assert -sum(sats(e["amount"]) for e in sent) == total
    return count / seconds, count / relayed


class RpcClient:
    """One client's own connection to the node; kept between calls, or new for every call."""

    def __init__(self, node, keep):
        self.node = node
        self.keep = keep
        self.conn = None
        auth = "%s:%s" % (node.rpcuser, node.rpcpassword)
        self.headers = {"Authorization": "Basic " + base64.b64encode(auth.encode()).decode(),
                        "Content-Type": "application/json"}

    def call(self, method):
        if self.conn is None:
            self.conn = http.client.HTTPConnection("127.0.0.1", self.node.rpcport, timeout=60)
        body = json.dumps({"jsonrpc": "1.0", "id": method, "method": method, "params": []})
        try:
            self.conn.request("POST", "/", body, self.headers)
            reply = self.conn.getresponse()
            status, text = reply.status, reply.read()
            if reply.will_close or not self.keep:
                self.close()
        except BaseException:
            self.close()
            raise
        answer = json.loads(text)
        if status != 200 or answer.get("error") is not None or answer.get("id") != method:
            raise RuntimeError("%s: HTTP %d %s" % (method, status, text[:200]))
        return answer["result"]

    def close(self):
        if self.conn is not None:
            self.conn.close()
            self.conn = None


def rpc_load(node, clients, seconds, keep, check):
    """clients threads calling getinfo and getbalance in turn for `seconds`; check(method,
    result) raises on an answer that is not sane. Gives (calls per client, failures, calls per
    second)."""
    done = [0] * clients
    failures = []
    lock = threading.Lock()
    go = threading.Event()
    stop_at = [0.0]

    def client(index):
        rpc = RpcClient(node, keep)
        methods = ("getinfo", "getbalance")
        go.wait()
        try:
            while time.monotonic() < stop_at[0]:
                method = methods[done[index] % 2]
                try:
                    check(method, rpc.call(method))
                except Exception as e:  # every kind of failure counts, none ends the run
                    with lock:
                        failures.append("client %d, %s: %r" % (index, method, e))
                    rpc.close()
                done[index] += 1
        finally:
            rpc.close()

    threads = [threading.Thread(target=client, args=(i,), daemon=True) for i in range(clients)]
    for t in threads:
        t.start()
    started = time.monotonic()
    stop_at[0] = started + seconds
    go.set()
    for t in threads:
        t.join(seconds + 120)
    elapsed = time.monotonic() - started
    assert not any(t.is_alive() for t in threads), "an RPC client hung"
    return done, failures, sum(done) / elapsed


def wallet_answers(height, balance):
    """The check of rpc_load for a node at this height whose wallet holds this balance."""
    def check(method, result):
        if method == "getbalance":
            assert sats(result) == balance, result
        else:
            assert result["blocks"] == height and sats(result["balance"]) == balance, result
            assert result["connections"] >= 1 and "errors" in result, result
    return check


def rpc_clients(node, height, balance, clients, seconds, keep):
    done, failures, rate = rpc_load(node, clients, seconds, keep, wallet_answers(height, balance))
    assert not failures, "%d failed requests, first: %s" % (len(failures), failures[:3])
    # Every client was served throughout, not only the first ones to connect.
    assert min(done) >= 10, done
    return rate


def started_to_done_loading(node, args=()):
    """Seconds from the process's start to "Done loading" in its log."""
    started = time.monotonic()
    node.start(args, wait=False)
    wait_until(lambda: "init message: Done loading" in node.debug_log, 120, interval=0.005,
               what="Done loading")
    seconds = time.monotonic() - started
    node.wait_for_rpc()
    return seconds


def load_start(bindir):
    """One start of a node on an empty data directory, to "Done loading"; the node stopped."""
    with NodeSet(bindir, count=1) as nodes:
        seconds = started_to_done_loading(nodes[0])
        assert nodes[0].stop() == 0
    return seconds


def download_through_line(nodeset, a):
    """Two fresh nodes: B connects to A, and C to B once B has A's first blocks; gives the blocks
    per second from B's connection until C holds A's tip. Both are stopped again."""
    b, c = nodeset.add(), nodeset.add()
    b.start()
    c.start()
    height = a.rpc("getblockcount")
    started = time.monotonic()
    b.rpc("addnode", "127.0.0.1:%d" % a.port, "onetry")
    # A node takes its blocks from one peer, chosen among those not far below its own height: C,
    # connected first, would be chosen while it has nothing.
    wait_until(lambda: b.rpc("getblockcount") > 0, 60, interval=0.01, what="B's first block")
    c.rpc("addnode", "127.0.0.1:%d" % b.port, "onetry")
    wait_until(lambda: c.rpc("getblockcount") == height, 600, interval=0.02,
               what="C to download A's chain through B")
    seconds = time.monotonic() - started
    assert c.rpc("getbestblockhash") == a.rpc("getbestblockhash") == b.rpc("getbestblockhash")
    for node in (b, c):
        assert node.stop() == 0
    return height / seconds


def start_line(nodes):
    """A, B connected to A, C connected to B only (with a worker for each RPC client); gives A's
    start-to-"Done loading" seconds."""
    a, b, c = nodes
    seconds = started_to_done_loading(a)
    b.start(["-connect=127.0.0.1:%d" % a.port])
    c.start(["-connect=127.0.0.1:%d" % b.port, "-rpcthreads=%d" % RPC_CLIENTS])
    wait_until(lambda: a.rpc("getconnectioncount") == 1 and b.rpc("getconnectioncount") == 2,
               what="the line A-B-C")
    return seconds


def load(bindir, keep=False, payment_count=PAYMENTS, rpc_seconds=RPC_SECONDS,
         new_connection_seconds=RPC_NEW_CONNECTION_SECONDS):
    """Both load scenarios on one line of three nodes; gives their figures by name."""
    figures = {}
    nodeset = NodeSet(bindir, count=3, keep=keep)
    with nodeset as nodes:
        a, b, c = list(nodes)
        figures["done_loading_s"] = start_line(nodes)
        chain = NodeChain(a, budget=60 + payment_count // PER_BLOCK)
        figures["payments_per_s"], figures["relayed_per_s"] = payments(
            a, b, c, chain, payment_count)
        total = sum(sats(payment_amount(i)) for i in range(payment_count))
        figures["rpc_per_s"] = rpc_clients(c, chain.height, total, RPC_CLIENTS, rpc_seconds,
                                           keep=True)
        figures["rpc_new_connection_per_s"] = rpc_clients(
            b, chain.height, 0, RPC_CLIENTS, new_connection_seconds, keep=False)
        # The chain the payments made, a block of hundreds of payments among them, taken by two
        # fresh nodes in a line.
        figures["download_blocks"] = chain.height
        figures["download_per_s"] = download_through_line(nodeset, a)
        for node in nodes:
            assert node.stop() == 0
    return figures


def main():
    args = parse_args()
    got = load(args.bindir, args.keep)
    figure("three-node download: %.1f blocks per second (%d blocks holding %d payments)" %
           (got["download_per_s"], got["download_blocks"], PAYMENTS))
    figure("start to \"Done loading\": %.3f s (empty data directory)" % got["done_loading_s"])
    figure("payments accepted into the pool: %.1f per second (%d sendtoaddress on A)" %
           (got["payments_per_s"], PAYMENTS))
    figure("payments reaching the far node's pool: %.1f per second" % got["relayed_per_s"])
    figure("RPC requests per second at %d clients: %.0f (kept connections, %d workers, "
           "a wallet of %d payments)" % (RPC_CLIENTS, got["rpc_per_s"], RPC_CLIENTS, PAYMENTS))
    figure("RPC requests per second at %d clients: %.0f (a connection per call, 4 workers, "
           "an empty wallet)" %
           (RPC_CLIENTS, got["rpc_new_connection_per_s"]))
    print("load: all passed")


if __name__ == "__main__":
    main()
