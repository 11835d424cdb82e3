"""A peer that announces four "inv" messages of 50,000 transaction ids the node has never seen,
one after the other, beside an honest peer that keeps pinging: every ping of the honest peer is
answered within a second while the four are handled, the flooding peer is asked for the ids it
announced ("getdata") and answered its own ping once all four are through, and the node keeps
answering RPC.
"""
import os
import struct
import threading
import time

from harness import NOWHERE, NodeSet, parse_args, wait_until
from peerwire import ScriptedPeer, inv_payload

MSG_TX = 1
ITEMS = 50000
MESSAGES = 4
PING_LIMIT_SECONDS = 1.0
FLOOD_DONE_NONCE = 0xF100D


def flood(peer, payloads, state):
    """Sends the announcements and a ping behind them; its pong means all four were handled."""
    for payload in payloads:
        peer.send("inv", payload)
    state["sent"] = time.monotonic()
    peer.send("ping", struct.pack("<Q", FLOOD_DONE_NONCE))
    while True:
        command, payload = peer.receive()
        if command == "ping":
            peer.send("pong", payload)
        elif command == "getdata":
            state["getdata"] += 1
        elif command == "pong" and struct.unpack("<Q", payload)[0] == FLOOD_DONE_NONCE:
            state["done"] = time.monotonic()
            return


def round_trip(peer, nonce):
    """Seconds from our ping to the node's pong with that nonce (its own pings answered)."""
    start = time.monotonic()
    peer.send("ping", struct.pack("<Q", nonce))
    while True:
        command, payload = peer.receive()
        if command == "ping":
            peer.send("pong", payload)
        elif command == "pong" and struct.unpack("<Q", payload)[0] == nonce:
            return time.monotonic() - start


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=1, keep=args.keep) as nodes:
        node = nodes[0]
        node.start([NOWHERE, "-discover=0"])
        flooder = ScriptedPeer(node.port, timeout=120)
        flooder.handshake(subversion=b"/flood:1.0/", nonce=0xF1)
        honest = ScriptedPeer(node.port)
        honest.handshake(subversion=b"/honest:1.0/", nonce=0x40E5)
        wait_until(lambda: node.rpc("getconnectioncount") == 2, what="both peers connected")
        payloads = [inv_payload([(MSG_TX, os.urandom(32)) for _ in range(ITEMS)])
                    for _ in range(MESSAGES)]
        state = {"getdata": 0, "done": None, "sent": None}
        sender = threading.Thread(target=flood, args=(flooder, payloads, state), daemon=True)
        sender.start()
        times = []
        nonce = 1
        while state["done"] is None:
            times.append(round_trip(honest, nonce))
            nonce += 1
            time.sleep(0.05)
        sender.join(timeout=120)
        assert not sender.is_alive(), "the flooding peer's ping was never answered"
        assert times, "no ping of the honest peer overlapped the flood"
        assert max(times) <= PING_LIMIT_SECONDS, "slowest ping answer %.3f s of %s, flood %.2f s" % (
            max(times), ["%.2f" % t for t in times], state["done"] - state["sent"])
        wait_until(lambda: state["getdata"] > 0 or flooder_asked(flooder, state),
                   what="the flooding peer to be asked for what it announced")
        assert node.rpc("getconnectioncount") == 2
        print("pings answered: %d, slowest %.3f s, median %.3f s; flood handled in %.2f s" %
              (len(times), max(times), sorted(times)[len(times) // 2],
               state["done"] - state["sent"]))
        flooder.close()
        honest.close()
        assert node.stop() == 0


def flooder_asked(peer, state):
    """Reads what the node sent the flooding peer since its pong, counting "getdata"."""
    peer.sock.settimeout(1)
    try:
        command, _ = peer.receive()
        if command == "getdata":
            state["getdata"] += 1
    except OSError:
        pass
    return state["getdata"] > 0


if __name__ == "__main__":
    main()
