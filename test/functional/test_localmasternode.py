"""The node's own masternode on running nodes on 127.0.0.1.

A mines the chain built here and is the controller wallet; M runs "-masternode" with
"-masternodeaddr=127.0.0.1:<its port>" and its own 50,000-coin collateral; R runs "-masternode"
with no coins and its key on the command line. M and R connect to A. One transaction, back-dated
so that its 15th confirmation lies in the past, pays the three collaterals (M's, A's for R, and
one for a key known only here).

M reaches status 1, its mixing thread pings, and A lists it; its stop gives status 3 and drops it from M's own list while A
keeps it (A last saw it moments ago, not 1,800 s before). A, restarted with a masternode.conf of
mode 0600 and CRLF line ends and "-mnconflock", runs start-alias for R, which then answers
"masternode started remotely"; an announcement of R's key on another collateral does not take it
over. start-many, stop-many, list-conf (no key in it), outputs, status, debug, count, current,
winners and enforce are checked as raw JSON; genkey decodes to prefix 178 and 32 key bytes without
a compression byte; R's vote shows as "YAY" in A's "votes" mode. Failed start rows carry their
reason (a key that does not decode, a collateral not in the wallet)."""
import json
import re
import time

from chainbuild import Key, base58check_decode
from harness import NodeSet, parse_args, wait_until
from mnnet import (collaterals, listed, masternode_options, past_block, processed, reference,
                   sync, write_masternode_conf)
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain, submit
from peerwire import ScriptedPeer

M_KEY = Key(0x4D41535445524E31, KEY_PREFIX, SECRET_PREFIX)
R_KEY = Key(0x4D41535445524E32, KEY_PREFIX, SECRET_PREFIX)
OTHER_COLLATERAL_KEY = Key(0xC0FFEE0D15, KEY_PREFIX, SECRET_PREFIX)
FIRST_BLOCKS = 30


def raw_result(node, method, *params):
    """The reply's "result" exactly as the node wrote it (repeated keys and all)."""
    body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method,
                       "params": list(params)}).encode()
    _, text = node.rpc_raw(body)
    match = re.match(r'^\{"result":(.*),"error":null,"id":1\}\s*$', text, re.S)
    assert match, (method, params, text)
    return match.group(1)


def main():
    args = parse_args()
    with NodeSet(args.bindir, count=3, keep=args.keep) as (a, m, r):
        a.start(["-listen=1"])
        m.write_config(["masternode=1", "masternodeaddr=127.0.0.1:%d" % m.port,
                        "masternodeprivkey=" + M_KEY.wif])
        m.start(["-connect=127.0.0.1:%d" % a.port])
        r.start(masternode_options(r, R_KEY, ["-connect=127.0.0.1:%d" % a.port]))
        assert "-masternodeprivkey was given on the command line" in r.debug_log
        assert "-masternodeprivkey was given on the command line" not in m.debug_log
        wait_until(lambda: len(a.rpc("getpeerinfo")) >= 2, what="A to have M and R")

        chain = NodeChain(a, budget=70)
        assert a.rpc("importprivkey", chain.key.wif, "miner") is None
        chain.extend(a, FIRST_BLOCKS)
        m_address = m.rpc("getnewaddress")
        a_address = a.rpc("getnewaddress", "masternode r1")
        txid, index = collaterals(a, chain, [m_address, a_address, OTHER_COLLATERAL_KEY.address])
        for _ in range(15):
            submit(a, past_block(chain, []))
        sync((a, m, r), chain)

        # M's own collateral: the mixing thread may have started M already, else the command
        # does; from then on the thread pings.
        n_m = index[m_address]
        assert m.rpc("masternode", "start") == "successfully started masternode"
        pings = m.debug_log.count("CActiveMasternode::Vmeep() - RelayMasternodeEntryPing")
        wait_until(lambda: m.debug_log.count("CActiveMasternode::Vmeep() - RelayMasternodeEntryPing")
                   > pings, timeout=150, what="M's mixing thread to ping")
        assert raw_result(m, "masternode", "debug") == '"successfully started masternode"'
        vin_m = "CTxIn(COutPoint(%s, %d), scriptSig=)" % (txid[:10], n_m)
        assert raw_result(m, "masternode", "status") == (
            '{"vin":"%s","service":"127.0.0.1:%d","status":1,"pubKeyMasternode":"%s",'
            '"notCapableReason":""}' % (vin_m, m.port, M_KEY.address))
        wait_until(lambda: listed(a, txid, n_m), what="A to list M")
        assert listed(m, txid, n_m)
        # Locked once announced: no send may spend it, and it is no candidate any more.
        assert raw_result(m, "masternode", "outputs") == "{}"

        # A as controller: masternode.conf with CRLF line ends, collaterals locked.
        n_r = index[a_address]
        assert a.stop() == 0
        write_masternode_conf(a, ["r1 127.0.0.1:%d %s %s %d" % (r.port, R_KEY.wif, txid, n_r)],
                              "\r\n")
        a.start(["-listen=1", "-mnconflock"])
        assert "Locking Masternodes:\n" in a.debug_log
        wait_until(lambda: len(a.rpc("getpeerinfo")) >= 2, timeout=90, what="M and R back")
        assert raw_result(a, "masternode", "list-conf") == (
            '{"masternode":{"alias":"r1","address":"127.0.0.1:%d","txHash":"%s",'
            '"outputIndex":"%d"}}' % (r.port, txid, n_r))
        assert R_KEY.wif not in raw_result(a, "masternode", "list-conf")
        assert raw_result(a, "masternode", "outputs") == "{}"
        def started_remotely():
            # R drops an announcement that comes while its chain lock is busy: A sends again.
            assert raw_result(a, "masternode", "start-alias", "r1") == \
                '{"alias":"r1","result":"successful"}'
            return r.rpc("masternode", "status")["status"] == 9
        wait_until(started_remotely, what="R to be started remotely")
        assert r.rpc("masternode", "start") == "masternode started remotely"
        assert raw_result(r, "masternode", "debug") == '"masternode started remotely"'
        vin_r = "CTxIn(COutPoint(%s, %d), scriptSig=)" % (txid[:10], n_r)
        assert r.rpc("masternode", "status")["vin"] == vin_r

        # Another collateral announced for R's key does not take the running masternode over.
        n_o = index[OTHER_COLLATERAL_KEY.address]
        announcement = bytes.fromhex(reference(
            kind="vmee", secret="%064x" % OTHER_COLLATERAL_KEY.secret, ip="127.0.0.1",
            port=r.port, prevhash=txid, n=n_o, sigtime=int(time.time()),
            pubkey=OTHER_COLLATERAL_KEY.pubkey.hex(), pubkey2=R_KEY.pubkey.hex(), count=-1,
            current=-1, lastseen=0, protocol=95605, percent=0)["payload"])
        peer = ScriptedPeer(r.port)
        try:
            peer.handshake(subversion=b"/taker:1.0/", nonce=0x44444444)

            def other_listed():
                # R drops an announcement that comes while its chain lock is busy: sent again.
                peer.send("vmee", announcement)
                return listed(r, txid, n_o)
            wait_until(other_listed, interval=1, what="R to list the other collateral")
        finally:
            peer.close()
        assert r.rpc("masternode", "status")["vin"] == vin_r
        assert r.rpc("masternode", "status")["status"] == 9

        assert raw_result(a, "masternode", "start-many") == (
            '{"overall":"Successfully started 1 masternodes, failed to start 0, total 1",'
            '"detail":{"status":{"alias":"r1","result":"succesful"}}}')

        # R votes; A shows the vote.
        assert raw_result(r, "masternode", "vote", "yay") == "null"
        wait_until(lambda: a.rpc("masternodelist", "votes").get("%s-%d" % (txid, n_r)) == "YAY",
                   what="A to hold R's vote")

        assert raw_result(a, "masternode", "count") == "2"
        assert raw_result(a, "masternode", "count", "both") == '"2 / 2"'
        current = raw_result(a, "masternode", "current")
        assert re.match(r'^\{"IP:port":"127\.0\.0\.1:(%d|%d)","protocol":95605,"vin":"%s",'
                        r'"pubkey":"[1-9A-HJ-NP-Za-km-z]+","lastseen":\d+,"activeseconds":-?\d+\}$'
                        % (m.port, r.port, txid), current), current
        best = a.rpc("getblockcount")
        assert raw_result(a, "masternode", "winners") == "{" + ",".join(
            '"%d":""' % h for h in range(best - 10, best + 20)) + "}"
        assert raw_result(a, "masternode", "enforce") == "4085657524"

        # genkey: this network's secret-key prefix and 32 key bytes, no compression byte.
        payload = base58check_decode(a.rpc("masternode", "genkey"))
        assert payload[0] == 178 and len(payload) == 33, payload.hex()

        # M stops: status 3, gone from its own list; A last saw it moments ago and keeps it.
        assert m.rpc("masternode", "stop") == "successfully stopped masternode"
        assert m.rpc("masternode", "status")["status"] == 3
        assert not listed(m, txid, n_m)
        processed(a)
        assert listed(a, txid, n_m)
        assert raw_result(m, "masternode", "outputs") == '{"%s":"%d"}' % (txid, n_m)

        assert raw_result(a, "masternode", "stop-many") == (
            '{"overall":"Successfully stopped 1 masternodes, failed to stop 0, total 1",'
            '"detail":{"status":{"alias":"r1","result":"successful"}}}')
        assert not listed(a, txid, n_r)
        # The stop unlocked R's collateral in the controller's wallet.
        assert raw_result(a, "masternode", "outputs") == '{"%s":"%d"}' % (txid, n_r)
        assert raw_result(a, "masternode", "debug") == '"No problems were found"'

        # A start that fails says why in its row: a key that does not decode, a collateral the
        # wallet does not hold.
        assert a.stop() == 0
        write_masternode_conf(a, ["badkey 127.0.0.1:%d notakey %s %d" % (r.port, txid, n_r),
                                  "nocoll 127.0.0.1:%d %s %s 7" % (r.port, R_KEY.wif, "ab" * 32)])
        a.start(["-listen=1"])
        bad_key_row = '{"alias":"badkey","result":"failed","errorMessage":"Invalid private key."}'
        assert raw_result(a, "masternode", "start-alias", "badkey") == bad_key_row
        assert raw_result(a, "masternode", "start-many") == (
            '{"overall":"Successfully started 0 masternodes, failed to start 2, total 2",'
            '"detail":{"status":' + bad_key_row + ',"status":{"alias":"nocoll","result":"failed",'
            '"errorMessage":"could not allocate vin"}}}')

        for node in (a, m, r):
            assert node.stop() == 0, node.index
    print("local masternode: own start and stop, remote start, commands and vote hold")


if __name__ == "__main__":
    main()
