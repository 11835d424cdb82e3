"""Masternode networks on loopback for whole-node tests: a controller wallet W, hot/cold
masternode processes it starts from its masternode.conf, an optional local masternode L holding its
own collateral, observers, and the chain that pays them, all on 127.0.0.1.

    node_set = NodeSet(bindir, count=0, keep=args.keep)
    with node_set:
        net = MasternodeNet(node_set, hot=3, local=True)
        net.start_w()
        a = net.start_observer([net.w])        # an observer, to hear L's announcement
        net.build_chain(extra_outputs=[(net.w.rpc("getnewaddress"), 500)])
        net.start_masternodes(local_peers=[a]) # W restarted with masternode.conf, L and M1..M3 up
        net.start_local()                      # L's own start (status 1)
        net.start_many()                       # or net.start_alias("mn1")
        net.wait_enabled([net.w, a])           # every collateral "ENABLED" on W and A
        ...
        net.stop_all()                         # clean stops; NodeSet kills the rest by id

The chain comes from nodechain.py on the main network. Its first blocks claim the full work reward
(820,000 coins) and may be dated days back (`days_back`, for coins old enough to stake); one
transaction, back-dated like them, pays every collateral (50,000 coins each) and the caller's
extra outputs, and its fifteenth confirmation lies in the past, as an announcement needs. The last
blocks are dated near now, so every tip is under an hour old and the nodes count as synced. Nodes
started here do not stake unless asked to.

Loopback services are stored but not relayed, so every node that must know a masternode connects
to whoever announces it: each masternode connects to W, and L to W and its `local_peers`.
"""
import json
import math
import os
import struct
import subprocess
import time

from chainbuild import COIN, Block, Key, Reader, coinbase, hash_hex, solve, solver_path
from harness import wait_until
from nodechain import (KEY_PREFIX, SECRET_PREFIX, TARGET_SPACING, WORK_LIMIT_BITS, NodeChain,
                       RawTx, submit, work_reward)
from peerwire import ScriptedPeer, inv_payload

COLLATERAL = 50000
FULL_WORK_REWARD = 820000
# Coinbases spend after 10 confirmations this early; an announcement needs 15 for its collateral.
MATURITY_BLOCKS = 10
COLLATERAL_CONFIRMATIONS = 15
# Blocks dated near now that end the chain; the tip is then about a minute old.
RECENT_BLOCKS = 2
FUNDING_FEE = 0.1
# A Swiftlock request spends one input of this many coins, less the fee.
LOCK_INPUT = 500
LOCK_FEE = 0.1
MSG_TXLOCK_VOTE = 5
# The independent writer of the masternode messages (the unit tests' reference).
REFERENCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "masternode",
                         "mnwire_reference.py")
# A spork and payments key for tests; its secret lives only here.
SPORK_KEY = Key(0x5B0C4E11D2, KEY_PREFIX, SECRET_PREFIX)


def reference(**fields):
    """A message built and signed by the independent writer: its fields as it gives them."""
    done = subprocess.run(["/usr/bin/python3", REFERENCE, json.dumps(fields)],
                          capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def key_options():
    """SPORK_KEY as the spork and the payments public key of a node."""
    return ["-sporkpubkey=" + SPORK_KEY.pubkey.hex(),
            "-masternodepaymentspubkey=" + SPORK_KEY.pubkey.hex()]


def past_block(chain, txs=(), value=None):
    """The next block of `chain`, one spacing after the last (in the past), holding txs; claims
    `value` coins (default: the work reward nodechain.py claims)."""
    height = chain.height + 1
    chain.time += TARGET_SPACING
    reward = work_reward(height) if value is None else value * COIN
    block = Block(chain.tip, WORK_LIMIT_BITS, chain.time,
                  [coinbase(height, chain.time, chain.key.p2pkh(), reward)] + list(txs))
    solve(block, solver_path())
    chain.blocks.append(block)
    return block


def old_coinbases(node, chain, count, pay_script, days_back):
    """`count` blocks dated from `days_back` days ago, each coinbase paying `pay_script`, given to
    the node: coins old enough to stake."""
    chain.time = int(time.time()) - days_back * 86400
    return chain.extend(node, count, pay_script=pay_script)


def pay_in_past(node, chain, outputs, coins):
    """One transaction spending `coins` (listunspent entries of `node`, which holds their key),
    dated at the chain's time and confirmed in the next past block, paying `outputs` (a list of
    (address, coins) with distinct addresses) and the change to the chain's key.
    Gives (txid, {address: output index})."""
    total_in = sum(int(round(u["amount"] * COIN)) for u in coins)
    paid = sum(int(round(amount * COIN)) for _, amount in outputs)
    change = total_in - paid - int(round(FUNDING_FEE * COIN))
    assert change >= 0, (total_in, paid)
    wanted = dict(outputs)
    assert len(wanted) == len(outputs), "an address twice"
    payments = dict(wanted)
    if change > 0:
        assert chain.key.address not in payments
        payments[chain.key.address] = change / COIN
    inputs = [{"txid": u["txid"], "vout": u["vout"]} for u in coins]
    raw = bytearray(bytes.fromhex(node.rpc("createrawtransaction", inputs, payments)))
    # The creation time follows the version: back-dated so that a past block may hold it.
    raw[4:8] = (chain.time + 1).to_bytes(4, "little")
    signed = node.rpc("signrawtransaction", raw.hex())
    assert signed["complete"], signed
    submit(node, past_block(chain, [RawTx(bytes.fromhex(signed["hex"]))]))
    txid = node.rpc("decoderawtransaction", signed["hex"])["txid"]
    index = {}
    for out in node.rpc("getrawtransaction", txid, 1)["vout"]:
        for address in out["scriptPubKey"].get("addresses", []):
            if address in wanted and int(round(out["value"] * COIN)) == \
                    int(round(wanted[address] * COIN)):
                index[address] = out["n"]
    assert len(index) == len(wanted), (index, wanted)
    return txid, index


def collaterals(node, chain, addresses):
    """50,000 coins to each address from the node's 10,000-coin coinbases, in one back-dated
    transaction confirmed in the next past block: (txid, {address: output index})."""
    coins = [u for u in node.rpc("listunspent") if int(round(u["amount"] * COIN)) == 10000 * COIN]
    need = len(addresses) * 5 + 1
    assert len(coins) >= need, len(coins)
    return pay_in_past(node, chain, [(address, COLLATERAL) for address in addresses],
                       coins[:need])


def write_masternode_conf(node, lines, line_end="\n"):
    """The node's masternode.conf (mode 0600, as it holds masternode keys)."""
    path = os.path.join(node.datadir, "masternode.conf")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write("".join(line + line_end for line in lines).encode())
    return path


def masternode_options(node, key, extra=()):
    """A "-masternode" command line with the key (a chainbuild Key) on it; the node warns of
    that."""
    return ["-masternode", "-masternodeaddr=127.0.0.1:%d" % node.port,
            "-masternodeprivkey=" + key.wif] + list(extra)


def write_hot_config(node, key, extra=()):
    """The configuration of a masternode process: the key in the file, not on the command line,
    and no bind line, since it binds its own port through `hot_options`."""
    node.write_config(["masternode=1", "masternodeprivkey=" + key] + list(extra))
    path = os.path.join(node.datadir, "Pelmora.conf")
    with open(path) as f:
        lines = [line for line in f.read().splitlines() if not line.startswith("bind=")]
    fd = os.open(path, os.O_WRONLY | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("\n".join(lines) + "\n")


def hot_options(node):
    return ["-masternode", "-listen=1", "-bind=127.0.0.1:%d" % node.port,
            "-masternodeaddr=127.0.0.1:%d" % node.port]


def outpoint_key(txid, n):
    """A collateral as "masternodelist" names it."""
    return "%s-%d" % (txid, n)


def listed(node, txid, n):
    return outpoint_key(txid, n) in node.rpc("masternodelist", "status")


def enabled_keys(node):
    return {k for k, v in node.rpc("masternodelist", "status").items() if v == "ENABLED"}


def sync(nodes, chain, timeout=90):
    """Every node has the chain's tip."""
    for node in nodes:
        wait_until(lambda: node.rpc("getbestblockhash") == chain.tip_hex, timeout=timeout,
                   what="node %d to reach the tip" % node.index)


def processed(node):
    """A ping's pong from the node: every message sent before it was handled."""
    peer = ScriptedPeer(node.port)
    try:
        peer.handshake(nonce=0x33333333 + node.index)
        peer.send("ping", (777).to_bytes(8, "little"))
        while True:
            command, payload = peer.receive()
            if command == "pong":
                return
            if command == "ping":
                peer.send("pong", payload)
    finally:
        peer.close()


def resident_kib(node):
    """The process's resident memory in KiB (VmRSS), 0 when it is not running."""
    if node.process is None or node.process.poll() is not None:
        return 0
    with open("/proc/%d/status" % node.process.pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def read_vote(payload):
    """A "txlvote" payload's fields, read here from its layout."""
    r = Reader(payload)
    txhash = hash_hex(r.take(32))
    prevhash = hash_hex(r.take(32))
    n = struct.unpack("<I", r.take(4))[0]
    script = r.take(r.compact())
    sequence = struct.unpack("<I", r.take(4))[0]
    sig = r.take(r.compact())
    height = struct.unpack("<i", r.take(4))[0]
    assert r.pos == len(payload), payload.hex()
    return {"txhash": txhash, "vin": [prevhash, n, script.hex(), sequence], "sig": sig,
            "height": height}


def read_inv(payload):
    r = Reader(payload)
    return [(struct.unpack("<i", r.take(4))[0], r.take(32)) for _ in range(r.compact())]


def collect_votes(peer, count, timeout=120):
    """The first `count` "txlvote" payloads the node announces to this peer, by identifier."""
    votes = {}
    deadline = time.monotonic() + timeout
    peer.sock.settimeout(5)
    while len(votes) < count:
        assert time.monotonic() < deadline, "only %d votes announced" % len(votes)
        try:
            command, payload = peer.receive()
        except OSError:
            continue
        if command == "ping":
            peer.send("pong", payload)
        elif command == "inv":
            wanted = [(t, h) for t, h in read_inv(payload) if t == MSG_TXLOCK_VOTE]
            if wanted:
                peer.send("getdata", inv_payload(wanted))
        elif command == "txlvote":
            vote = read_vote(payload)
            votes[vote["vin"][0], vote["vin"][1]] = (payload, vote)
    return votes


def lock_transaction(w, address):
    """The request: W's 500-coin output to a new address of W, less the fee; its bytes."""
    coin = next(u for u in w.rpc("listunspent") if u["address"] == address)
    assert coin["confirmations"] >= 10, coin
    raw = w.rpc("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                {w.rpc("getnewaddress"): LOCK_INPUT - LOCK_FEE})
    signed = w.rpc("signrawtransaction", raw)
    assert signed["complete"], signed
    return coin, bytes.fromhex(signed["hex"])


def conflicting_spend(w, coin):
    raw = w.rpc("createrawtransaction", [{"txid": coin["txid"], "vout": coin["vout"]}],
                {w.rpc("getnewaddress"): LOCK_INPUT - 2 * LOCK_FEE})
    signed = w.rpc("signrawtransaction", raw)
    assert signed["complete"], signed
    return bytes.fromhex(signed["hex"])


class Masternode:
    """One hot/cold masternode: its process, alias, key and collateral."""

    def __init__(self, node, alias):
        self.node = node
        self.alias = alias
        self.key = None
        self.txid = None
        self.n = None
        self.address = None

    @property
    def outpoint(self):
        return outpoint_key(self.txid, self.n)

    def conf_line(self):
        return "%s 127.0.0.1:%d %s %s %d" % (self.alias, self.node.port, self.key, self.txid,
                                            self.n)


class MasternodeNet:
    """W (node_set's next node), `hot` masternode processes mn1..mnN started from W's
    masternode.conf, and with `local` a masternode L holding its own collateral. `common_args`
    go to every node started here (spork and payment keys, say); `w_args` to W alone. Nodes
    started here do not stake unless `staking`: the chain's first coins are old enough for a
    kernel, and a staked collateral or a block while votes gather would upset a scenario."""

    def __init__(self, node_set, hot=3, local=False, days_back=0, common_args=(), w_args=(),
                 staking=False):
        self.node_set = node_set
        self.days_back = days_back
        self.common_args = ([] if staking else ["-staking=0"]) + list(common_args)
        self.w_args = list(w_args)
        self.w = node_set.add()
        self.masternodes = [Masternode(node_set.add(), "mn%d" % (i + 1)) for i in range(hot)]
        self.local = node_set.add() if local else None
        self.local_key = None
        self.local_outpoint = None
        self.chain = None
        self.observers = []

    # ---- the chain ----

    def start_w(self, extra=()):
        """W alone, listening (build_chain starts it when the caller has not)."""
        self.w.start(["-listen=1"] + self.common_args + self.w_args + list(extra))

    def build_chain(self, extra_outputs=(), budget=60):
        """Starts W, builds the chain and pays the collaterals and `extra_outputs` ((address,
        coins) pairs; the addresses may be any node's) in one confirmed transaction. W holds
        the hot collaterals and the change; L, started here to give its address, its own."""
        if self.w.process is None or self.w.process.poll() is not None:
            self.start_w()
        if self.local is not None:
            # A plain node for now, to give its address: as a masternode it would announce
            # itself before the others listen (start_masternodes starts it so).
            self.local.start(self.common_args + ["-connect=127.0.0.1:%d" % self.w.port])
        self.chain = chain = NodeChain(self.w, budget=budget)
        if self.days_back:
            chain.time = int(time.time()) - self.days_back * 86400
        assert self.w.rpc("importprivkey", chain.key.wif, "miner") is None

        outputs = [(self.w.rpc("getnewaddress", m.alias), COLLATERAL) for m in self.masternodes]
        local_address = None
        if self.local is not None:
            local_address = self.local.rpc("getnewaddress")
            outputs.append((local_address, COLLATERAL))
        outputs.extend(extra_outputs)
        need = sum(amount for _, amount in outputs) + FUNDING_FEE
        big = max(1, math.ceil(need / FULL_WORK_REWARD))
        for _ in range(big):
            submit(self.w, past_block(chain, value=FULL_WORK_REWARD))
        for _ in range(MATURITY_BLOCKS):
            submit(self.w, past_block(chain))
        wait_until(lambda: len(self.big_coins()) >= big, what="the full-reward coinbases")
        txid, index = pay_in_past(self.w, chain, outputs, self.big_coins()[:big])
        for (address, _), m in zip(outputs, self.masternodes):
            m.address, m.txid, m.n = address, txid, index[address]
        if local_address is not None:
            self.local_outpoint = (txid, index[local_address])
        self.funding = (txid, index)
        for _ in range(COLLATERAL_CONFIRMATIONS):
            submit(self.w, past_block(chain))
        # The rest near now: the tip is recent, so every node counts as synced.
        chain.time = max(chain.time, int(time.time()) - (RECENT_BLOCKS + 1) * TARGET_SPACING)
        chain.extend(self.w, RECENT_BLOCKS)
        return txid, index

    def big_coins(self):
        return [u for u in self.w.rpc("listunspent")
                if int(round(u["amount"] * COIN)) == FULL_WORK_REWARD * COIN]

    # ---- the processes ----

    def write_conf(self):
        for m in self.masternodes:
            if m.key is None:
                m.key = self.w.rpc("masternode", "genkey")
        return write_masternode_conf(self.w, [m.conf_line() for m in self.masternodes])

    def restart_w(self, extra=()):
        """W stopped cleanly and started again (it reads masternode.conf at start)."""
        assert self.w.stop() == 0
        self.start_w(extra)

    def start_hot(self, masternodes=None, extra=()):
        """The masternode processes (all by default), each connected to W, on the chain's tip;
        started together, then waited for."""
        started = []
        for m in self.masternodes if masternodes is None else masternodes:
            write_hot_config(m.node, m.key)
            m.node.start(self.common_args + hot_options(m.node) + list(extra) +
                         ["-connect=127.0.0.1:%d" % self.w.port], wait=False)
            started.append(m.node)
        for node in started:
            node.wait_for_rpc(120)
        sync(started, self.chain)
        return started

    def start_observer(self, connect, extra=()):
        """Another node of node_set, connected to the given nodes only (they need not run yet),
        on the chain's tip when there is a chain."""
        node = self.node_set.add()
        node.start(self.common_args + list(extra) +
                   ["-connect=127.0.0.1:%d" % peer.port for peer in connect])
        self.observers.append(node)
        if self.chain is not None:
            sync([node], self.chain)
        return node

    def start_masternodes(self, masternodes=None, local_peers=(), w_extra=()):
        """masternode.conf written, W restarted with it, then L restarted as a masternode
        connected to W and `local_peers` (it announces itself once synced, so whoever must know
        it should be among them), and the masternode processes (all by default) started and
        synced."""
        self.write_conf()
        self.restart_w(w_extra)
        if self.local is not None:
            if self.local_running():
                assert self.local.stop() == 0
            self.local_key = self.local_key or self.w.rpc("masternode", "genkey")
            write_hot_config(self.local, self.local_key)
            self.local.start(self.common_args + hot_options(self.local) +
                             ["-connect=127.0.0.1:%d" % peer.port
                              for peer in [self.w] + list(local_peers)])
            sync([self.local], self.chain)
        self.start_hot(masternodes)
        wait_until(lambda: self.w.rpc("getconnectioncount") >= self.expected_peers(),
                   timeout=90, what="W to have every masternode")

    def expected_peers(self):
        return len([m for m in self.masternodes if m.node.process is not None and
                    m.node.process.poll() is None]) + (1 if self.local_running() else 0)

    def local_running(self):
        return self.local is not None and self.local.process is not None and \
            self.local.process.poll() is None

    def all_nodes(self):
        """W, the masternode processes, L and the observers."""
        return [self.w] + [m.node for m in self.masternodes] + \
            ([self.local] if self.local is not None else []) + self.observers

    # ---- starting masternodes ----

    def remote_started(self, m):
        return m.node.rpc("masternode", "status")["status"] == 9

    def start_alias(self, alias, timeout=90):
        """start-alias for one masternode until its process says it was started remotely (it
        drops an announcement that comes while its chain lock is busy); W's last answer."""
        m = next(x for x in self.masternodes if x.alias == alias)
        answers = []

        def started():
            answers.append(self.w.rpc("masternode", "start-alias", alias))
            return self.remote_started(m)
        wait_until(started, timeout=timeout, interval=2, what="%s started remotely" % alias)
        return answers[-1]

    def start_many(self, timeout=120):
        """start-many, then wait_remote_started; W's answer to start-many."""
        first = self.w.rpc("masternode", "start-many")
        self.wait_remote_started(timeout)
        return first

    def wait_remote_started(self, timeout=120):
        """Until every masternode process says it was started remotely; start-alias again for
        those that do not yet (one drops an announcement while its chain lock is busy)."""
        waiting = list(self.masternodes)

        def all_started():
            waiting[:] = [m for m in waiting if not self.remote_started(m)]
            for m in waiting:
                self.w.rpc("masternode", "start-alias", m.alias)
            return not waiting
        wait_until(all_started, timeout=timeout, interval=2,
                   what="every masternode started remotely")

    def start_local(self, timeout=150):
        """L's own start (status 1)."""
        def started():
            reply = self.local.rpc("masternode", "start")
            return reply == "successfully started masternode" and \
                self.local.rpc("masternode", "status")["status"] == 1
        wait_until(started, timeout=timeout, interval=2, what="L to start")

    def collaterals(self):
        """Every collateral of this net as "masternodelist" names it."""
        keys = [m.outpoint for m in self.masternodes]
        if self.local_outpoint is not None:
            keys.append(outpoint_key(*self.local_outpoint))
        return keys

    def wait_enabled(self, nodes, keys=None, timeout=120):
        """Each node lists every given collateral (default: all of this net) as "ENABLED"."""
        wanted = set(self.collaterals() if keys is None else keys)
        for node in nodes:
            wait_until(lambda: wanted <= enabled_keys(node), timeout=timeout, interval=0.5,
                       what="node %d to list %d masternodes ENABLED" % (node.index, len(wanted)))

    def stop_all(self):
        """Clean stops of everything still running here; each must exit with 0."""
        for node in self.all_nodes():
            if node.process is not None and node.process.poll() is None:
                assert node.stop() == 0, node.index
