"""The chain, raw-transaction and mining commands against running pelmorad processes fed with
blocks built and solved here: block hashes checked against an independent double SHA-256 of the
80 header bytes, transactions against the Python decoder of their bytes, a spend round-tripped
from createrawtransaction to a block, getwork's data and midstate against an independent SHA-256,
a getwork solution taken into the chain, the templates and information members, and every listed
command called with parameters it does not take."""
import hashlib
import json
import os
import struct
import subprocess
import time

import nodechain
from chainbuild import (COIN, Key, decode_tx, hash_hex, script_address, sha256d, solver_path,
                        target_of)
from harness import NodeSet, RpcError, parse_args, wait_until
from nodechain import (KEY_PREFIX, SCRIPT_PREFIX, SECRET_PREFIX, WORK_LIMIT_BITS, WORK_REWARD,
                       NodeChain, RawTx, submit)

HERE = os.path.dirname(os.path.abspath(__file__))
GETWORK_REFERENCE = os.path.join(HERE, "..", "rpc", "getwork_reference.py")
HEIGHT = 12

BLOCK_KEYS = ["hash", "confirmations", "size", "height", "version", "merkleroot", "mint", "time",
              "nonce", "bits", "difficulty", "blocktrust", "chaintrust", "previousblockhash",
              "nextblockhash", "flags", "proofhash", "entropybit", "modifier", "modifierv2", "tx"]

# The node's whole command table; no other name may be listed.
KNOWN_COMMANDS = set("""
help stop getbestblockhash getblockcount getconnectioncount getpeerinfo addnode getaddednodeinfo
ping setban listbanned clearbanned getnettotals getdifficulty getinfo getrawmempool getblock
getblockbynumber getblockhash getrawtransaction createrawtransaction decoderawtransaction
decodescript signrawtransaction sendrawtransaction getcheckpoint sendalert validateaddress
validatepubkey verifymessage searchrawtransactions spork masternode masternodelist veilmix
getmininginfo getstakinginfo getnewaddress getnewpubkey getaccountaddress setaccount getaccount
getaddressesbyaccount sendtoaddress getreceivedbyaddress getreceivedbyaccount
listreceivedbyaddress listreceivedbyaccount backupwallet keypoolrefill walletpassphrase
walletpassphrasechange walletlock encryptwallet getbalance move sendfrom sendmany
addmultisigaddress addredeemscript gettransaction listtransactions listaddressgroupings
signmessage getwork getworkex listaccounts getblocktemplate submitblock listsinceblock
dumpprivkey dumpwallet importprivkey setgenerate getgenerate importwallet importaddress
listunspent settxfee getsubsidy getstakesubsidy reservebalance createmultisig checkwallet
repairwallet resendtx makekeypair checkkernel getnewstealthaddress liststealthaddresses
scanforalltxns scanforstealthtxns importstealthaddress sendtostealthaddress
""".split())
CHAIN_COMMANDS = ["getbestblockhash", "getblockcount", "getdifficulty", "getrawmempool",
                  "getblock", "getblockbynumber", "getblockhash", "getrawtransaction",
                  "createrawtransaction", "decoderawtransaction", "decodescript",
                  "signrawtransaction", "sendrawtransaction", "getcheckpoint",
                  "searchrawtransactions", "getmininginfo", "getstakinginfo", "getwork",
                  "getworkex", "getblocktemplate", "submitblock", "listunspent", "getsubsidy",
                  "getstakesubsidy", "checkkernel"]


def expect_error(node, code, message, method, *params):
    """The call fails with this code and this whole message (None: any message)."""
    error = nodechain.expect_error(node, code, message or "", method, *params)
    assert message is None or error.message == message, (method, params, error.message)


def ordered(node, method, *params):
    """The result with its members as (name, value) lists, repeated names kept."""
    body = json.dumps({"jsonrpc": "1.0", "id": 1, "method": method, "params": list(params)})
    _, text = node.rpc_raw(body.encode())
    reply = json.loads(text, object_pairs_hook=lambda pairs: pairs)
    assert dict(reply)["error"] is None, text
    return dict(reply)["result"]


def header_of(block_json):
    """The 80 header bytes from getblock's members, laid out independently of the node."""
    return (struct.pack("<i", block_json["version"]) +
            bytes.fromhex(block_json.get("previousblockhash", "00" * 32))[::-1] +
            bytes.fromhex(block_json["merkleroot"])[::-1] +
            struct.pack("<III", block_json["time"], int(block_json["bits"], 16),
                        block_json["nonce"]))


def swap_words(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def build_chain(node, key):
    chain = NodeChain(node, key, budget=HEIGHT)
    chain.extend(node, HEIGHT)
    return chain


def chain_queries(node, blocks):
    assert node.rpc("getblockcount") == HEIGHT
    assert node.rpc("getbestblockhash") == hash_hex(blocks[-1].hash())
    assert node.rpc("getrawmempool") == []
    genesis_hash = node.rpc("getblockhash", 0)
    for height, block in enumerate(blocks, 1):
        assert node.rpc("getblockhash", height) == hash_hex(block.hash()), height
    expect_error(node, -1, "Block number out of range.", "getblockhash", -1)
    expect_error(node, -1, "Block number out of range.", "getblockhash", HEIGHT + 1)
    expect_error(node, -1, "Block number out of range.", "getblockbynumber", HEIGHT + 1)
    expect_error(node, -1, None, "getblockhash", "1")
    expect_error(node, -5, "Block not found", "getblock", "00" * 32)

    for height in (0, 1, HEIGHT // 2, HEIGHT):
        hash_text = node.rpc("getblockhash", height)
        brief = ordered(node, "getblock", hash_text)
        names = [name for name, _ in brief]
        wanted = [k for k in BLOCK_KEYS
                  if not (k == "previousblockhash" and height == 0)
                  and not (k == "nextblockhash" and height == HEIGHT)]
        assert names == wanted, (height, names)
        members = dict(brief)
        # The printed hash is the double SHA-256 of the header bytes laid out from the members.
        assert hash_hex(hashlib.sha256(hashlib.sha256(header_of(members)).digest()).digest()) \
            == hash_text, height
        assert members["confirmations"] == HEIGHT - height + 1
        assert members["height"] == height
        assert members["flags"].startswith("proof-of-work"), members["flags"]
        assert all(len(txid) == 64 for txid in members["tx"])
        if height:
            block = blocks[height - 1]
            assert members["size"] == len(block.serialize()), height
            assert members["tx"] == [hash_hex(tx.txid()) for tx in block.txs]
            assert members["bits"] == "%08x" % WORK_LIMIT_BITS
            assert members["previousblockhash"] == hash_hex(block.prev)

        full = ordered(node, "getblock", hash_text, True)
        assert [name for name, _ in full] == names
        for tx in dict(full)["tx"]:
            assert [name for name, _ in tx] == ["txid", "version", "time", "locktime", "vin",
                                                "vout"], tx
        assert node.rpc("getblockbynumber", height, True) == node.rpc("getblock", hash_text, True)
        if height:
            tx = dict(dict(full)["tx"][0])
            ref = decode_tx(blocks[height - 1].txs[0].serialize())
            assert tx["txid"] == ref["txid"]
            assert dict(tx["vin"][0])["coinbase"] == ref["vin"][0]["scriptSig"]

    genesis = node.rpc("getblock", genesis_hash)
    assert node.rpc("getcheckpoint") == {
        "synccheckpoint": genesis_hash, "height": 0,
        "timestamp": time.strftime("%Y-%m-%d %H:%M:%S UTC", time.gmtime(genesis["time"])),
        "policy": "rolling"}
    assert isinstance(node.rpc("getdifficulty"), float)


def compare_decoded(decoded, raw):
    """The node's decoding of raw against the independent one."""
    ref = decode_tx(raw)
    for name in ("txid", "version", "time", "locktime"):
        assert decoded[name] == ref[name], (name, decoded[name], ref[name])
    assert len(decoded["vin"]) == len(ref["vin"])
    for got, want in zip(decoded["vin"], ref["vin"]):
        assert (got["txid"], got["vout"], got["scriptSig"]["hex"], got["sequence"]) == \
            (want["txid"], want["vout"], want["scriptSig"], want["sequence"]), (got, want)
    assert len(decoded["vout"]) == len(ref["vout"])
    for n, (got, want) in enumerate(zip(decoded["vout"], ref["vout"])):
        assert got["n"] == n
        assert round(got["value"] * COIN) == want["value"], (got, want)
        assert got["scriptPubKey"]["hex"] == want["script"], (got, want)


def raw_round_trip(node, key, other, chain):
    funding = chain.blocks[0].txs[0]
    txid = hash_hex(funding.txid())
    outputs = {other.address: (WORK_REWARD - COIN) / COIN}
    raw = node.rpc("createrawtransaction", [{"txid": txid, "vout": 0}], outputs)
    decoded = node.rpc("decoderawtransaction", raw)
    compare_decoded(decoded, bytes.fromhex(raw))
    assert decoded["vin"][0]["scriptSig"] == {"asm": "", "hex": ""}
    script = decoded["vout"][0]["scriptPubKey"]
    assert (script["type"], script["reqSigs"], script["addresses"]) == \
        ("pubkeyhash", 1, [other.address]), script

    # The node's wallet does not hold the key; the given key signs.
    assert node.rpc("signrawtransaction", raw)["complete"] is False
    expect_error(node, -8, "Invalid sighash param", "signrawtransaction", raw, None, [key.wif],
                 "all")
    signed = node.rpc("signrawtransaction", raw, None, [key.wif])
    assert signed["complete"] is True, signed
    compare_decoded(node.rpc("decoderawtransaction", signed["hex"]), bytes.fromhex(signed["hex"]))
    spend_id = decode_tx(bytes.fromhex(signed["hex"]))["txid"]

    assert node.rpc("sendrawtransaction", signed["hex"]) == spend_id
    assert node.rpc("getrawmempool") == [spend_id]
    assert node.rpc("sendrawtransaction", signed["hex"]) == spend_id, "again, from the pool"
    pooled = node.rpc("getrawtransaction", spend_id, 1)
    assert pooled["hex"] == signed["hex"] and "blockhash" not in pooled, pooled
    assert node.rpc("getrawtransaction", spend_id) == signed["hex"]

    # Mined into the next block, it shows its block and both times.
    block = chain.next_block([RawTx(bytes.fromhex(signed["hex"]))],
                             not_before=decode_tx(bytes.fromhex(signed["hex"]))["time"])
    submit(node, block)
    assert node.rpc("getrawmempool") == []
    expect_error(node, -5, "transaction already in block " + hash_hex(block.hash()),
                 "sendrawtransaction", signed["hex"])
    confirmed = ordered(node, "getrawtransaction", spend_id, 1)
    names = [name for name, _ in confirmed]
    assert names == ["hex", "txid", "version", "time", "locktime", "vin", "vout", "blockhash",
                     "confirmations", "time", "blocktime"], names
    members = dict(confirmed)
    assert members["blockhash"] == hash_hex(block.hash()) and members["confirmations"] == 1
    assert [v for n, v in confirmed if n == "time"] == \
        [decode_tx(bytes.fromhex(signed["hex"]))["time"], block.time]
    assert node.rpc("getblock", hash_hex(block.hash()))["tx"][1] == spend_id

    # Scripts: a 2-of-2 multisig and the empty script, with their script addresses.
    multisig = bytes([0x52, 33]) + key.pubkey + bytes([33]) + other.pubkey + bytes([0x52, 0xae])
    shown = node.rpc("decodescript", multisig.hex())
    assert list(shown) == ["asm", "reqSigs", "type", "addresses", "p2sh"], shown
    assert (shown["type"], shown["reqSigs"]) == ("multisig", 2), shown
    assert shown["addresses"] == [key.address, other.address], shown
    assert shown["p2sh"] == script_address(multisig, SCRIPT_PREFIX), shown
    assert node.rpc("decodescript", "") == {"asm": "", "type": "nonstandard",
                                            "p2sh": script_address(b"", SCRIPT_PREFIX)}

    expect_error(node, -32601, "Method not found", "GetBlockCount")
    expect_error(node, -32601, "Method not found", "getpoolinfo")
    expect_error(node, -22, "TX decode failed", "decoderawtransaction", "zz")
    assert node.rpc("submitblock", block.serialize().hex()) == "rejected", "known already"
    expect_error(node, -22, "Block decode failed", "submitblock", "zz")


def getwork_reference(data):
    done = subprocess.run(["/usr/bin/python3", GETWORK_REFERENCE, data], capture_output=True,
                          text=True, check=True)
    return json.loads(done.stdout)


def work_and_templates(a, blocks):
    """a has a peer now, so it hands out work."""
    tip = blocks[-1]
    work = ordered(a, "getwork")
    assert [name for name, _ in work] == ["midstate", "data", "hash1", "target"], work
    work = dict(work)
    ref = getwork_reference(work["data"])
    assert ref["padding_ok"], work["data"]
    assert work["midstate"] == ref["midstate"], (work["midstate"], ref["midstate"])
    assert work["target"] == ref["target"]
    assert work["hash1"] == "00" * 32 + "00000080" + "00" * 24 + "00010000"
    header = bytes.fromhex(ref["header"])
    assert header[4:36] == tip.hash(), "built on the tip"

    # A second request changes the extra nonce, so the merkle root, not the parent.
    second = getwork_reference(a.rpc("getwork")["data"])["header"]
    assert second[8:72] == ref["header"][8:72] and second[72:136] != ref["header"][72:136]

    # Solved here, the first version is taken into the chain.
    done = subprocess.run([solver_path(), header.hex()], capture_output=True, text=True,
                          check=True)
    solved = bytes.fromhex(done.stdout.strip())
    assert solved[:76] == header[:76]
    data = swap_words(solved + swap_words(bytes.fromhex(work["data"]))[80:])
    expect_error(a, -8, "Invalid parameter", "getwork", data.hex()[:-2])
    assert a.rpc("getwork", data.hex()) is True
    new_hash = hash_hex(sha256d(solved))
    assert a.rpc("getblockcount") == len(blocks) + 1
    assert a.rpc("getbestblockhash") == new_hash
    assert a.rpc("getwork", data.hex()) is False, "its block is not on the new tip"
    new_tip = a.rpc("getblock", new_hash)

    extended = ordered(a, "getworkex")
    assert [name for name, _ in extended] == ["data", "target", "coinbase", "merkle"], extended
    extended = dict(extended)
    ex_header = bytes.fromhex(getwork_reference(extended["data"])["header"])
    assert ex_header[4:36] == bytes.fromhex(new_hash)[::-1]
    # Only the coinbase: its id is the merkle root and the branch is empty.
    assert extended["merkle"] == []
    assert ex_header[36:68] == sha256d(bytes.fromhex(extended["coinbase"]))
    assert decode_tx(bytes.fromhex(extended["coinbase"]))["vin"][0]["txid"] == "00" * 32

    template = ordered(a, "getblocktemplate")
    assert [name for name, _ in template] == [
        "version", "previousblockhash", "transactions", "coinbaseaux", "coinbasevalue", "target",
        "mintime", "mutable", "noncerange", "sigoplimit", "sizelimit", "curtime", "bits",
        "height"], template
    template = dict(template)
    assert template["previousblockhash"] == new_hash
    assert template["height"] == len(blocks) + 2
    assert template["mintime"] == new_tip["time"] - 16199
    assert int(template["target"], 16) == target_of(int(template["bits"], 16))
    assert template["mutable"] == ["time", "transactions", "prevblock"]
    assert template["transactions"] == []
    assert dict(template["coinbaseaux"]) == {"flags": ""}
    expect_error(a, -8, "Invalid mode", "getblocktemplate", {"mode": "proposal"})

    mining = ordered(a, "getmininginfo")
    assert [name for name, _ in mining] == [
        "blocks", "currentblocksize", "currentblocktx", "difficulty", "blockvalue", "netmhashps",
        "netstakeweight", "errors", "pooledtx", "stakeweight", "testnet"], mining
    mining = dict(mining)
    assert mining["blocks"] == len(blocks) + 1 and mining["testnet"] is False
    assert mining["pooledtx"] == 0 and mining["currentblocktx"] == 0
    staking = ordered(a, "getstakinginfo")
    assert [name for name, _ in staking] == [
        "enabled", "staking", "errors", "currentblocksize", "currentblocktx", "pooledtx",
        "difficulty", "search-interval", "weight", "netstakeweight", "expectedtime"], staking
    assert a.rpc("checkkernel", []) == {"found": False}
    assert isinstance(a.rpc("getsubsidy"), int)


def misfitting_parameters(node):
    """Only the table's commands are listed; each answers wrong counts and kinds with an error
    object, and the node goes on answering."""
    names = [line.split(" ")[0] for line in node.rpc("help").split("\n") if line]
    assert set(names) <= KNOWN_COMMANDS, sorted(set(names) - KNOWN_COMMANDS)
    for name in CHAIN_COMMANDS:
        assert name in names, name
    for name in names:
        try:
            node.rpc(name, *(["x"] * 12))
            # listaddressgroupings takes any number of parameters.
            assert name not in CHAIN_COMMANDS, "%s took twelve parameters" % name
        except RpcError as e:
            assert isinstance(e.code, int) and e.code != 0 and e.message, (name, e.code)
            if name in CHAIN_COMMANDS:
                assert (e.code, e.message) == (-1, node.rpc("help", name)), (name, e.message)
    # Kinds no command takes in every place; stop and setgenerate would act on them.
    for name in names:
        if name in ("stop", "setgenerate"):
            continue
        for kind in ({}, [], 1.5, None):
            for count in (1, 2, 3):
                try:
                    node.rpc(name, *([kind] * count))
                except RpcError as e:
                    assert isinstance(e.code, int) and e.message, (name, kind, count)
    assert node.rpc("getblockcount") > 0, "the node still answers"


def main():
    args = parse_args()
    key = Key(0x5eed0c4a1, KEY_PREFIX, SECRET_PREFIX)
    other = Key(0x5eed0c4a2, KEY_PREFIX, SECRET_PREFIX)
    with NodeSet(args.bindir, count=2, keep=args.keep) as nodes:
        a, b = nodes
        # Every node connects only where it is told: nothing leaves this machine.
        a.start(["-connect=127.0.0.1:%d" % b.port])
        expect_error(a, -9, "Pelmora is not connected!", "getwork")
        chain = build_chain(a, key)
        blocks = chain.blocks
        chain_queries(a, blocks)
        raw_round_trip(a, key, other, chain)
        b.start(["-connect=127.0.0.1:%d" % a.port])
        wait_until(lambda: a.rpc("getconnectioncount") >= 1, what="a to have its peer")
        work_and_templates(a, blocks)
        wait_until(lambda: b.rpc("getblockcount") == len(blocks) + 1, what="b to catch up")
        assert b.rpc("getbestblockhash") == a.rpc("getbestblockhash")
        misfitting_parameters(a)
        assert b.stop() == 0
        assert a.stop() == 0


if __name__ == "__main__":
    main()
