"""The node information, network and ban list commands against running pelmorad processes: the
raw getinfo reply, addresses and message signatures checked against an independent computation
(python3-ecdsa), the ban list through banlist.dat and a restart, the added-node list, a second
node connected with -connect and the traffic it makes, every command called with parameters it
does not take, connections that hold still while others are served, and the replies of
encryptwallet and stop written whole while other clients keep the server busy."""
import hashlib
import http.client
import json
import os
import re
import secrets
import socket
import subprocess
import threading
import time

from harness import NodeSet, RpcError, parse_args, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
REFERENCE = os.path.join(HERE, "..", "rpc", "msgsign_reference.py")
# The main network's address prefixes (key hash, script hash).
KEY_PREFIX = "49"
SCRIPT_PREFIX = "05"

GETINFO_MEMBERS = ["version", "protocolversion", "blocks", "timeoffset", "moneysupply",
                   "connections", "proxy", "ip", "difficulty", "testnet", "paytxfee",
                   "mininput", "errors"]
# With a wallet (not encrypted): its members in their places.
# (An encrypted one adds "unlocked_until" before "errors".)
GETINFO_WALLET_MEMBERS = ["version", "protocolversion", "walletversion", "balance",
                          "veilmix_balance", "newmint", "stake", "blocks", "timeoffset", "moneysupply", "connections", "proxy",
                          "ip", "difficulty", "testnet", "keypoololdest", "keypoolsize",
                          "paytxfee", "mininput", "errors"]
OWN_COMMANDS = ["getinfo", "validateaddress", "validatepubkey", "verifymessage", "spork",
                "getconnectioncount", "getpeerinfo", "ping", "addnode", "getaddednodeinfo",
                "getnettotals", "setban", "listbanned", "clearbanned"]


def reference(message):
    """Keys, addresses and signatures from python3-ecdsa for a fresh secret."""
    secret = bytes([1]) + secrets.token_bytes(31)
    done = subprocess.run(["/usr/bin/python3", REFERENCE, KEY_PREFIX, SCRIPT_PREFIX, secret.hex(),
                           message.encode().hex()], capture_output=True, text=True, check=True)
    return json.loads(done.stdout)


def expect_error(node, code, message, method, *params):
    try:
        node.rpc(method, *params)
    except RpcError as e:
        assert (e.code, e.message) == (code, message), \
            "%s %r: %r %r" % (method, params, e.code, e.message)
        return
    raise AssertionError("%s %r succeeded" % (method, params))


def getinfo_raw(node, wallet=True):
    body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": "getinfo", "params": []}).encode()
    _, text = node.rpc_raw(body)
    reply = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    result = dict(reply)["result"]
    members = GETINFO_WALLET_MEMBERS if wallet else GETINFO_MEMBERS
    assert [name for name, _ in result] == members, result
    reals = ["moneysupply", "difficulty", "paytxfee", "mininput"]
    if wallet:
        reals += ["balance", "veilmix_balance", "newmint", "stake"]
    for name in reals:
        assert re.search(r'"%s":-?\d+\.\d{8}[,}]' % name, text), (name, text)
    assert '"proxy":""' in text and '"protocolversion":95605' in text, text
    info = dict(result)
    if wallet:
        assert info["walletversion"] == 60000 and info["balance"] == 0, info
        # A new wallet's pool was made at its first start, moments ago.
        assert abs(info["keypoololdest"] - time.time()) < 600, info
        assert info["keypoolsize"] == 1001, info
    return info


def addresses_and_signatures(node):
    message = "Pelmora test message %s" % secrets.token_hex(4)
    ref = reference(message)
    for form in ("compressed", "uncompressed"):
        by_key = node.rpc("validatepubkey", ref[form])
        assert by_key == {"isvalid": True, "address": ref["address_" + form],
                          "iscompressed": form == "compressed", "ismine": False}, by_key
        by_address = node.rpc("validateaddress", ref["address_" + form])
        assert by_address == {"isvalid": True, "address": ref["address_" + form],
                              "ismine": False}, by_address
        assert node.rpc("verifymessage", ref["address_" + form], ref["signature_" + form],
                        message) is True
        assert node.rpc("verifymessage", ref["address_" + form], ref["signature_" + form],
                        message + "!") is False, "a tampered message is refused"
    assert node.rpc("validateaddress", ref["scriptaddress"])["isvalid"] is True
    assert node.rpc("validateaddress", "not-an-address") == {"isvalid": False}
    expect_error(node, -3, "Address does not refer to key", "verifymessage",
                 ref["scriptaddress"], ref["signature_compressed"], message)
    expect_error(node, -5, "Malformed base64 encoding", "verifymessage",
                 ref["address_compressed"], "abc*", message)


def file_digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def ban_list_round_trip(node):
    path = os.path.join(node.datadir, "banlist.dat")
    assert node.rpc("listbanned") == []
    assert node.rpc("setban", "192.168.0.6", "add") is None
    assert node.rpc("setban", "10.0.0.0/8", "add", 3600) is None
    expect_error(node, -23, "Error: IP/Subnet already banned", "setban", "10.1.2.3", "add")
    expect_error(node, -1, "Error: Unban failed", "setban", "10.1.2.3", "remove")
    expect_error(node, -23, "Error: Invalid IP/Subnet", "setban", "localhost", "add")
    listed = node.rpc("listbanned")
    assert [e["address"] for e in listed] == ["10.0.0.0/8", "192.168.0.6/32"], listed
    single = listed[1]
    assert single["banned_until"] == single["ban_created"] + 86400, single
    assert single["ban_reason"] == "manually added", single
    with_bans = file_digest(path)

    # The file carries the list over a restart.
    node.stop()
    node.start()
    assert node.rpc("listbanned") == listed

    assert node.rpc("clearbanned") is None
    assert node.rpc("listbanned") == []
    assert file_digest(path) != with_bans, "banlist.dat rewritten by clearbanned"
    node.stop()
    node.start()
    assert node.rpc("listbanned") == [], "the emptied list survives a restart"


def added_nodes(node):
    name = "127.0.0.1:%d" % node.port
    assert node.rpc("addnode", name, "add") is None
    expect_error(node, -23, "Error: Node already added", "addnode", name, "add")
    assert node.rpc("getaddednodeinfo", False) == {"addednode": name}
    assert node.rpc("addnode", name, "remove") is None
    expect_error(node, -24, "Error: Node has not been added.", "addnode", name, "remove")
    expect_error(node, -24, "Error: Node has not been added.", "getaddednodeinfo", True, name)


def peer_snapshot(node):
    """The first getpeerinfo reply that lists exactly one peer."""
    found = []

    def one_peer():
        peers = node.rpc("getpeerinfo")
        if len(peers) == 1 and node.rpc("getconnectioncount") >= 1:
            found.append(peers[0])
            return True
        return False
    wait_until(one_peer, what="node %d to list its peer" % node.index)
    return found[0]


def two_connected_nodes(a, b):
    before_a = a.rpc("getnettotals")
    assert a.rpc("getconnectioncount") == 0 and a.rpc("getpeerinfo") == []
    assert before_a["totalbytesrecv"] == 0 and before_a["totalbytessent"] == 0, before_a
    b.start(["-connect=127.0.0.1:%d" % a.port, "-disablewallet"])
    getinfo_raw(b, wallet=False)
    out = peer_snapshot(b)
    assert out["addr"] == "127.0.0.1:%d" % a.port and out["inbound"] is False, out
    assert re.fullmatch(r"[0-9a-f]{8,}", out["services"]), out
    assert isinstance(out["pingtime"], float), out
    inc = peer_snapshot(a)
    assert inc["inbound"] is True and inc["addr"].startswith("127.0.0.1:"), inc
    assert a.rpc("ping") is None

    # What b sends, a receives.
    wait_until(lambda: a.rpc("getnettotals")["totalbytesrecv"] > 0, what="a to receive")
    wait_until(lambda: b.rpc("getnettotals")["totalbytessent"] > 0, what="b to send")
    after_a = a.rpc("getnettotals")
    assert after_a["timemillis"] >= before_a["timemillis"]

    # Banned, the peer's address is refused from then on.
    assert a.rpc("setban", "127.0.0.1", "add") is None
    wait_until(lambda: "connection from 127.0.0.1" in a.debug_log and
               "dropped (banned)" in a.debug_log, what="the banned peer to be refused")
    assert a.rpc("clearbanned") is None


def sporks(node):
    """Without the spork key nothing signed is listed and nothing can be signed, a 64-bit value
    included."""
    assert node.rpc("spork", "show") == {}
    assert node.rpc("spork", "SPORK_2_SWIFTLOCK", 978307200) == "failure"
    assert node.rpc("spork", "SPORK_99", 1) == "Invalid spork name"
    assert node.rpc("spork", "SPORK_8_MASTERNODE_PAYMENT_ENFORCEMENT", 4070908800) == "failure"
    # The client converts no spork argument, so the value arrives as a string.
    status, _ = node.cli("spork", "SPORK_2_SWIFTLOCK", "978307200", check=False)
    assert status == 1, status


def misfitting_parameters(node):
    """Every listed command, called with parameters it does not take, answers an error object."""
    names = [line.split(" ")[0] for line in node.rpc("help").split("\n") if line]
    for name in OWN_COMMANDS:
        assert name in names, name
    # It takes any parameters and ignores them all.
    for name in [n for n in names if n != "listaddressgroupings"]:
        try:
            node.rpc(name, *(["x"] * 9))
        except RpcError as e:
            if name in OWN_COMMANDS + ["help", "stop"]:
                assert e.code == -1 and e.message == node.rpc("help", name), (name, e.message)
            continue
        raise AssertionError("%s took nine parameters" % name)
    assert node.rpc("getconnectioncount") is not None, "the node still answers"


def alert_key_through_stdin(node):
    """The client hands the key over on its standard input; a key that is not the network's is
    refused after signing."""
    der_hex = subprocess.run(["openssl", "ecparam", "-name", "secp256k1", "-genkey", "-noout",
                              "-outform", "DER", "-param_enc", "explicit"], capture_output=True, check=True).stdout.hex()
    done = subprocess.run([os.path.join(node.bindir, "pelmora-cli"), "-datadir=" + node.datadir,
                           "-stdin", "sendalert", "Test alert"], capture_output=True, text=True,
                          input="%s\n95000\n96000\n5\n80\n" % der_hex, timeout=120)
    assert done.returncode != 0, done.stdout
    assert "Failed to process alert." in done.stderr + done.stdout, (done.stderr, done.stdout)
    assert der_hex not in done.stderr + done.stdout + node.debug_log, "the key is never shown"


def held_connections(node):
    """Four silent connections and four that sent half a request, on the default four workers:
    getinfo on a fifth is answered long before the 30 s idle deadline would free a worker."""
    held = []
    try:
        for i in range(8):
            s = socket.create_connection(("127.0.0.1", node.rpcport), timeout=10)
            if i >= 4:
                s.sendall(b"POST / HTTP/1.1\r\nContent-Length: 40\r\n")
            held.append(s)
        time.sleep(0.2)
        assert node.rpc("getinfo", timeout=10)["blocks"] >= 0
    finally:
        for s in held:
            s.close()


def reply_under_load(node, method, *params):
    """The call's status and reply, sent while eight other clients keep calling getinfo; the
    reply must come whole (http.client reads it to its Content-Length)."""
    stop = threading.Event()

    def busy():
        while not stop.is_set():
            try:
                node.rpc("getinfo", timeout=10)
            except (OSError, RpcError, http.client.HTTPException):
                return  # the node is going

    threads = [threading.Thread(target=busy) for _ in range(8)]
    for t in threads:
        t.start()
    try:
        time.sleep(0.3)
        body = json.dumps({"jsonrpc": "1.0", "id": 7, "method": method,
                           "params": list(params)}).encode()
        status, text = node.rpc_raw(body, timeout=30)
    finally:
        stop.set()
        for t in threads:
            t.join()
    return status, json.loads(text)


def encrypted_wallet_deadline(node):
    """An encrypted wallet adds "unlocked_until" before "errors": 0 while locked, the unlock's
    end while a timed unlock runs."""
    status, reply = reply_under_load(node, "encryptwallet", "correct horse")
    assert status == 200 and reply["error"] is None, reply
    assert reply["result"].startswith("wallet encrypted; Pelmora server stopping"), reply
    assert node.wait() == 0, "encryptwallet stops the node"
    node.start()

    def members_and_deadline():
        body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": "getinfo",
                           "params": []}).encode()
        _, text = node.rpc_raw(body)
        result = dict(json.loads(text, object_pairs_hook=lambda pairs: pairs))["result"]
        return [name for name, _ in result], dict(result)["unlocked_until"]

    names, deadline = members_and_deadline()
    assert names == GETINFO_WALLET_MEMBERS[:-1] + ["unlocked_until", "errors"], names
    assert deadline == 0
    before = int(time.time())
    node.rpc("walletpassphrase", "correct horse", 600)
    _, deadline = members_and_deadline()
    assert before + 600 <= deadline <= int(time.time()) + 600, deadline
    node.rpc("walletlock")
    assert members_and_deadline()[1] == 0


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=2, keep=args.keep) as nodes:
        a, b = nodes
        a.start()
        getinfo_raw(a)
        held_connections(a)
        addresses_and_signatures(a)
        added_nodes(a)
        misfitting_parameters(a)
        sporks(a)
        alert_key_through_stdin(a)
        ban_list_round_trip(a)
        two_connected_nodes(a, b)
        assert b.stop() == 0
        encrypted_wallet_deadline(a)
        status, reply = reply_under_load(a, "stop")
        assert (status, reply) == (200, {"result": "Pelmora server stopping", "error": None,
                                         "id": 7}), reply
        assert a.wait() == 0


if __name__ == "__main__":
    main()
