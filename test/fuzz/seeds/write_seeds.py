#!/usr/bin/python3
"""Independent writer of the seed inputs of the fuzz targets for the GUI's parsers, the wallet
file, "banlist.dat", the block import and the mixing and lock session fixtures, from the formats'
descriptions alone: the byte layouts of test/support/byteforms.py, python3-ecdsa for public keys,
the bootstrap writer of the import tests for solved blocks, the instant-lock and mixing messages'
reference writers for a signed vote and signed queue items, and the signature hash of the
transaction reference for spends of the session fixtures' coins, signed with the fixtures' fixed
keys. Nothing here uses the node's own code.

  write_seeds.py <corpus folder>           writes <target>/<seed> below the folder
  write_seeds.py --check <corpus folder>   exits 1 when a committed seed differs from this output
"""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, os.pardir, os.pardir, "support"))
from byteforms import base58check, compact_size, sha256d  # noqa: E402

import ecdsa  # noqa: E402
import hashlib  # noqa: E402

TEST_MAGIC = bytes([0x2F, 0xCA, 0x4E, 0x3E])
TEST_PUBKEY_PREFIX = 97
CLIENT_VERSION = 2010500
# The genesis block, shared by both networks (see test/chain/chain_reference.py).
GENESIS_TIME = 1497792488


def pubkey(n):
    point = ecdsa.SigningKey.from_secret_exponent(n, curve=ecdsa.SECP256k1).get_verifying_key()
    point = point.pubkey.point
    return bytes([2 + (point.y() & 1)]) + point.x().to_bytes(32, "big")


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def address(n):
    return base58check(bytes([TEST_PUBKEY_PREFIX]) + hash160(pubkey(n)))


def var_bytes(data):
    return compact_size(len(data)) + data


def var_str(text):
    return var_bytes(text.encode())


# ---- GUI texts ------------------------------------------------------------------------------

def payment_uris():
    a = address(1)
    return {
        "plain": "Pelmora:" + a,
        "amount_label": "Pelmora:%s?amount=12.5&label=Shop%%20One" % a,
        "slashes_required": "pelmora://%s?req-amount=0.001" % a,
        "unknown_required": "Pelmora:%s?req-unknown=1" % a,
        "empty_amount_message": "PELMORA:%s?message=hi&amount=" % a,
        "escaped_path": "Pelmora:%s%%3Fx?label=a&label=b" % a,
    }


def console_lines():
    return {
        "plain": "getinfo",
        "quoted": 'getblock "0000abc" true',
        "secret": "walletpassphrase 'my pass phrase' 60",
        "json": "sendmany \"\" '{\"%s\":1.5}' 1" % address(2),
        "escapes": 'echo "a\\"b\\\\c\\d" e\\ f \'g"h\'',
        "unfinished": 'help "unfinished',
        "masternode": "masternode start-alias first",
    }


def field_texts():
    return {
        "whole": "12",
        "fraction": "0.00000001",
        "spaced": " 1 000.5\u2009",
        "negative": "-0.5",
        "largest": "84000000.00000000",
        "address": "\u200b" + address(3) + " \n",
        "not_base58": address(3)[:-1] + "0",
    }


# ---- wallet file records --------------------------------------------------------------------

def record(key, value):
    return var_bytes(key) + var_bytes(value)


def wallet_files():
    pk1, pk2, pk3 = pubkey(1), pubkey(2), pubkey(3)
    script = var_bytes(pk1) + b"\xac"  # pay to the key
    version = struct.pack("<i", CLIENT_VERSION)
    plain = b"".join([
        record(var_str("minversion"), struct.pack("<i", 60000)),
        record(var_str("version"), version),
        record(var_str("name") + var_str(address(1)), var_str("first label")),
        record(var_str("defaultkey"), var_bytes(pk1)),
        record(var_str("pool") + struct.pack("<q", 1),
               version + struct.pack("<q", GENESIS_TIME) + var_bytes(pk2)),
        record(var_str("keymeta") + var_bytes(pk2), struct.pack("<iq", 1, GENESIS_TIME)),
        record(var_str("orderposnext"), struct.pack("<q", 3)),
        record(var_str("watchs") + var_bytes(script), b"1"),
        record(var_str("cscript") + hash160(script), var_bytes(script)),
    ])
    encrypted = b"".join([
        record(var_str("version"), version),
        record(var_str("mkey") + struct.pack("<I", 1),
               var_bytes(bytes(range(48))) + var_bytes(bytes(8)) + struct.pack("<II", 0, 25000) +
               var_bytes(b"")),
        record(var_str("ckey") + var_bytes(pk3), var_bytes(bytes(range(100, 148)))),
        record(var_str("keymeta") + var_bytes(pk3), struct.pack("<iq", 1, GENESIS_TIME)),
    ])
    too_new = record(var_str("minversion"), struct.pack("<i", CLIENT_VERSION + 1)) + \
        record(var_str("name") + var_str(address(2)), var_str("x"))
    return {"plain": plain, "encrypted": encrypted, "too_new": too_new}


# ---- banlist.dat (without its closing checksum, which the target appends) -------------------

def subnet(ipv4, bits):
    network = bytes(10) + b"\xff\xff" + bytes(ipv4)
    mask = b"\xff" * 12 + ((0xFFFFFFFF << (32 - bits)) & 0xFFFFFFFF).to_bytes(4, "big")
    masked = bytes(a & b for a, b in zip(network, mask))
    return masked + mask + b"\x01"


def ban_record(created, until, reason):
    return struct.pack("<iqqB", 1, created, until, reason)


def ban_lists():
    far = 4102444800  # 2100-01-01
    entries = [
        subnet([127, 0, 0, 1], 32) + ban_record(GENESIS_TIME, far, 1),
        subnet([10, 1, 0, 0], 16) + ban_record(GENESIS_TIME, far, 2),
        subnet([192, 168, 7, 0], 24) + ban_record(GENESIS_TIME, GENESIS_TIME + 60, 0),
    ]
    return {
        "empty": TEST_MAGIC + compact_size(0),
        "three": TEST_MAGIC + compact_size(len(entries)) + b"".join(entries),
    }


# ---- bootstrap.dat --------------------------------------------------------------------------

def genesis_hash():
    out = subprocess.run(
        [sys.executable, os.path.join(HERE, os.pardir, os.pardir, "chain", "chain_reference.py"),
         "genesis",
         "04a83aee91473d86fb3350036c3fe667a6d23d13c3a8d82da522a81b00f852b71f118d60696daf2923fd8193"
         "361a8d42b4ec357177353e1ce732ae2d5d7b8f9ff9"],
        check=True, capture_output=True, text=True).stdout
    return dict(line.split() for line in out.splitlines())["hash"]


def bootstrap_files():
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bootstrap.dat")
        subprocess.run([sys.executable,
                        os.path.join(HERE, os.pardir, os.pardir, "validation", "bootstrap_gen.py"),
                        path, genesis_hash(), str(GENESIS_TIME), "3"],
                       check=True, capture_output=True)
        with open(path, "rb") as f:
            three = f.read()
    first = three.index(TEST_MAGIC)
    length = struct.unpack("<I", three[first + 4:first + 8])[0]
    one = three[first:first + 8 + length]
    return {
        "three_blocks": three,
        "truncated": one[:len(one) // 2],
        "length_too_large": TEST_MAGIC + struct.pack("<I", 20000001) + one[8:],
    }


# ---- mixing session messages for the session fixtures (see mixingmessage_fuzz.h) --------------

SESSION_ID = 42
DENOMINATION = 100001000  # the fourth denomination
ENTRY_SCRIPT = b"\x76\xa9\x14" + b"\x11" * 20 + b"\x88\xac"
OTHER_SCRIPT = b"\x76\xa9\x14" + b"\x22" * 20 + b"\x88\xac"


def mixing_messages():
    from byteforms import Tx

    def final(other_script):
        tx = Tx(version=1, time=1700000000,
                vin=[(b"\xab" * 32, 1, b"", 0xFFFFFFFF), (b"\xcd" * 32, 2, b"", 0xFFFFFFFF)],
                vout=[(DENOMINATION, ENTRY_SCRIPT), (DENOMINATION, other_script)])
        return struct.pack("<i", SESSION_ID) + tx.serialize()

    return {
        # The joint transaction holding the wallet's own entry: its input and its output. Where
        # the other participant's output pays the same address, the outputs there sum to more
        # than the entry's and the wallet refuses to sign; to an address of its own, it signs.
        "peervmf_fuzz": {"own_entry": final(ENTRY_SCRIPT),
                         "own_entry_signed": final(OTHER_SCRIPT)},
        # The masternode accepted the wallet's entry, in the session's entry state.
        "peervmsu_fuzz": {"accepted": struct.pack("<iiii", SESSION_ID, 3, 1, 1) + var_str("")},
    }


def lock_votes():
    """The second listed voter's vote, at the tip, for the request the fixture knows (see
    swiftlockmessage_fuzz.h), signed by the instant-lock messages' own reference writer."""
    from byteforms import Tx
    import json

    request = Tx(version=1, time=1700000000, vin=[], vout=[(100000000, ENTRY_SCRIPT)])
    vote = {"kind": "txlvote", "txhash": request.txid()[::-1].hex(),
            "vin": ["72" * 32, 0, "", 0xFFFFFFFF], "height": 0, "secret": "22" * 32}
    out = subprocess.run(
        [sys.executable, os.path.join(HERE, os.pardir, os.pardir, "mixing", "swiftlock_reference.py"),
         json.dumps(vote)], check=True, capture_output=True, text=True).stdout
    return {"peertxlvote_fuzz": {"second_voter": bytes.fromhex(json.loads(out)["payload"])}}


# ---- spends of the session fixtures' coin chain (see coinchain_fuzz.h) -------------------------

# Twelve work blocks on the genesis block, one spacing apart; the clock one spacing after the tip.
# The first block's coinbase pays these (key byte, value) coins, output n for entry n; a key's
# secret is 32 bytes of its byte.
SPACING = 64
CHAIN_HEIGHT = 12
CHAIN_CLOCK = GENESIS_TIME + (CHAIN_HEIGHT + 1) * SPACING
COINS = [(0x31, 10000000), (0x32, 100001000), (0x33, 100001000), (0x34, 100001000),
         (0x35, 100000000)]
COLLATERAL, PEER_ENTRY, SECOND_ENTRY, THIRD_ENTRY, LOCK_REQUEST = range(len(COINS))
FINAL = 0xFFFFFFFF
SIGHASH_ALL = 0x01
SIGHASH_ALL_ANYONECANPAY = 0x81
# The session's masternode on the wallet's side (see mixingchain_fuzz.h).
SESSION_MASTERNODE_VIN = ["99" * 32, 0, "", FINAL]
SESSION_MASTERNODE_SECRET = "42" * 32


def filled_secret(b):
    return int.from_bytes(bytes([b]) * 32, "big")


def key_script(b):
    return b"\x76\xa9\x14" + hash160(pubkey(filled_secret(b))) + b"\x88\xac"


def coin_txid():
    """The id of the first block's coinbase: its time, the height pushed before OP_0, the
    coins."""
    from byteforms import Tx

    coinbase = Tx(version=1, time=GENESIS_TIME + SPACING,
                  vin=[(bytes(32), 0xFFFFFFFF, b"\x51\x00", FINAL)],
                  vout=[(value, key_script(key)) for key, value in COINS])
    return coinbase.txid()


def signed(tx, n, key, hash_type):
    """The unlocking script of tx's input n, spending the coin of the key: a low-S DER
    signature (RFC 6979 nonce) over the legacy signature hash, then the compressed key."""
    from byteforms import push_data
    import txvectors
    from ecdsa.util import sigencode_der_canonize

    copy = txvectors.Tx(tx.version, tx.time, [list(i) for i in tx.vin],
                        [list(o) for o in tx.vout], tx.locktime)
    digest = txvectors.signature_hash(key_script(key), copy, n, hash_type)
    secret = ecdsa.SigningKey.from_secret_exponent(filled_secret(key), curve=ecdsa.SECP256k1)
    sig = secret.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                           sigencode=sigencode_der_canonize)
    return push_data(sig + bytes([hash_type])) + push_data(pubkey(filled_secret(key)))


def sign_all(tx, keys, hash_type):
    """tx with input n signed by keys[n]; each signature hash sees the other inputs unsigned."""
    scripts = [signed(tx, n, key, hash_type) for n, key in enumerate(keys)]
    tx.vin = [(txid, n, script, seq) for (txid, n, _, seq), script in zip(tx.vin, scripts)]
    return tx


def coin_spend(coin, value_out, sign=True):
    """A transaction at the clock spending the coin, all but the fee back to its key, signed
    unless not asked to."""
    from byteforms import Tx

    key = COINS[coin][0]
    tx = Tx(version=1, time=CHAIN_CLOCK, vin=[(coin_txid(), coin, b"", FINAL)],
            vout=[(value_out, key_script(key))])
    return sign_all(tx, [key], SIGHASH_ALL) if sign else tx


def txin_list(vin):
    return compact_size(len(vin)) + b"".join(
        txid + struct.pack("<I", n) + var_bytes(script) + struct.pack("<I", seq)
        for txid, n, script, seq in vin)


def session_spends():
    """A collateral paying the least fee (0.01 coin), the join request and the entry carrying
    it; the same collateral unsigned and one paying half the fee; an entry spending a coin
    another participant's entry holds; the signatures of the signing session's joint transaction (its participants' entries
    in order, each one denomination to 0x11 * 20) and the session masternode's queue items."""
    from byteforms import Tx
    import json

    fee = 1000000
    collateral = coin_spend(COLLATERAL, COINS[COLLATERAL][1] - fee).serialize()
    unsigned = coin_spend(COLLATERAL, COINS[COLLATERAL][1] - fee, sign=False).serialize()
    short_fee = coin_spend(COLLATERAL, COINS[COLLATERAL][1] - fee // 2).serialize()
    mask = 1 << 3

    def entry(coin):
        return txin_list([(coin_txid(), coin, b"", FINAL)]) + struct.pack("<q", DENOMINATION) + \
            collateral + compact_size(1) + struct.pack("<q", DENOMINATION) + \
            var_bytes(key_script(COINS[coin][0]))

    inputs = [SECOND_ENTRY, THIRD_ENTRY, PEER_ENTRY]
    final = Tx(version=1, time=CHAIN_CLOCK,
               vin=[(coin_txid(), coin, b"", FINAL) for coin in inputs],
               vout=[(DENOMINATION, ENTRY_SCRIPT)] * len(inputs))
    final = sign_all(final, [COINS[coin][0] for coin in inputs], SIGHASH_ALL_ANYONECANPAY)

    def queue(ready):
        item = {"kind": "vmq", "mask": mask, "vin": SESSION_MASTERNODE_VIN, "time": CHAIN_CLOCK,
                "ready": ready, "secret": SESSION_MASTERNODE_SECRET}
        out = subprocess.run(
            [sys.executable, os.path.join(HERE, os.pardir, os.pardir, "mixing",
                                          "mixwire_reference.py"), json.dumps(item)],
            check=True, capture_output=True, text=True).stdout
        return bytes.fromhex(json.loads(out)["payload"])

    return {
        "peervma_fuzz": {"real_collateral": struct.pack("<i", mask) + collateral,
                         "other_denomination": struct.pack("<i", 1 << 2) + collateral,
                         "unsigned_collateral": struct.pack("<i", mask) + unsigned,
                         "short_fee_collateral": struct.pack("<i", mask) + short_fee},
        "peervmi_fuzz": {"real_entry": entry(PEER_ENTRY), "input_in_session": entry(SECOND_ENTRY)},
        "peervms_fuzz": {"own_signature": txin_list(final.vin[-1:]),
                         "all_signatures": txin_list(final.vin)},
        "peervmq_fuzz": {"listed": queue(0), "listed_ready": queue(1)},
    }


def lock_spends():
    """A lock request spending its coin with the least fee (0.01 coin)."""
    request = coin_spend(LOCK_REQUEST, COINS[LOCK_REQUEST][1] - 1000000)
    return {"peertxlreq_fuzz": {"real_coin": request.serialize()}}


def merged(*groups):
    out = {}
    for group in groups:
        for target, files in group.items():
            out.setdefault(target, {}).update(files)
    return out


def seeds():
    def texts(items):
        return {name: text.encode("utf-8") for name, text in items.items()}

    return {
        "paymenturi_fuzz": texts(payment_uris()),
        "consoleline_fuzz": texts(console_lines()),
        "amountfield_fuzz": texts(field_texts()),
        "walletfile_fuzz": wallet_files(),
        "banlist_fuzz": ban_lists(),
        "blockimport_fuzz": bootstrap_files(),
        **merged(mixing_messages(), lock_votes(), session_spends(), lock_spends()),
    }


def main():
    check = sys.argv[1] == "--check"
    root = sys.argv[2] if check else sys.argv[1]
    differ = []
    for target, files in seeds().items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            path = os.path.join(folder, name)
            if check:
                try:
                    with open(path, "rb") as f:
                        same = f.read() == data
                except OSError:
                    same = False
                if not same:
                    differ.append(path)
            else:
                with open(path, "wb") as f:
                    f.write(data)
    for path in differ:
        print("differs from the writer's output:", path)
    sys.exit(1 if differ else 0)


if __name__ == "__main__":
    main()
