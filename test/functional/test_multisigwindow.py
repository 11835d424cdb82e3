"""A 2-of-3 spend made in the GUI's multisig window and taken by a running node on 127.0.0.1. The
window's address tab makes the address from three keys (the same script and address as computed
here); the node's wallet pays it and a block built here confirms that; two runs of the window's
spending tab, each holding one of the keys, sign the spend in turn ("NOT completely signed", then
"complete"); the node refuses the half-signed text and takes the complete one through
sendrawtransaction; a block built here mines it and the node's wallet holds the payment."""
import json
import os
import subprocess
import sys
import tempfile
import time

from chainbuild import COIN, Key, decode_tx, hash160, script_address
from harness import NodeSet, RpcError, parse_args, wait_until
from nodechain import KEY_PREFIX, SCRIPT_PREFIX, SECRET_PREFIX, NodeChain

# Coinbases spend after 10 confirmations this early in the chain.
HEIGHT = 12
FUNDED = 5 * COIN
FEE = 100000


def window(home, *args):
    """The window program's answer to one request, as a dict."""
    program = os.environ["PELMORA_MULTISIG_WINDOW"]
    # A runtime folder of its own: without one Qt makes a shared one in the temp folder and
    # leaves it there.
    runtime = os.path.join(home, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([program] + list(args), env=env, capture_output=True, timeout=120)
    assert done.returncode == 0, (args[0], done.returncode, done.stderr.decode())
    return json.loads(done.stdout.decode())


def multisig_script(m, keys):
    """OP_m <keys> OP_n OP_CHECKMULTISIG, written here from the script rules."""
    script = bytes([0x50 + m])
    for key in keys:
        script += bytes([len(key)]) + key
    return script + bytes([0x50 + len(keys), 0xAE])


def main():
    args = parse_args()
    miner = Key(0x6d756c7469, KEY_PREFIX, SECRET_PREFIX)
    signers = [Key(s, KEY_PREFIX, SECRET_PREFIX) for s in (0x51a1, 0x51a2, 0x51a3)]
    with NodeSet(args.bindir, count=1, keep=args.keep) as nodes, \
            tempfile.TemporaryDirectory() as home:
        node = nodes[0]
        node.start()
        began = time.monotonic()
        chain = NodeChain(node, miner, budget=HEIGHT + 10)
        chain.extend(node, HEIGHT)
        assert node.rpc("importprivkey", miner.wif, "miner") is None
        wait_until(lambda: node.rpc("getbalance") > 0, what="the imported coinbases")

        # The address tab.
        redeem = multisig_script(2, [k.pubkey for k in signers])
        made = window(home, "create", "2", *[k.pubkey.hex() for k in signers])
        assert made == {"address": script_address(redeem, SCRIPT_PREFIX),
                        "redeem": redeem.hex()}, made

        funding = node.rpc("sendtoaddress", made["address"], FUNDED / COIN)
        _, txids = chain.confirm_pool(node, value=0)
        assert funding in txids, txids
        funding_raw = node.rpc("getrawtransaction", funding)
        vout = [n for n, out in enumerate(decode_tx(bytes.fromhex(funding_raw))["vout"])
                if out["script"] == "a914" + hash160(redeem).hex() + "87"]
        assert len(vout) == 1, vout
        payee = node.rpc("getnewaddress", "from the window")

        # The spending tab: the first signer builds and signs, the third adds its signature.
        first = window(home, "sign", signers[0].wif, funding_raw, redeem.hex(), payee,
                       str(FUNDED - FEE))
        assert first["status"] == "Transaction is NOT completely signed", first
        assert made["address"] in first["question"], first
        second = window(home, "sign", signers[2].wif, funding_raw, redeem.hex(), payee,
                        str(FUNDED - FEE), first["signed"])
        assert second["status"] == "Transaction signature is complete", second

        spend = decode_tx(bytes.fromhex(second["signed"]))
        assert [(i["txid"], i["vout"]) for i in spend["vin"]] == [(funding, vout[0])], spend
        assert [o["value"] for o in spend["vout"]] == [FUNDED - FEE], spend
        payee_key = node.rpc("validateaddress", payee)
        assert payee_key["isvalid"] and payee_key["ismine"], payee_key

        try:
            node.rpc("sendrawtransaction", first["signed"])
            raise AssertionError("the node took a half-signed spend")
        except RpcError:
            pass
        txid = node.rpc("sendrawtransaction", second["signed"])
        assert txid == spend["txid"], (txid, spend["txid"])
        _, txids = chain.confirm_pool(node, value=0)
        assert txid in txids, txids
        mined = node.rpc("getrawtransaction", txid, 1)
        assert mined["confirmations"] == 1, mined
        assert mined["vout"][0]["scriptPubKey"]["addresses"] == [payee], mined
        wait_until(lambda: node.rpc("getreceivedbyaddress", payee) == (FUNDED - FEE) / COIN,
                   what="the wallet to hold the payment")
        sys.stdout.write("multisig window spend mined in %.1f s\n" % (time.monotonic() - began))


if __name__ == "__main__":
    main()
