"""The peer protocol's byte layout for whole-node tests, written from the wire format alone: the
24-byte message frame (message start, NUL-padded command, payload length, checksum), peer
addresses, the "version" payload, and a raw-socket peer that sends framed messages and reads the
node's.

Python 3 standard library only.
"""
import socket
import struct
import threading
import time

from chainbuild import compact_size, sha256d

# The main network's message start.
MAGIC = bytes([0xC8, 0xE1, 0xD5, 0xEC])
PROTOCOL_VERSION = 95605
HEADER_SIZE = 24
# The largest payload a header may announce.
MAX_PAYLOAD = 0x02000000

dsha = sha256d


def checksum(payload):
    return sha256d(payload)[:4]


def header(command, size, check, magic=MAGIC):
    """A frame header with every field given: the command as bytes or text, NUL-padded."""
    if isinstance(command, str):
        command = command.encode()
    return magic + command.ljust(12, b"\0")[:12] + struct.pack("<I", size) + check


def frame(command, payload=b""):
    """Message start, command padded with NUL to 12 bytes, length, checksum, payload."""
    return header(command, len(payload), checksum(payload)) + payload


def net_address(ip4, port, with_time=None, services=1):
    """Services, the IPv4 address mapped into 16 bytes, the port big-endian; a uint32 time
    first when given."""
    out = b"" if with_time is None else struct.pack("<I", with_time)
    return out + struct.pack("<Q", services) + b"\0" * 10 + b"\xff\xff" + bytes(ip4) + \
        struct.pack(">H", port)


def version_payload(subversion, version=PROTOCOL_VERSION, nonce=0x5EED5EED, start_height=0):
    return (struct.pack("<iQq", version, 1, int(time.time())) +
            net_address((127, 0, 0, 1), 0) + net_address((127, 0, 0, 1), 0) +
            struct.pack("<Q", nonce) + compact_size(len(subversion)) + subversion +
            struct.pack("<i", start_height))


def inv_payload(items):
    """A vector of inventory items: (type, 32-byte hash) pairs."""
    return compact_size(len(items)) + b"".join(struct.pack("<i", t) + h for t, h in items)


class ScriptedPeer:
    """A raw connection that sends framed messages and reads the node's, checking each
    checksum."""

    def __init__(self, port, timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        self.buffer = b""

    def send(self, command, payload=b""):
        self.sock.sendall(frame(command, payload))

    def send_raw(self, data):
        self.sock.sendall(data)

    def receive(self):
        while True:
            if len(self.buffer) >= HEADER_SIZE:
                assert self.buffer[:4] == MAGIC, self.buffer[:HEADER_SIZE].hex()
                size = struct.unpack("<I", self.buffer[16:20])[0]
                if len(self.buffer) >= HEADER_SIZE + size:
                    command = self.buffer[4:16].rstrip(b"\0").decode()
                    payload = self.buffer[HEADER_SIZE:HEADER_SIZE + size]
                    assert checksum(payload) == self.buffer[20:24], command
                    self.buffer = self.buffer[HEADER_SIZE + size:]
                    return command, payload
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError("the node closed the connection")
            self.buffer += chunk

    def wait_for(self, command):
        """The payload of the next message with that command; answers the node's pings on the
        way, as a peer must."""
        while True:
            got, payload = self.receive()
            if got == "ping" and command != "ping":
                self.send("pong", payload)
            if got == command:
                return payload

    def handshake(self, subversion=b"/scripted:1.0/", nonce=0x5EED5EED):
        """Version and verack both ways, as an inbound peer of the node."""
        self.send("version", version_payload(subversion, nonce=nonce))
        self.wait_for("version")
        self.wait_for("verack")
        self.send("verack")

    def closed_by_node(self, timeout=30):
        """True once the node has closed the connection (everything it sent before is read
        and dropped)."""
        self.sock.settimeout(timeout)
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    return True
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False

    def close(self):
        self.sock.close()


class BlockGate:
    """A relay on 127.0.0.1:`port` between a node and the one peer it connects to at
    `target_port`, passing everything but the peer's "block" messages, of which it passes only
    `limit`: a download then stops at a known height however fast the two nodes are. One
    connection; it ends when either side closes."""

    def __init__(self, port, target_port, limit):
        self.target_port = target_port
        self.limit = limit
        self.passed = 0
        self.listener = socket.create_server(("127.0.0.1", port))
        self.sockets = [self.listener]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        try:
            node, _ = self.listener.accept()
            peer = socket.create_connection(("127.0.0.1", self.target_port))
        except OSError:
            return
        self.sockets += [node, peer]
        threading.Thread(target=self._copy, args=(node, peer), daemon=True).start()
        self._gate(peer, node)

    def _copy(self, source, sink):
        try:
            while True:
                chunk = source.recv(65536)
                if not chunk:
                    break
                sink.sendall(chunk)
        except OSError:
            pass
        self.close()

    def _gate(self, source, sink):
        """Frame by frame; a "block" past the limit and everything after it is held back."""
        buffer = b""
        try:
            while True:
                while len(buffer) >= HEADER_SIZE:
                    size = struct.unpack("<I", buffer[16:20])[0]
                    if len(buffer) < HEADER_SIZE + size:
                        break
                    if buffer[4:16].rstrip(b"\0") == b"block":
                        if self.passed >= self.limit:
                            return
                        self.passed += 1
                    sink.sendall(buffer[:HEADER_SIZE + size])
                    buffer = buffer[HEADER_SIZE + size:]
                chunk = source.recv(65536)
                if not chunk:
                    break
                buffer += chunk
        except OSError:
            pass
        finally:
            if self.passed < self.limit:
                self.close()

    def close(self):
        for s in self.sockets:
            try:
                s.close()
            except OSError:
                pass
