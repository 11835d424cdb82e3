#!/usr/bin/env python3
"""A scripted peer and a message decoder, written from the peer protocol's byte layout alone.

Layout: every message is a 24-byte header (4 bytes message start, a 12-byte command padded
with NUL bytes, the payload length as uint32 little-endian, then the first 4 bytes of
SHA-256(SHA-256(payload))) followed by the payload. A "version" payload is int32 protocol
version, uint64 services, int64 time, the receiver's and the sender's address (uint64
services, 16 address bytes, port big-endian), uint64 nonce, the sub-version as a compact-size
length and its bytes, and int32 start height. "ping" and "pong" carry a uint64 nonce.

  scripted_peer.py decode              hex of a byte stream on stdin, one line per message
  scripted_peer.py peer PORT SCENARIO  talk to 127.0.0.1:PORT, one line per event
"""
import ipaddress
import os
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import compact_size, sha256d  # noqa: E402

MAGIC = bytes.fromhex("c8e1d5ec")
OUR_VERSION = 95605
TIMEOUT = 20.0


def checksum(payload):
    return sha256d(payload)[:4]


def frame(command, payload=b"", size=None):
    size = len(payload) if size is None else size
    return (MAGIC + command.encode().ljust(12, b"\0") + struct.pack("<I", size) +
            checksum(payload) + payload)


def read_compact_size(data, pos):
    first = data[pos]
    if first < 0xfd:
        return first, pos + 1
    if first == 0xfd:
        return struct.unpack_from("<H", data, pos + 1)[0], pos + 3
    if first == 0xfe:
        return struct.unpack_from("<I", data, pos + 1)[0], pos + 5
    return struct.unpack_from("<Q", data, pos + 1)[0], pos + 9


def address_text(raw16, port):
    ip = ipaddress.IPv6Address(raw16)
    if ip.ipv4_mapped is not None:
        return "%s:%d" % (ip.ipv4_mapped, port)
    return "[%s]:%d" % (ip, port)


def decode_address(data, pos):
    services, = struct.unpack_from("<Q", data, pos)
    raw = data[pos + 8:pos + 24]
    port, = struct.unpack_from(">H", data, pos + 24)
    return "%s/%d" % (address_text(raw, port), services), pos + 26


def describe_version(p):
    version, services, when = struct.unpack_from("<iQq", p, 0)
    pos = 20
    recv, pos = decode_address(p, pos)
    sender, pos = decode_address(p, pos)
    nonce, = struct.unpack_from("<Q", p, pos)
    pos += 8
    n, pos = read_compact_size(p, pos)
    subver = p[pos:pos + n].decode("latin-1")
    pos += n
    height, = struct.unpack_from("<i", p, pos)
    pos += 4
    return ("version=%d services=%d time=%d recv=%s from=%s nonce=%016x subver=%s height=%d"
            " trailing=%d" % (version, services, when, recv, sender, nonce, subver, height,
                              len(p) - pos))


def describe(command, payload):
    if command == "version":
        return describe_version(payload)
    if command in ("ping", "pong") and len(payload) == 8:
        return "nonce=%016x" % struct.unpack("<Q", payload)[0]
    return ""


def split_messages(data):
    """Yields (start bytes, command, declared size, checksum ok, payload); then the rest."""
    pos = 0
    while len(data) - pos >= 24:
        start = data[pos:pos + 4]
        command = data[pos + 4:pos + 16]
        size, = struct.unpack_from("<I", data, pos + 16)
        check = data[pos + 20:pos + 24]
        if len(data) - pos - 24 < size:
            break
        payload = data[pos + 24:pos + 24 + size]
        name = command.rstrip(b"\0").decode("latin-1")
        padded = command == name.encode("latin-1").ljust(12, b"\0")
        yield start, name, size, checksum(payload) == check and padded, payload
        pos += 24 + size
    yield None, None, None, None, data[pos:]


def decode_stream(data):
    lines = []
    for start, name, size, ok, payload in split_messages(data):
        if start is None:
            lines.append("rest=%d" % len(payload))
            break
        line = "start=%s cmd=%s len=%d checksum=%s %s" % (
            start.hex(), name, size, "ok" if ok else "bad", describe(name, payload))
        lines.append(line.rstrip())
    return lines


class Peer:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=TIMEOUT)
        self.buf = b""
        self.received = b""

    def send(self, data):
        self.sock.sendall(data)

    def next_message(self, deadline):
        """The next whole message, or None when the node closed the connection."""
        while True:
            for start, name, size, ok, payload in split_messages(self.buf):
                if start is None:
                    break
                self.buf = self.buf[24 + size:]
                if start != MAGIC or not ok:
                    print("BADFRAME %s" % name, flush=True)
                return name, payload
            self.sock.settimeout(max(0.05, deadline - time.time()))
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                return "timeout", b""
            except ConnectionError:
                return None
            if not chunk:
                return None
            self.buf += chunk
            self.received += chunk

    def version_payload(self):
        me = b"\0" * 10 + b"\xff\xff" + bytes([127, 0, 0, 1])
        return (struct.pack("<iQq", OUR_VERSION, 1, int(time.time())) +
                struct.pack("<Q", 1) + me + struct.pack(">H", 1) +
                struct.pack("<Q", 1) + me + struct.pack(">H", 2) +
                os.urandom(8) + compact_size(11) + b"/scripted:1" + struct.pack("<i", 0))

    def handshake(self):
        self.send(frame("version", self.version_payload()))
        seen = set()
        deadline = time.time() + TIMEOUT
        while not {"version", "verack"} <= seen:
            msg = self.next_message(deadline)
            if msg is None or msg[0] == "timeout":
                print("NOHANDSHAKE", flush=True)
                return False
            print("recv %s" % msg[0], flush=True)
            seen.add(msg[0])
        self.send(frame("verack"))
        print("HANDSHAKE", flush=True)
        return True

    def wait_closed(self, answer_pings):
        start = time.time()
        deadline = start + TIMEOUT
        while True:
            msg = self.next_message(deadline)
            if msg is None:
                print("CLOSED after %.1f s" % (time.time() - start), flush=True)
                return
            if msg[0] == "timeout":
                print("TIMEOUT", flush=True)
                return
            if msg[0] == "ping" and answer_pings:
                self.send(frame("pong", msg[1]))


def run_peer(port, scenario, capture_path):
    peer = Peer(port)
    try:
        if scenario == "mute":
            print("CONNECTED", flush=True)
            peer.wait_closed(False)
        elif scenario == "oversize":
            print("CONNECTED", flush=True)
            peer.send(frame("block", b"", size=0x02000001) + b"\0" * 16)
            peer.wait_closed(False)
        elif scenario == "handshake":
            if peer.handshake():
                pongs = 0
                deadline = time.time() + TIMEOUT
                while pongs < 3:
                    msg = peer.next_message(deadline)
                    if msg is None or msg[0] == "timeout":
                        print("LOST", flush=True)
                        break
                    if msg[0] == "ping":
                        peer.send(frame("pong", msg[1]))
                        pongs += 1
                        print("PONG %d %s" % (pongs, describe("ping", msg[1])), flush=True)
                # Our own ping last: its answer shows the node read everything before it.
                peer.send(frame("ping", struct.pack("<Q", 0x0badc0de)))
                while True:
                    msg = peer.next_message(deadline)
                    if msg is None or msg[0] == "timeout":
                        print("LOST", flush=True)
                        break
                    if msg[0] == "pong":
                        print("DONE %s" % describe("pong", msg[1]), flush=True)
                        break
        elif scenario == "silent":
            if peer.handshake():
                peer.wait_closed(False)
        elif scenario == "big":
            # A message larger than the receive buffer but within the protocol's limit.
            if peer.handshake():
                peer.send(frame("blob", bytes(6000000)))
                peer.send(frame("ping", struct.pack("<Q", 0x1122334455667788)))
                deadline = time.time() + TIMEOUT
                while True:
                    msg = peer.next_message(deadline)
                    if msg is None or msg[0] == "timeout":
                        print("LOST", flush=True)
                        break
                    if msg[0] == "pong":
                        print("PONG %s" % describe("pong", msg[1]), flush=True)
                        break
        elif scenario == "flood":
            # Messages as fast as the node takes them, never reading, until it stops taking
            # them or closes.
            if peer.handshake():
                junk = frame("junk", bytes(1000))
                sent = 0
                peer.sock.settimeout(3.0)
                try:
                    while sent < 200000000:
                        peer.sock.sendall(junk)
                        sent += len(junk)
                    print("ACCEPTED ALL %d" % sent, flush=True)
                except socket.timeout:
                    print("HELD BACK after %d bytes" % sent, flush=True)
                    # Stay connected until the test has looked.
                    sys.stdin.readline()
                except ConnectionError:
                    print("CLOSED after %d bytes" % sent, flush=True)
        else:
            print("UNKNOWN SCENARIO", flush=True)
    finally:
        if capture_path:
            with open(capture_path, "w") as f:
                f.write(peer.received.hex())
        peer.sock.close()


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "decode":
        data = bytes.fromhex(sys.stdin.read().strip())
        for line in decode_stream(data):
            print(line)
        return 0
    if len(sys.argv) >= 4 and sys.argv[1] == "peer":
        capture = sys.argv[4] if len(sys.argv) >= 5 else ""
        run_peer(int(sys.argv[2]), sys.argv[3], capture)
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
