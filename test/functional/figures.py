"""The load scenarios on running nodes, which test_load.py runs at its CTest sizes, and their
figures by hand, larger, each beside the benchmark floor it is compared with:

    cd test/functional && PYTHONPATH=. PELMORA_SOLVER=$PWD/../../build/test/functional/pelmora-solver \\
        python3 figures.py --bindir ../../build/src/app --bench ../../build/bench/pelmora-bench

Figures (real nodes on 127.0.0.1) and what bench/ measures beside them:
- three-node download, blocks per second: first beside a fresh pelmorad importing the same
  blocks from its bootstrap.dat in the same run (several runs in turn, each pair printed with the
  load; --download-only stops there), then download_bench's download from one peer, and its
  floor, the same node importing the same (test-network) blocks from a file;
- payments accepted into the pool per second (sendtoaddress, one at a time): spend_bench's
  one-input send made, and its floor, signing that input alone; the same payments reaching the
  far node's pool: admission_bench's batch admission, and its floor, verifying the same
  signatures bare;
- RPC requests per second at 16 clients on kept connections: rpcserver_bench's 16 kept
  connections, and its floor, a bare echo of the same bytes;
- start to "Done loading" on an empty data directory: startup_bench's same start, and its floor,
  the program printing its help.
The ratio is the figure over the floor (for the start, the floor's time over the figure's, so
that below 1 is slower everywhere). Not a test: it never fails on a figure."""
import argparse
import base64
import collections
import http.client
import json
import os
import re
import statistics
import subprocess
import struct
import sys
import tempfile
import threading
import time

from chainbuild import COIN, Block, Key, coinbase, sha256d, solve, solver_path
from harness import NodeSet, wait_until
from nodechain import (EARLY_MATURITY, KEY_PREFIX, SECRET_PREFIX, TARGET_SPACING,
                       WORK_LIMIT_BITS, NodeChain, RawTx, submit, work_reward)

PAYMENTS = 1000
PER_BLOCK = 250          # payments a confirming block carries
SPLIT_ADDRESSES = 200    # A's own addresses that receive the split coins
SPLIT_SENDS = 5          # sendmany calls, each one coinbase into SPLIT_ADDRESSES coins
SPLIT_COIN = 40          # coins per split output: more than any payment and its fee
RECEIVE_ADDRESSES = 10   # C's addresses the payments rotate over
RPC_CLIENTS = 16
RPC_SECONDS = 30
RPC_NEW_CONNECTION_SECONDS = 5
MESSAGE_START = bytes([0xc8, 0xe1, 0xd5, 0xec])  # the main network's, opening each file record
IMPORTED = re.compile(r"Loaded (\d+) blocks from external file in (\d+)ms")
RECENT_SECONDS = 8 * 60 * 60  # the age past which a node counts itself as catching up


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


# Each benchmark's name as Google Benchmark writes it (its options become parts of the name).
DOWNLOAD_PEER = r"BM_DownloadFromPeer(/.*)?"
DOWNLOAD_FLOOR = r"BM_DownloadFloorImport(/.*)?"
ADMIT = r"AdmitSignedBatchToPool(/.*)?"
VERIFY = r"VerifyBatchSignaturesBare(/.*)?"
CREATE = r"CreateTransactionInputs/1(/.*)?"
SIGN = r"BareSigningInputs/1(/.*)?"
RPC16 = r"RpcKeepAliveCall/(.*/)?threads:16"
ECHO16 = r"AsioEchoKeepAlive/(.*/)?threads:16"
RPC16_NEW = r"RpcNewConnectionCall/(.*/)?threads:16"
ECHO16_NEW = r"AsioEchoNewConnection/(.*/)?threads:16"
START = r"BM_PelmoradStartToDoneLoadingEmptyDir(/.*)?"
HELP = r"BM_PelmoradHelpFloor(/.*)?"
BENCH_FILTER = ("^(BM_DownloadFromPeer|BM_DownloadFloorImport|AdmitSignedBatchToPool|"
                "VerifyBatchSignaturesBare|CreateTransactionInputs/1|BareSigningInputs/1|"
                "RpcKeepAliveCall|AsioEchoKeepAlive|RpcNewConnectionCall|AsioEchoNewConnection|"
                "BM_PelmoradStartToDoneLoadingEmptyDir|BM_PelmoradHelpFloor)(/|$)")


def run_bench(bench):
    """The chosen benchmarks' results by name (rates per second, times in seconds)."""
    out = subprocess.run([bench, "--benchmark_filter=" + BENCH_FILTER,
                          "--benchmark_format=json"], check=True, capture_output=True,
                         text=True, timeout=1800)
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    results = {}
    for row in json.loads(out.stdout)["benchmarks"]:
        if row.get("run_type", "iteration") != "iteration":
            continue
        results[row["name"]] = {
            "rate": row.get("items_per_second"),
            "seconds": row["real_time"] * scale[row["time_unit"]],
        }
    return results


def find(results, pattern):
    for name, value in results.items():
        if re.fullmatch(pattern, name):
            return value
    raise KeyError("no benchmark result for %s among %s" % (pattern, sorted(results)))


def cached_chain(bindir, path, count):
    """`count` main-network blocks on the genesis, one hex line each in `path`, built on first
    use (about 2^24 hashes a block) and extended where an earlier build stopped. Their times lie in
    the past, one target spacing apart, so a chain built once stays valid."""
    lines = []
    if os.path.exists(path):
        with open(path) as f:
            lines = [line.strip() for line in f if line.strip()]
    if len(lines) >= count:
        return lines[:count]
    if lines:
        header = bytes.fromhex(lines[-1][:160])
        prev, when = sha256d(header), struct.unpack("<I", header[68:72])[0]
    else:
        with NodeSet(bindir, count=1) as nodes:
            nodes[0].start()
            prev = bytes.fromhex(nodes[0].rpc("getblockhash", 0))[::-1]
            assert nodes[0].stop() == 0
        when = int(time.time()) - count * TARGET_SPACING - 600
    pay = Key(0x5CE7A210, KEY_PREFIX, SECRET_PREFIX).p2pkh()
    with open(path, "a") as f:
        for height in range(len(lines) + 1, count + 1):
            when += TARGET_SPACING
            block = Block(prev, WORK_LIMIT_BITS, when,
                          [coinbase(height, when, pay, work_reward(height))])
            solve(block, solver_path())
            line = block.serialize().hex()
            f.write(line + "\n")
            f.flush()
            lines.append(line)
            prev = block.hash()
    return lines


def download_figure(bindir, blocks):
    """Blocks per second of two fresh nodes in a line taking these blocks (hex lines)."""
    nodeset = NodeSet(bindir, count=1)
    with nodeset as nodes:
        a = nodes[0]
        a.start()
        for line in blocks:
            assert a.rpc("submitblock", line) is None
        assert a.rpc("getblockcount") == len(blocks)
        rate = download_through_line(nodeset, a)
        assert a.stop() == 0
    return rate


def import_floor(bindir, blocks):
    """Blocks per second of a fresh node importing the same blocks from its bootstrap.dat, by the
    import's own clock (the file scanned, each block checked, stored and connected). The node
    has started once before, so that the import does not share the first start's wallet
    creation, as the download's nodes are running before it begins."""
    with NodeSet(bindir, count=1) as nodes:
        node = nodes[0]
        node.start()
        assert node.stop() == 0
        with open(os.path.join(node.datadir, "bootstrap.dat"), "wb") as f:
            for line in blocks:
                raw = bytes.fromhex(line)
                f.write(MESSAGE_START + struct.pack("<I", len(raw)) + raw)
        mark = len(node.debug_log)
        node.start()
        wait_until(lambda: IMPORTED.search(node.debug_log, mark), 600, interval=0.02,
                   what="the import's end")
        loaded, ms = map(int, IMPORTED.search(node.debug_log, mark).groups())
        assert loaded == len(blocks) and node.rpc("getblockcount") == len(blocks), loaded
        assert node.stop() == 0
    return loaded / (max(ms, 1) / 1000.0)


def recent_blocks(blocks):
    """How many of the blocks are younger than RECENT_SECONDS now: each of those is written
    through to the disk on its own, by a download and an import alike."""
    now = time.time()
    return sum(1 for line in blocks
               if now - struct.unpack("<I", bytes.fromhex(line[136:144]))[0] < RECENT_SECONDS)


def download_runs(bindir, blocks, runs):
    """The download and its floor in turn, `runs` times; prints each pair with the load and gives
    the medians of both and the median of the pairs' ratios. The cost of writing a block through
    to the disk can change tenfold within seconds on a shared machine, so a single pair says
    little: the ratio of the medians is printed too."""
    print("%d blocks, %d of them younger than %d h" %
          (len(blocks), recent_blocks(blocks), RECENT_SECONDS // 3600))
    print("| run | load (1 min) | three-node download (blocks/s) | pelmorad importing the same "
          "blocks (blocks/s) | download/import |")
    print("|---|---|---|---|---|")
    figures, floors, ratios = [], [], []
    for run in range(1, runs + 1):
        figures.append(download_figure(bindir, blocks))
        floors.append(import_floor(bindir, blocks))
        ratios.append(figures[-1] / floors[-1])
        print("| %d | %.1f | %.0f | %.0f | %.2f |" %
              (run, os.getloadavg()[0], figures[-1], floors[-1], ratios[-1]), flush=True)
    return statistics.median(figures), statistics.median(floors), statistics.median(ratios)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bindir", required=True, help="folder holding pelmorad")
    parser.add_argument("--bench", required=True, help="the pelmora-bench program")
    parser.add_argument("--blocks", type=int, default=1000, help="blocks of the download")
    parser.add_argument("--chain", default=os.path.join(tempfile.gettempdir(),
                                                         "pelmora-figures-chain.txt"),
                        help="where the download's chain is kept between runs")
    parser.add_argument("--build-chain-only", action="store_true",
                        help="build (or extend) the kept chain and stop")
    parser.add_argument("--download-runs", type=int, default=3,
                        help="downloads timed, each beside its import floor (median)")
    parser.add_argument("--download-only", action="store_true",
                        help="give the download's runs and their floor only")
    parser.add_argument("--payments", type=int, default=2000, help="payments sent")
    parser.add_argument("--rpc-seconds", type=int, default=30, help="seconds of RPC load")
    parser.add_argument("--starts", type=int, default=5, help="starts timed (median)")
    args = parser.parse_args()
    if args.build_chain_only:
        cached_chain(args.bindir, args.chain, args.blocks)
        return

    load_before = os.getloadavg()
    blocks = cached_chain(args.bindir, args.chain, args.blocks)
    download, imported, ratio = download_runs(args.bindir, blocks, args.download_runs)
    print("median: download %.0f blocks/s, import %.0f blocks/s, ratio of the pairs %.2f, "
          "of the medians %.2f" % (download, imported, ratio, download / imported), flush=True)
    if args.download_only:
        return
    got = load(args.bindir, payment_count=args.payments, rpc_seconds=args.rpc_seconds)
    starts = [got["done_loading_s"]]
    for _ in range(args.starts - 1):
        starts.append(load_start(args.bindir))
    start = statistics.median(starts)
    bench = run_bench(args.bench)
    load_after = os.getloadavg()

    peer, bootstrap = find(bench, DOWNLOAD_PEER), find(bench, DOWNLOAD_FLOOR)
    admit, verify = find(bench, ADMIT), find(bench, VERIFY)
    create, sign = find(bench, CREATE), find(bench, SIGN)
    rpc, echo = find(bench, RPC16), find(bench, ECHO16)
    rpc_new, echo_new = find(bench, RPC16_NEW), find(bench, ECHO16_NEW)
    started, help_floor = (find(bench, START),
                           find(bench, HELP))

    rows = [
        ("three-node download (blocks/s, %d blocks)" % args.blocks, download,
         "download from a peer (bench)", peer["rate"], "import from bootstrap.dat", bootstrap["rate"]),
        ("payments into the pool (per s, %d sends)" % args.payments, got["payments_per_s"],
         "one-input send made (bench)", 1 / create["seconds"], "signing its input bare",
         1 / sign["seconds"]),
        ("  the same at the far node's pool", got["relayed_per_s"],
         "pool admission (bench)", admit["rate"], "bare signature checks", verify["rate"]),
        ("RPC requests/s, 16 kept connections", got["rpc_per_s"],
         "16 kept connections (bench)", rpc["rate"], "bare echo, 16 connections", echo["rate"]),
        ("  16 clients, a connection per call", got["rpc_new_connection_per_s"],
         "a connection per call (bench)", rpc_new["rate"], "bare echo, same", echo_new["rate"]),
        ("start to Done loading (s, median of %d)" % len(starts), start,
         "same start (bench)", started["seconds"], "help and exit", help_floor["seconds"]),
    ]
    print("load average before %.2f %.2f %.2f, after %.2f %.2f %.2f, on %d cores" %
          (load_before + load_after + (os.cpu_count(),)))
    print("| figure | value | bench | value | floor | value | figure/floor | bench/floor |")
    print("|---|---|---|---|---|---|---|---|")
    for name, value, bench_name, bench_value, floor_name, floor_value in rows:
        # For a time the floor over the figure, so that a ratio below 1 is slower everywhere.
        if "(s" in name:
            ratios = floor_value / value, floor_value / bench_value
        else:
            ratios = value / floor_value, bench_value / floor_value
        print("| %s | %.3g | %s | %.3g | %s | %.3g | %.3f | %.3f |" %
              ((name, value, bench_name, bench_value, floor_name, floor_value) + ratios))
    sys.stdout.flush()


if __name__ == "__main__":
    main()
