"""Start-up and shutdown of pelmorad as a process: the log on an empty data directory, the files
it creates, the refused second instance, the refused start without an RPC password, the two ways
to stop it, a stop asked for as soon as RPC answers, the refused test network, and the empty
public key options."""
import hashlib
import http.client
import os
import signal
import subprocess
import sys
import time

from harness import NodeSet, RpcError, parse_args, wait_until

INIT_MESSAGES = [
    "init message: Verifying database integrity...",
    "init message: Loading block index...",
    "init message: Loading wallet...",
    "init message: Loading addresses...",
    "init message: Done loading",
]
BANNER_PREFIXES = ["Pelmora version v", "Using OpenSSL version ", "Default data directory ",
                   ]


def lines_in_order(log, wanted):
    """The position of each wanted text in the log; fails when one is missing or out of order."""
    at = -1
    for text in wanted:
        found = log.find(text, at + 1)
        assert found > at, "%r missing or out of order in the log" % text
        at = found


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def wallet_verifies_clean(node):
    """db5.3_verify's verdict on the stopped node's wallet.dat."""
    done = subprocess.run(["db5.3_verify", "-q", "wallet.dat"], cwd=node.datadir,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, "wallet.dat does not verify: %s%s" % (done.stdout, done.stderr)


def read_output(node):
    with open(os.path.join(node.datadir, "stdout.txt"), encoding="utf-8", errors="replace") as f:
        return f.read()


def fresh_start_and_rpc_stop(nodes):
    node = nodes[0]
    node.start()
    wait_until(lambda: "init message: Done loading" in node.debug_log, what="Done loading")
    log = node.debug_log
    assert "\n" * 20 in log, "the banner starts with twenty line ends"
    lines_in_order(log, BANNER_PREFIXES + ["Used data directory " + node.datadir] + INIT_MESSAGES)
    assert "Startup time:" not in log, "time stamps are on by default: no start-up time line"
    for name in (".lock", "backups", "database", "wallet.dat"):
        assert os.path.exists(os.path.join(node.datadir, name)), name + " missing"
    # A new wallet: the pool without the default key, which is the one address book entry;
    # reading the oldest pool key tops the pool up to its 1,001 entries.
    lines_in_order(log, ["Performing wallet upgrade to 60000", " wallet      ",
                         "setKeyPool.size() = 1000\n", "mapWallet.size() = 0\n",
                         "mapAddressBook.size() = 1\n"])
    assert "Creating backup of" not in log, "nothing to back up on a first start"
    info = node.rpc("getinfo")
    assert info["walletversion"] == 60000 and info["keypoolsize"] == 1001, info
    mode = os.stat(os.path.join(node.datadir, "debug.log")).st_mode & 0o777
    assert mode == 0o600, "debug.log is mode %o, not the owner's alone" % mode
    status, out = node.cli("help")
    assert status == 0 and "stop" in out, out
    assert node.rpc("stop") == "Pelmora server stopping"
    assert node.wait() == 0
    assert node.debug_log.rstrip().endswith("Shutdown : done"), node.debug_log[-500:]
    wallet_verifies_clean(node)
    assert len(address_book(node)) == 1

    # The second start loads the same wallet, backs it up first and finds nothing to rescan.
    first_key = info["keypoololdest"]
    mark = len(node.debug_log)
    node.start()
    wait_until(lambda: "init message: Done loading" in node.debug_log[mark:], what="Done loading")
    log = node.debug_log[mark:]
    assert "Creating backup of %s/wallet.dat -> %s/backups/wallet.dat." % (
        node.datadir, node.datadir) in log, log
    assert "Performing wallet upgrade" not in log and "Rescanning" not in log, log
    lines_in_order(log, ["setKeyPool.size() = 1001\n", "mapAddressBook.size() = 1\n"])
    assert node.rpc("getinfo")["keypoololdest"] == first_key
    assert node.stop() == 0
    wallet_verifies_clean(node)


def stop_at_first_answer(nodes):
    """A stop asked for as soon as the RPC server answers ends a start that succeeded: exit 0.
    Unconfirmed wallet transactions, taken back into the pool after the RPC server starts,
    hold the start open meanwhile."""
    from chainbuild import Key
    from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain
    node = nodes[0]
    node.start()
    key = Key(0x5709A7F1, KEY_PREFIX, SECRET_PREFIX)
    chain = NodeChain(node, key, budget=30)
    chain.extend(node, 14)
    assert node.rpc("importprivkey", key.wif, "miner") is None
    wait_until(lambda: node.rpc("getbalance") > 0, what="the imported coinbases")
    for _ in range(40):
        node.rpc("sendtoaddress", node.rpc("getnewaddress"), 1)
    assert node.stop() == 0
    for attempt in range(3):
        node.start(wait=False)
        answer = None
        deadline = time.monotonic() + 60
        while answer is None:
            assert time.monotonic() < deadline and node.process.poll() is None, attempt
            try:
                answer = node.rpc("stop", timeout=10)
            except (OSError, RpcError, http.client.HTTPException):
                time.sleep(0.002)
        assert answer == "Pelmora server stopping", answer
        assert node.wait() == 0, attempt
        assert node.debug_log.rstrip().endswith("Shutdown : done"), node.debug_log[-500:]


def address_book(node):
    """The address texts of the "name" records of the stopped node's wallet.dat, read with
    db5.3_dump: a record key is the length-prefixed "name" and the length-prefixed address."""
    done = subprocess.run(["db5.3_dump", "-s", "main", "wallet.dat"], cwd=node.datadir,
                          capture_output=True, text=True, timeout=60, check=True)
    lines = done.stdout.split("HEADER=END\n", 1)[1].split("DATA=END", 1)[0].split()
    prefix = b"\x04name"
    names = []
    for key in lines[0::2]:
        raw = bytes.fromhex(key)
        if raw.startswith(prefix):
            size = raw[len(prefix)]
            names.append(raw[len(prefix) + 1:len(prefix) + 1 + size].decode())
    return names


def second_instance_refused(nodes):
    first, _ = nodes
    first.start()
    wait_until(lambda: "init message: Done loading" in first.debug_log, what="Done loading")
    # Files a refused second instance must neither rewrite nor delete.
    # (The first writes its own peer and ban lists only when it stops.)
    watched = ["Ruriveze.pid", "mncache.dat", "peers.dat", "banlist.dat"]
    for name in watched:
        with open(os.path.join(first.datadir, name), "wb") as f:
            f.write(b"the first instance's " + name.encode())
    watched += [".lock", "Pelmora.conf"]
    before = {name: digest(os.path.join(first.datadir, name)) for name in watched}

    second = subprocess.run([os.path.join(first.bindir, "pelmorad"), "-datadir=" + first.datadir],
                            capture_output=True, text=True, timeout=60)
    assert second.returncode != 0, "the second instance must fail"
    expected = ("Error: Cannot obtain a lock on data directory %s. Pelmora is probably already "
                "running." % first.datadir)
    assert expected in second.stderr, second.stderr
    after = {name: digest(os.path.join(first.datadir, name)) for name in watched}
    assert after == before, "the second instance touched %s" % [
        n for n in watched if before[n] != after[n]]
    # Nor does it write into the first's log (the first goes on writing there itself).
    log = first.debug_log
    assert "Cannot obtain a lock" not in log and "Shutdown : In progress" not in log, log[-2000:]
    assert log.count("Pelmora version v") == 1, "a second banner in the first's log"
    # The first instance still serves and stops cleanly.
    assert "help [command]" in first.rpc("help").split("\n")
    first.process.send_signal(signal.SIGTERM)
    assert first.wait() == 0
    assert first.debug_log.rstrip().endswith("Shutdown : done")


def no_rpc_password_refused(nodes):
    node = nodes[0]
    node.write_config()
    path = os.path.join(node.datadir, "Pelmora.conf")
    with open(path) as f:
        kept = [line for line in f if not line.startswith("rpcpassword=")]
    with open(path, "w") as f:
        f.writelines(kept)
    node.start(wait=False)
    status = node.wait(60)
    assert status != 0, "a start without rpcpassword must fail"
    output = read_output(node)
    assert ('Error: To use the "-server" option, you must set a rpcpassword in the '
            'configuration file:\n' + os.path.join(node.datadir, "Pelmora.conf")) in output, output
    assert "rpcpassword=" in output, output
    assert node.debug_log.rstrip().endswith("Shutdown : done"), node.debug_log[-500:]


def sigterm_stops(nodes):
    node = nodes[0]
    conf = os.path.join(node.datadir, "Pelmora.conf")
    os.chmod(conf, 0o640)
    node.start(["-logtimestamps=0"])
    wait_until(lambda: "init message: Done loading" in node.debug_log, what="Done loading")
    assert "Startup time: " in node.debug_log, "with time stamps off the banner shows the time"
    warning = ("Warning: Warning: the configuration file %s can be read by other users; it holds "
               "the RPC password." % conf)
    assert warning in node.debug_log and warning in read_output(node), read_output(node)
    os.kill(node.process.pid, signal.SIGTERM)
    assert node.wait() == 0
    assert node.debug_log.rstrip().endswith("Shutdown : done")
    wallet_verifies_clean(node)


def wallet_disabled(nodes):
    node = nodes[0]
    node.start(["-disablewallet"])
    wait_until(lambda: "init message: Done loading" in node.debug_log, what="Done loading")
    log = node.debug_log
    assert "Wallet disabled!\n" in log and "init message: Loading wallet..." not in log, log
    lines_in_order(log, ["setKeyPool.size() = 0\n", "mapWallet.size() = 0\n",
                         "mapAddressBook.size() = 0\n"])
    assert not os.path.exists(os.path.join(node.datadir, "wallet.dat"))
    assert "walletversion" not in node.rpc("getinfo")
    assert node.stop() == 0
    assert node.debug_log.rstrip().endswith("Shutdown : done")


def empty_public_keys_start(nodes):
    """An empty -sporkpubkey and -masternodepaymentspubkey are read alike: the key nothing
    verifies against, and start-up goes on."""
    node = nodes[0]
    node.start(["-sporkpubkey=", "-masternodepaymentspubkey="])
    wait_until(lambda: "init message: Done loading" in node.debug_log, what="Done loading")
    assert "Invalid -" not in node.debug_log, node.debug_log[-2000:]
    assert node.stop() == 0
    assert node.debug_log.rstrip().endswith("Shutdown : done")


def testnet_refused(nodes):
    node = nodes[0]
    node.start(["-testnet"], wait=False)
    status = node.wait(60)
    assert status != 0
    message = "TESTNET IS BROKEN! PLEASE REFRAIN FROM USE!\n"
    assert message in read_output(node), read_output(node)
    logs = [os.path.join(node.datadir, "debug.log"),
            os.path.join(node.datadir, "testnet", "debug.log")]
    assert any(os.path.exists(p) and message in open(p).read() for p in logs), "not logged"


def daemon_pids(datadir):
    """Ids of the processes whose command line names this data directory (the daemon's child)."""
    pids = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    argv = f.read().split(b"\0")
            except OSError:
                continue
            if ("-datadir=" + datadir).encode() in argv:
                pids.append(int(entry))
    return pids


def lock_is_free(datadir):
    return subprocess.run(["flock", "-n", os.path.join(datadir, ".lock"), "true"]).returncode == 0


def daemon_runs_in_background(nodes):
    node = nodes[0]
    try:
        launcher = subprocess.run([os.path.join(node.bindir, "pelmorad"),
                                   "-datadir=" + node.datadir, "-daemon"],
                                  capture_output=True, timeout=60)
        assert launcher.returncode == 0
        wait_until(lambda: "init message: Done loading" in node.debug_log, what="Done loading")
        assert not lock_is_free(node.datadir), "the background process holds the lock"
        assert node.rpc("stop") == "Pelmora server stopping"
        wait_until(lambda: lock_is_free(node.datadir), what="the background node to end")
        wait_until(lambda: not daemon_pids(node.datadir), what="the background node to exit")
        assert node.debug_log.rstrip().endswith("Shutdown : done")
    finally:
        for pid in daemon_pids(node.datadir):
            os.kill(pid, signal.SIGKILL)


def main():
    args = parse_args()
    cases = [(fresh_start_and_rpc_stop, 1), (second_instance_refused, 2),
             (no_rpc_password_refused, 1), (sigterm_stops, 1), (wallet_disabled, 1),
             (testnet_refused, 1), (stop_at_first_answer, 1),
             (daemon_runs_in_background, 1), (empty_public_keys_start, 1)]
    for case, count in cases:
        sys.stdout.write("%s ... " % case.__name__)
        sys.stdout.flush()
        with NodeSet(args.bindir, count=count, keep=args.keep) as nodes:
            case(nodes)
        sys.stdout.write("ok\n")


if __name__ == "__main__":
    main()
