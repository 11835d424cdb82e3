"""The load figures by hand, larger than the CTest run of test_load.py, each beside the benchmark
floor it is compared with:

    cd test/functional && PYTHONPATH=. PELMORA_SOLVER=$PWD/../../build/test/functional/pelmora-solver \\
        python3 figures.py --bindir ../../build/src/app --bench ../../build/bench/pelmora-bench

Figures (real nodes on 127.0.0.1) and what bench/ measures beside them:
- three-node download, blocks per second: download_bench's download from one peer, and its
  floor, the same node importing the same blocks from a file;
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
import json
import os
import re
import statistics
import subprocess
import struct
import sys
import tempfile
import time

import test_load
from chainbuild import Block, Key, coinbase, sha256d, solve, solver_path
from harness import NodeSet
from nodechain import (KEY_PREFIX, SECRET_PREFIX, TARGET_SPACING, WORK_LIMIT_BITS,
                       work_reward)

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


def download_figure(bindir, path, count):
    """Blocks per second of two fresh nodes in a line taking a cached chain of `count` blocks."""
    blocks = cached_chain(bindir, path, count)
    nodeset = NodeSet(bindir, count=1)
    with nodeset as nodes:
        a = nodes[0]
        a.start()
        for line in blocks:
            assert a.rpc("submitblock", line) is None
        assert a.rpc("getblockcount") == count
        rate = test_load.download_through_line(nodeset, a)
        assert a.stop() == 0
    return rate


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
    parser.add_argument("--payments", type=int, default=2000, help="payments sent")
    parser.add_argument("--rpc-seconds", type=int, default=30, help="seconds of RPC load")
    parser.add_argument("--starts", type=int, default=5, help="starts timed (median)")
    args = parser.parse_args()
    if args.build_chain_only:
        cached_chain(args.bindir, args.chain, args.blocks)
        return

    load_before = os.getloadavg()
    download = download_figure(args.bindir, args.chain, args.blocks)
    got = test_load.load(args.bindir, payment_count=args.payments, rpc_seconds=args.rpc_seconds)
    starts = [got["done_loading_s"]]
    for _ in range(args.starts - 1):
        starts.append(test_load.load_start(args.bindir))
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
