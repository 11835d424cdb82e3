"""The veilmix command on a running node: a main-network node on 127.0.0.1 whose chain, built
here, pays a key its wallet imports. The help and misuse texts, "auto" on a wallet with nothing
to mix, "reset", the refusals of an address that is none, of an amount that rounds to nothing and
of the whole balance (the fee no longer fits), a payment whose id the wallet then lists, and,
once the wallet is encrypted and the node restarted, -13 for every form."""
from chainbuild import Key
from harness import NodeSet, parse_args, wait_until
from nodechain import KEY_PREFIX, SECRET_PREFIX, NodeChain, expect_error

HEIGHT = 14
USAGE = "veilmix <pelmoraaddress> <amount>\n"
TEXT_A = (USAGE + "pelmoraaddress, reset, or auto (AutoDenominate)<amount> is a real and is "
          "rounded to the nearest 0.00000001")
TEXT_B = (USAGE + "pelmoraaddress, denominate, or auto (AutoDenominate)<amount> is type \"real\" "
          "and will be rounded to the nearest 0.1")
LOCKED = "Error: Please enter the wallet passphrase with walletpassphrase first."


def texts_and_mixing(node):
    address = node.rpc("getnewaddress")
    for text, params in ((TEXT_A, []), (TEXT_B, [address]), (TEXT_B, [address, 1, 2])):
        error = expect_error(node, -1, text, "veilmix", *params)
        assert error.message == text, (params, error.message)
    # Mixing is off by default: the pass does nothing and the status line says why.
    for params in (["auto"], ["auto", 1, 2]):
        result = node.rpc("veilmix", *params)
        assert result.startswith("DoAutomaticDenominating failed: "), result
    assert node.rpc("veilmix", "reset") == "successfully reset veilmix"


def payments(node):
    address = node.rpc("getnewaddress")
    expect_error(node, -5, "Invalid Pelmora address", "veilmix", "denominate", 1)
    expect_error(node, -8, "Invalid amount", "veilmix", address, 0.000000004)
    balance = node.rpc("getbalance")
    error = expect_error(node, -4, "Error: This transaction requires a transaction fee of at "
                         "least ", "veilmix", address, balance)
    assert error.message.endswith(" because of its amount, complexity, or use of recently "
                                  "received funds!"), error.message
    expect_error(node, -6, "Insufficient funds", "veilmix", address, balance + 1)
    txid = node.rpc("veilmix", address, 1.5)
    assert len(txid) == 64 and all(c in "0123456789abcdef" for c in txid), txid
    tx = node.rpc("gettransaction", txid)
    assert tx["txid"] == txid, tx
    assert txid in node.rpc("getrawmempool")


def locked_wallet(node):
    reply = node.rpc("encryptwallet", "a long pass phrase")
    assert reply.startswith("wallet encrypted; Pelmora server stopping"), reply
    assert node.wait(60) == 0
    node.start()
    address = node.rpc("getnewaddress")
    for params in (["auto"], ["reset"], [address, 1]):
        error = expect_error(node, -13, LOCKED, "veilmix", *params)
        assert error.message == LOCKED, error.message


def main():
    args = parse_args()
    key = Key(0x5eed0f0, KEY_PREFIX, SECRET_PREFIX)
    node_set = NodeSet(args.bindir, count=1, keep=args.keep)
    with node_set as nodes:
        node = nodes[0]
        node.start()
        chain = NodeChain(node, key, budget=HEIGHT + 10)
        chain.extend(node, HEIGHT)
        assert node.rpc("importprivkey", key.wif, "miner") is None
        wait_until(lambda: node.rpc("getbalance") > 0, what="the imported coinbases")
        texts_and_mixing(node)
        payments(node)
        locked_wallet(node)
        assert node.stop() == 0


if __name__ == "__main__":
    main()
