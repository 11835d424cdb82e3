"""What a node writes when it stops cleanly it uses again on the next start: the peer addresses
a scripted peer gossiped (peers.dat; the restarted node loads them and hands them out to a peer
asking "getaddr"), the bans set with "setban" (banlist.dat; listed again and still refusing the
banned address's connections) and the wallet (keys, labels, transactions, balance, and the best
block it had seen, so that nothing is rescanned). A ban list written here with a ban already over
has that one swept; damaged peers.dat and banlist.dat are refused and the node starts without
them.

The node is started with -connect naming a local port nobody listens on, so it never dials the
gossiped addresses; an external address of the documentation range (-externalip) makes IPv4
reachable for it, as a node on a public address would be, so that it keeps gossiped addresses."""
import os
import re
import socket
import struct
import sys
import time

from chainbuild import Key
from harness import NOWHERE, NodeSet, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain
from peerwire import MAGIC, ScriptedPeer, compact_size, dsha, net_address

# Ten fresh routable addresses of the documentation ranges: a "getaddr" answer samples 23 % of
# what the manager holds, two of these.
GOSSIPED = [(198, 51, 100, n) for n in range(1, 6)] + [(203, 0, 113, n) for n in range(1, 6)]
GOSSIPED_PORT = 20000
# Bans: a single address, a range, and one removed again before the stop. 127.0.0.2 is a
# loopback address the test can connect from, to see the ban applied after the restart.
BANNED = {"198.51.100.200/32": 86400, "203.0.113.0/24": 3600, "127.0.0.2/32": 7200}
UNBANNED = "192.0.2.77"
LABELS = ["", "coinbases", "alice", "bob"]
LOADED = re.compile(r"Loaded (\d+) addresses from peers\.dat")


OWN_ADDRESS = (192, 0, 2, 1)


def start(node):
    node.start(["-discover=0", "-externalip=%d.%d.%d.%d" % OWN_ADDRESS, NOWHERE])


def clean_stop(node):
    """Stopped as a user would, with pelmora-cli; the log says the shutdown finished."""
    status, out = node.cli("stop")
    assert status == 0 and "Pelmora server stopping" in out, out
    assert node.wait() == 0
    assert node.debug_log.rstrip().endswith("Shutdown : done"), node.debug_log[-500:]


class PeerFrom(ScriptedPeer):
    """A scripted peer connecting from a chosen local address."""

    def __init__(self, port, source):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10,
                                             source_address=(source, 0))
        self.buffer = b""


def gossip(node):
    peer = ScriptedPeer(node.port)
    peer.handshake(b"/restart-test:1.0/")
    now = int(time.time())
    peer.send("addr", compact_size(len(GOSSIPED)) + b"".join(
        net_address(ip, GOSSIPED_PORT, with_time=now) for ip in GOSSIPED))
    # A ping answered means the addresses before it were handled.
    peer.send("ping", struct.pack("<Q", 7))
    assert peer.wait_for("pong") == struct.pack("<Q", 7)
    peer.close()


def addresses_asked(node):
    """The addresses the node sends a new inbound peer asking "getaddr"."""
    peer = ScriptedPeer(node.port)
    peer.handshake(b"/restart-test:1.0/")
    peer.send("getaddr")
    while True:
        # The send routine may advertise the node's own address at any time after the handshake,
        # alone or in the answer's message: it is no part of the sample.
        found = [entry for entry in addr_entries(peer.wait_for("addr"))
                 if entry != (OWN_ADDRESS, node.port)]
        if found:
            break
    peer.close()
    return found


def addr_entries(payload):
    count, at, found = payload[0], 1, []
    assert count < 0xFD
    for _ in range(count):
        record = payload[at:at + 30]
        at += 30
        assert record[12:24] == b"\0" * 10 + b"\xff\xff", record.hex()
        found.append((tuple(record[24:28]), struct.unpack(">H", record[28:30])[0]))
    return found


def read_container(path):
    """The payload of a peers.dat or banlist.dat: message start, payload, SHA-256d of both."""
    with open(path, "rb") as f:
        data = f.read()
    assert dsha(data[:-32]) == data[-32:], path + ": checksum"
    assert data[:4] == MAGIC, path + ": message start"
    return data[4:-32]


def read_banlist(path):
    """subnet text -> (until, created, reason) from the file's 54-byte entries."""
    payload = read_container(path)
    count, at, bans = payload[0], 1, {}
    assert count < 0xFD
    for _ in range(count):
        network, mask = payload[at:at + 16], payload[at + 16:at + 32]
        valid, version, created, until, reason = struct.unpack("<?iqqB", payload[at + 32:at + 54])
        at += 54
        assert valid and version == 1 and network[:12] == b"\0" * 10 + b"\xff\xff"
        bits = bin(int.from_bytes(mask[12:], "big")).count("1")
        bans["%d.%d.%d.%d/%d" % (tuple(network[12:]) + (bits,))] = (until, created, reason)
    assert at == len(payload), "bytes after the last entry"
    return bans


def write_banlist(path, bans):
    """A banlist.dat written here from the layout: subnet text -> (until, created, reason)."""
    payload = compact_size(len(bans))
    for subnet, (until, created, reason) in sorted(bans.items()):
        address, bits = subnet.split("/")
        mask = (0xFFFFFFFF << (32 - int(bits))) & 0xFFFFFFFF
        network = int.from_bytes(bytes(int(p) for p in address.split(".")), "big") & mask
        payload += (b"\0" * 10 + b"\xff\xff" + network.to_bytes(4, "big") +
                    b"\xff" * 12 + mask.to_bytes(4, "big") +
                    struct.pack("<?iqqB", True, 1, created, until, reason))
    data = MAGIC + payload
    with open(path, "wb") as f:
        f.write(data + dsha(data))


def flip_byte(path, at):
    with open(path, "r+b") as f:
        f.seek(at)
        byte = f.read(1)
        f.seek(at)
        f.write(bytes([byte[0] ^ 0x01]))


def listed_bans(node):
    return {entry["address"]: (entry["banned_until"], entry["ban_created"], entry["ban_reason"])
            for entry in node.rpc("listbanned")}


def connect_from(node, source):
    """True when the node keeps a connection from this local address past the handshake."""
    try:
        peer = PeerFrom(node.port, source)
    except ConnectionError:
        return False
    try:
        peer.handshake(b"/restart-test:1.0/")
        return True
    except (EOFError, ConnectionError, socket.timeout):
        return False
    finally:
        peer.close()


def wallet_state(node):
    return {
        "addresses": {name: sorted(node.rpc("getaddressesbyaccount", name)) for name in LABELS},
        "transactions": node.rpc("listtransactions", "*", 1000),
        "balance": node.rpc("getbalance"),
        "unconfirmed": node.rpc("getbalance", "*", 0),
        "keypool": node.rpc("getinfo")["keypoolsize"],
    }


def fill_wallet(node, chain):
    assert node.rpc("importprivkey", chain.key.wif, "coinbases") is None
    alice = [node.rpc("getnewaddress", "alice") for _ in range(2)]
    bob = node.rpc("getnewaddress", "bob")
    node.rpc("sendtoaddress", alice[0], 100)
    node.rpc("sendtoaddress", bob, 2.5)
    node.rpc("sendfrom", "coinbases", Key(0x0DD5EED, KEY_PREFIX, SECRET_PREFIX).address, 7)
    chain.confirm_pool(node)
    # One payment still unconfirmed when the node stops.
    pending = node.rpc("sendtoaddress", alice[1], 3)
    return pending


def main():
    args = parse_args()
    with NodeSet(args.bindir, keep=args.keep) as nodes:
        node = nodes[0]
        start(node)
        chain = NodeChain(node, budget=40)
        chain.extend(node, 12)
        pending = fill_wallet(node, chain)
        wallet = wallet_state(node)

        gossip(node)
        for subnet, seconds in BANNED.items():
            node.rpc("setban", subnet, "add", seconds)
        node.rpc("setban", UNBANNED, "add")
        node.rpc("setban", UNBANNED, "remove")
        bans = listed_bans(node)
        assert sorted(bans) == sorted(BANNED), bans
        assert not connect_from(node, "127.0.0.2"), "the banned address was let in"
        clean_stop(node)

        # What the stop left on disk, read here from the files' own layout.
        assert read_banlist(os.path.join(node.datadir, "banlist.dat")) == {
            subnet: (until, created, 2) for subnet, (until, created, _) in bans.items()}
        peers = read_container(os.path.join(node.datadir, "peers.dat"))
        for ip in GOSSIPED:
            assert bytes(ip) + struct.pack(">H", GOSSIPED_PORT) in peers, ip

        mark = len(node.debug_log)
        start(node)
        log = node.debug_log[mark:]
        loaded = LOADED.search(log)
        assert loaded and int(loaded.group(1)) == len(GOSSIPED), log[-3000:]
        assert "Invalid or missing" not in log, log[-3000:]
        assert "Rescanning" not in log, "the wallet's best block was not kept"

        assert listed_bans(node) == bans
        assert not connect_from(node, "127.0.0.2"), "the ban did not hold after the restart"
        assert connect_from(node, "127.0.0.1"), "an address never banned was refused"
        sample = addresses_asked(node)
        assert len(sample) == len(GOSSIPED) * 23 // 100, sample
        assert all(ip in GOSSIPED and port == GOSSIPED_PORT for ip, port in sample), sample

        assert wallet_state(node) == wallet
        assert len(wallet["addresses"]["alice"]) == 2 and wallet["transactions"], wallet
        assert pending in node.rpc("getrawmempool")
        clean_stop(node)

        # A list written elsewhere with one ban already over: that one is swept at the start.
        banlist = os.path.join(node.datadir, "banlist.dat")
        now = int(time.time())
        write_banlist(banlist, dict(read_banlist(banlist),
                                    **{"192.0.2.64/26": (now - 60, now - 3600, 2)}))
        start(node)
        assert listed_bans(node) == bans
        clean_stop(node)
        # The sweep changed the list, so the stop wrote it again without that ban.
        assert sorted(read_banlist(banlist)) == sorted(bans)

        # Damaged files are refused by their checksums; the node starts without their content
        # and writes a sound peers.dat again when it stops.
        peers_dat = os.path.join(node.datadir, "peers.dat")
        flip_byte(peers_dat, 40)
        flip_byte(banlist, 10)
        mark = len(node.debug_log)
        start(node)
        log = node.debug_log[mark:]
        assert "ERROR: CAddrman::Read() : checksum mismatch; data corrupted" in log, log[-3000:]
        assert "Invalid or missing peers.dat; recreating" in log
        assert "Loaded 0 addresses from peers.dat" in log
        assert "ERROR: Read: Checksum mismatch, data corrupted" in log
        assert "Invalid or missing banlist.dat; recreating" in log
        assert listed_bans(node) == {}
        assert connect_from(node, "127.0.0.2"), "a ban of the damaged list still held"
        assert wallet_state(node) == wallet
        clean_stop(node)
        read_container(peers_dat)
        sys.stdout.write("%s addresses loaded, %d handed out; %d bans kept; %d wallet entries\n" %
                         (loaded.group(1), len(sample), len(bans), len(wallet["transactions"])))


if __name__ == "__main__":
    main()
