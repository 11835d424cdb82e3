"""A hostile peer beside an honest one: node A holds a chain, node B is connected to A, and raw
connections to A send malformed, oversized and out-of-order messages and random bytes. Each kind
of attack, on a connection of its own, ends as the node's rules say: the message is dropped with
its log line and the peer kept, the peer is charged points (getpeerinfo "banscore"), or the peer is
disconnected; a peer on this host that passes the ban threshold is disconnected but never written
to the ban list. Then several connections send seeded random traffic for a few seconds at once.
Meanwhile A is given new blocks and B keeps taking them, A keeps answering RPC, its warnings stay
as they were, and its log holds no exception report but those of the stream failures that the
message loop catches.
"""
import os
import random
import re
import struct
import threading
import time

from chainbuild import Block, Tx, coinbase, compact_size, sha256d
from harness import NodeSet, parse_args, wait_until
from nodechain import WORK_LIMIT_BITS, NodeChain, work_reward
from peerwire import (HEADER_SIZE, MAGIC, MAX_PAYLOAD, ScriptedPeer, checksum, frame, header,
                      inv_payload, net_address, version_payload)

# A's connection limit; 12 of it are kept for outbound peers.
MAX_CONNECTIONS = 40
INBOUND_LIMIT = MAX_CONNECTIONS - 12
# Seconds the concurrent random traffic lasts, and the connections that send it.
RANDOM_PHASE_SECONDS = 6
RANDOM_CONNECTIONS = 4
SENTINEL_NONCE = 0x0DDBA11C0FFEE


def hashes(rng, count):
    return [rng.randbytes(32) for _ in range(count)]


def addr_payload(count, now):
    """`count` distinct routable addresses of the documentation range 198.51.100.0/24 on
    different ports."""
    return compact_size(count) + b"".join(
        net_address((198, 51, 100, 1 + i % 250), 1024 + i, with_time=now) for i in range(count))


def framing_drops(data):
    """Whether the node's framing, reading `data` as header after header, meets a header that
    announces more than the largest payload (the reason it disconnects a byte stream)."""
    at = 0
    while len(data) - at >= HEADER_SIZE:
        size = struct.unpack("<I", data[at + 16:at + 20])[0]
        if size > MAX_PAYLOAD:
            return True
        at += HEADER_SIZE + size
    return False


def random_stream(seed, size):
    data = random.Random(seed).randbytes(size)
    assert framing_drops(data), "seed %d gives a stream the node would not drop" % seed
    return data


def unsolved_block(chain):
    """A block on A's tip whose nonce was never searched: it fails its proof of work."""
    height = chain.height + 1
    block = Block(chain.tip, WORK_LIMIT_BITS, chain.time + 1,
                  [coinbase(height, chain.time + 1, chain.key.p2pkh(), work_reward(height))])
    block.nonce = 7
    for _ in range(16):
        if int.from_bytes(block.hash(), "little") >> 232:
            return block.serialize()
        block.nonce += 1
    raise AssertionError("no unsolved nonce found")


class Row:
    """One attack: whether it follows a completed handshake, the bytes sent, and the outcome:
    "kept" (the connection answers afterwards), "dropped" (the node closes it), "banned" (the
    threshold is passed; a local peer is disconnected without a ban-list entry) or "left" (the
    peer goes away in the middle of a message and the node lets it go); the points the peer is
    charged and a line A logs for it."""

    def __init__(self, name, handshake, data, outcome, points=0, logged=None):
        self.name, self.handshake, self.data = name, handshake, data
        self.outcome, self.points, self.logged = outcome, points, logged


def attack_rows(chain):
    rng = random.Random(2812)
    now = int(time.time())
    ping = frame("ping", struct.pack("<Q", 1))
    ending = "caught, normally caused by a message being shorter than its stated length"
    many_inv = inv_payload([(1, h) for h in hashes(rng, 50001)])
    return [
        # Out of order.
        Row("ping before version", False, ping, "kept", 1, "ProcessMessage(ping, 8 bytes) FAILED"),
        Row("verack before version", False, frame("verack"), "kept", 1,
            "ProcessMessage(verack, 0 bytes) FAILED"),
        Row("a second version", True, frame("version", version_payload(b"/again:1/")), "kept", 1,
            "ProcessMessage(version, "),
        Row("verack twice", True, frame("verack") + frame("verack"), "kept", 0),
        Row("an obsolete version", False,
            frame("version", version_payload(b"/old:1/", version=95049)), "dropped", 0,
            "using obsolete version 95049; disconnecting"),
        # Broken framing.
        Row("a bad checksum", True, header("ping", 8, b"\xde\xad\xbe\xef") + bytes(8), "kept", 0,
            "ProcessMessages(ping, 8 bytes) : CHECKSUM ERROR"),
        Row("a wrong message start", True,
            header("ping", 8, checksum(bytes(8)), magic=MAGIC[:3] + b"\xed") + bytes(8),
            "kept", 0, "PROCESSMESSAGE: INVALID MESSAGESTART"),
        Row("a command with a control byte", True, header(b"pi\x01ng", 0, checksum(b"")), "kept",
            0, "ERRORS IN HEADER pi\\x01ng"),
        Row("a payload length above the limit", True,
            header("block", MAX_PAYLOAD + 1, b"\0\0\0\0"), "dropped"),
        Row("a short header, then the peer leaves", True, MAGIC + b"ping\0", "left"),
        Row("a payload cut short, then the peer leaves", True,
            header("tx", 100, b"\0\0\0\0") + bytes(40), "left"),
        Row("random bytes before version", False, random_stream(11, 4096), "dropped"),
        Row("random bytes after the handshake", True, random_stream(12, 65536), "dropped"),
        # Payloads that end before their last field: logged, never charged.
        Row("a version cut short", False, frame("version", struct.pack("<iQ", 95605, 1)[:10]),
            "kept", 0, "ProcessMessages(version, 10 bytes) : Exception"),
        Row("a ping cut short", True, frame("ping", b"\1\2\3\4"), "kept", 0,
            "ProcessMessages(ping, 4 bytes) : Exception"),
        Row("addr cut short", True, frame("addr", compact_size(3) + addr_payload(1, now)[1:]),
            "kept", 0, ending),
        Row("inv cut short", True, frame("inv", compact_size(5) + inv_payload(
            [(2, h) for h in hashes(rng, 2)])[1:]), "kept", 0, ending),
        Row("getdata cut short", True, frame("getdata", compact_size(60000) + bytes(36)), "kept",
            0, ending),
        Row("block cut short", True, frame("block", unsolved_block(chain)[:50]), "kept", 0,
            ending),
        Row("tx cut short", True, frame("tx", b"\1\0\0\0\x55"), "kept", 0, ending),
        Row("headers that do not parse", True, frame("headers", b"\xfd\xff"), "kept", 0),
        # Counts the data does not back: read in batches, they end as the data does.
        Row("a block claiming 30 million transactions", True,
            frame("block", unsolved_block(chain)[:80] + compact_size(30000000)), "kept", 0,
            ending),
        Row("a tx claiming 30 million inputs", True,
            frame("tx", struct.pack("<iI", 1, now) + compact_size(30000000) + bytes(41)), "kept",
            0, ending),
        Row("a locator claiming 30 million hashes", True,
            frame("getheaders", struct.pack("<i", 95605) + compact_size(30000000) + bytes(64)),
            "kept", 0, ending),
        # A stream failure other than those two is reported as an exception, the peer kept.
        Row("a count in a longer form than needed", True,
            frame("block", unsolved_block(chain)[:80] + b"\xfd\x01\x00"), "kept", 0,
            "non-canonical ReadCompactSize()"),
        Row("an inventory count past the size limit", True,
            frame("inv", b"\xfe" + struct.pack("<I", MAX_PAYLOAD + 1)), "kept", 0,
            "size too large"),
        # Oversized and invalid content: charged.
        Row("addr with 1,001 entries", True, frame("addr", addr_payload(1001, now)), "kept", 20,
            "message addr size() = 1001"),
        Row("inv with 50,001 entries", True, frame("inv", many_inv), "kept", 20,
            "message inv size() = 50001"),
        Row("getdata with 50,001 entries", True, frame("getdata", many_inv), "kept", 20,
            "message getdata size() = 50001"),
        Row("a block failing its proof of work", True, frame("block", unsolved_block(chain)),
            "kept", 50, "CheckBlock() : proof of work failed"),
        Row("a tx without inputs", True,
            frame("tx", Tx(time=now, vout=[(1, b"\x51")]).serialize()), "kept", 10,
            "CheckTransaction() : vin empty"),
        Row("inv announcing 5,001 unknown blocks", True,
            frame("inv", inv_payload([(2, h) for h in hashes(rng, 5001)])), "kept", 10,
            "(0 -> 10)"),
        Row("five oversized addr messages", True, frame("addr", addr_payload(1001, now)) * 5,
            "banned", 100, "(80 -> 100) BAN THRESHOLD EXCEEDED"),
    ]


def exception_reports(log):
    """The exception reports in a log, each as (type, message, where)."""
    lines = log.split("\n") + ["", ""]
    for at, line in enumerate(lines):
        found = re.search(r"(UNKNOWN )?EXCEPTION(: (\S+))?", line)
        if found:
            yield found.group(3) or line.strip(), lines[at + 1].strip(), lines[at + 2].strip()


def peer_entry(node, local_port):
    name = "127.0.0.1:%d" % local_port
    for peer in node.rpc("getpeerinfo"):
        if peer["addr"] == name:
            return peer
    return None


def run_row(a, row):
    log_before = len(a.debug_log)
    peer = ScriptedPeer(a.port)
    port = peer.sock.getsockname()[1]
    try:
        wait_until(lambda: peer_entry(a, port) is not None, what="a to list " + row.name)
        if row.handshake:
            peer.handshake()
        peer.send_raw(row.data)
        if row.logged:
            wait_until(lambda: row.logged in a.debug_log[log_before:], what=row.name + " logged")
        if row.outcome == "kept":
            if row.points:
                wait_until(lambda: peer_entry(a, port)["banscore"] == row.points,
                           what="%s to cost %d points" % (row.name, row.points))
            if not row.handshake:
                # Nothing before broke the handshake: it still completes.
                peer.handshake()
            peer.send("ping", struct.pack("<Q", SENTINEL_NONCE))
            assert peer.wait_for("pong") == struct.pack("<Q", SENTINEL_NONCE), row.name
            entry = peer_entry(a, port)
            assert entry is not None and entry["banscore"] == row.points, (row.name, entry)
        elif row.outcome == "left":
            peer.close()
            wait_until(lambda: peer_entry(a, port) is None, what="a to let go of " + row.name)
            assert "received: tx (100 bytes)" not in a.debug_log[log_before:], row.name
        else:
            assert peer.closed_by_node(), row.name + ": the node kept the connection"
            wait_until(lambda: peer_entry(a, port) is None, what="a to drop " + row.name)
            if row.outcome == "banned":
                assert "Warning: not banning local node 127.0.0.1:%d!" % port in \
                    a.debug_log[log_before:], row.name
                assert a.rpc("listbanned") == [], row.name
    finally:
        peer.close()
    print("%-45s %s, %d points" % (row.name, row.outcome, row.points))


def only_honest_peer(a):
    """Waits until every scripted connection has left A and B is A's one peer."""
    wait_until(lambda: [p["subversion"][:9] for p in a.rpc("getpeerinfo")] == ["/Pelmora:"],
               what="a to have b as its one peer")


def give_block_and_follow(a, b, chain):
    chain.extend(a, 1)
    wait_until(lambda: b.rpc("getbestblockhash") == chain.tip_hex, timeout=60,
               what="b to take a's block %d" % chain.height)


def attack_table(a, b, chain):
    for index, row in enumerate(attack_rows(chain)):
        run_row(a, row)
        # The honest peer keeps taking blocks between the attacks.
        if index % 4 == 3:
            give_block_and_follow(a, b, chain)
    # The local peer passed the threshold and is not banned: it may come back.
    again = ScriptedPeer(a.port)
    try:
        again.handshake()
        again.send("ping", struct.pack("<Q", SENTINEL_NONCE))
        assert again.wait_for("pong") == struct.pack("<Q", SENTINEL_NONCE)
    finally:
        again.close()


def connection_flood(a, b, chain):
    """Connections up to the inbound limit are taken; one more is closed at once, and the
    honest peer, connected before, keeps taking blocks."""
    def inbound():
        return sum(1 for p in a.rpc("getpeerinfo") if p["inbound"])
    only_honest_peer(a)
    before = inbound()
    peers = []
    try:
        for _ in range(INBOUND_LIMIT - before):
            peers.append(ScriptedPeer(a.port))
        wait_until(lambda: inbound() == INBOUND_LIMIT, what="a to take %d inbound peers" %
                   INBOUND_LIMIT)
        extra = ScriptedPeer(a.port)
        peers.append(extra)
        assert extra.closed_by_node(), "a took a connection above its inbound limit"
        assert inbound() == INBOUND_LIMIT
        give_block_and_follow(a, b, chain)
    finally:
        for peer in peers:
            peer.close()
    only_honest_peer(a)
    print("connection flood: %d inbound taken, the next one closed" % INBOUND_LIMIT)


class RandomTraffic(threading.Thread):
    """One connection after another, each with a seeded burst of messages that keep the framing
    (mutated, truncated and random payloads, misordered commands, broken message starts, command
    names and checksums), half of them ended by bytes that break it (random bytes, a cut header,
    a mutated length), until the deadline. A burst that kept its framing is followed by a ping,
    so that the node works through it before the connection goes."""

    COMMANDS = ["version", "verack", "addr", "inv", "getdata", "getblocks", "getheaders", "tx",
                "block", "headers", "getaddr", "mempool", "ping", "pong", "alert", "notfound",
                "spork", "xyzzy"]

    def __init__(self, port, seed, deadline, templates):
        super().__init__(daemon=True)
        self.port, self.rng, self.deadline, self.templates = port, random.Random(seed), \
            deadline, templates
        self.sent = 0
        self.connections = 0
        self.settled = 0
        self.failure = None

    def framed(self):
        """A message whose header still gives its true length."""
        rng = self.rng
        kind = rng.randrange(5)
        template = rng.choice(self.templates)
        command, payload = template[4:16].rstrip(b"\0").decode(), template[HEADER_SIZE:]
        if kind == 0:
            return template
        if kind == 1 and payload:
            data = bytearray(payload)
            for _ in range(rng.randrange(1, 4)):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            return frame(command, bytes(data))
        if kind == 2:
            return frame(command, payload[:rng.randrange(len(payload) + 1)])
        if kind == 3:
            # Message start, command or checksum bits flipped; the length left alone.
            data = bytearray(template)
            at = rng.choice(list(range(16)) + list(range(20, 24)))
            data[at] ^= 1 << rng.randrange(8)
            return bytes(data)
        return frame(rng.choice(self.COMMANDS), rng.randbytes(rng.randrange(0, 300)))

    def breaker(self):
        """Bytes after which the node can no longer find the message boundaries."""
        rng = self.rng
        kind = rng.randrange(3)
        template = rng.choice(self.templates)
        if kind == 0:
            return rng.randbytes(rng.randrange(1, 200))
        if kind == 1:
            return template[:rng.randrange(1, HEADER_SIZE)]
        data = bytearray(template)
        data[16 + rng.randrange(4)] ^= 1 << rng.randrange(8)
        return bytes(data)

    def burst(self):
        messages = [self.framed() for _ in range(self.rng.randrange(1, 40))]
        broken = self.rng.random() < 0.5
        if broken:
            messages.append(self.breaker())
        return messages, broken

    def exchange(self):
        rng = self.rng
        messages, broken = self.burst()
        shake = rng.random() < 0.7
        nonce = rng.getrandbits(62) + 2
        self.connections += 1
        peer = ScriptedPeer(self.port, timeout=5)
        try:
            if shake:
                peer.handshake(nonce=nonce)
            for message in messages:
                peer.send_raw(message)
                self.sent += 1
                self.drain(peer)
            if shake and not broken:
                # Whatever the burst did to the peer's score, the node answers the ping after
                # it unless it closed the connection first.
                peer.sock.settimeout(15)
                peer.buffer = b""
                peer.send("ping", struct.pack("<Q", SENTINEL_NONCE))
                while peer.wait_for("pong") != struct.pack("<Q", SENTINEL_NONCE):
                    pass
                self.settled += 1
        except (EOFError, ConnectionError):
            pass  # the node closed the connection: one of the outcomes
        finally:
            peer.close()

    @staticmethod
    def drain(peer):
        """Reads what the node sent so far, so that its answers never stop it reading us."""
        peer.sock.setblocking(False)
        try:
            while True:
                if not peer.sock.recv(65536):
                    raise EOFError
        except BlockingIOError:
            pass
        finally:
            peer.sock.settimeout(5)

    def run(self):
        try:
            while time.monotonic() < self.deadline:
                self.exchange()
        except Exception as e:  # reported by the main thread
            self.failure = e


def random_phase(a, b, chain):
    rng = random.Random(4711)
    now = int(time.time())
    templates = [
        frame("version", version_payload(b"/rnd:1/", nonce=99)), frame("verack"),
        frame("ping", struct.pack("<Q", 5)), frame("pong", struct.pack("<Q", 5)),
        frame("addr", addr_payload(3, now)),
        frame("inv", inv_payload([(t, h) for t, h in zip([1, 2, 3, 15], hashes(rng, 4))])),
        frame("getdata", inv_payload([(2, bytes.fromhex(chain.tip_hex)[::-1]),
                                      (1, rng.randbytes(32))])),
        frame("getblocks", struct.pack("<i", 95605) + compact_size(1) + chain.genesis +
              bytes(32)),
        frame("getheaders", struct.pack("<i", 95605) + compact_size(0) + chain.tip),
        frame("block", unsolved_block(chain)), frame("mempool"), frame("getaddr"),
    ]
    received_before = a.debug_log.count("received: ")
    deadline = time.monotonic() + RANDOM_PHASE_SECONDS
    threads = [RandomTraffic(a.port, 900 + i, deadline, templates)
               for i in range(RANDOM_CONNECTIONS)]
    for thread in threads:
        thread.start()
    while time.monotonic() < deadline:
        give_block_and_follow(a, b, chain)
        assert a.rpc("getblockcount") == chain.height
    for thread in threads:
        thread.join(timeout=60)
        assert not thread.is_alive(), "a random-traffic connection hangs"
        assert thread.failure is None, repr(thread.failure)
        assert thread.sent > 0 and thread.connections > 0
    print("random traffic: %s messages over %s connections, %s bursts answered; a read %d "
          "messages" % ([t.sent for t in threads], [t.connections for t in threads],
                        [t.settled for t in threads],
                        a.debug_log.count("received: ") - received_before))
    only_honest_peer(a)


def ban_list_empty(a):
    """A's ban list file, when there is one, holds no entry: the message start, a count of 0 and
    the double SHA-256 of those five bytes."""
    path = os.path.join(a.datadir, "banlist.dat")
    if os.path.exists(path):
        with open(path, "rb") as f:
            data = f.read()
        assert data == MAGIC + b"\0" + sha256d(MAGIC + b"\0"), data.hex()


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as nodes:
        a, b = nodes
        a.start(["-debug=net", "-discover=0", "-maxconnections=%d" % MAX_CONNECTIONS])
        chain = NodeChain(a, budget=60)
        chain.extend(a, 3)
        b.start(["-discover=0", "-connect=127.0.0.1:%d" % a.port])
        wait_until(lambda: b.rpc("getbestblockhash") == chain.tip_hex, timeout=60,
                   what="b to download a's first blocks")
        errors_before = a.rpc("getinfo")["errors"]

        attack_table(a, b, chain)
        connection_flood(a, b, chain)
        random_phase(a, b, chain)

        assert a.process.poll() is None, "a exited"
        assert a.rpc("getinfo")["errors"] == errors_before
        # The only exception reports are those of the peers' stream failures, caught in the
        # message loop.
        for kind, message, where in exception_reports(a.debug_log):
            assert kind == "CStreamFailure" and where.endswith(" in ProcessMessages()"), \
                (kind, message, where)
        assert a.rpc("listbanned") == []
        give_block_and_follow(a, b, chain)
        assert b.stop() == 0
        assert a.stop() == 0
        ban_list_empty(a)


if __name__ == "__main__":
    main()
