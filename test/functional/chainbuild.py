"""Blocks and transactions for whole-node tests, written from the byte formats alone: the
serialization of transactions and blocks, the merkle root, the header hash, a secp256k1 key pair
with its address and private-key text, a small decoder of raw transactions, and the C++ nonce
solver (the main network's easiest target costs about 2^24 hashes, too slow for Python).

Python 3 standard library only; nothing here calls the node's own code except the solver, which
only searches nonces (its result is checked here by hashing the header again).
"""
import hashlib
import os
import struct
import subprocess

COIN = 100000000


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def hash160(data):
    return hashlib.new("ripemd160", hashlib.sha256(data).digest()).digest()


def hash_hex(h):
    """A 32-byte hash in the order the node prints it: most significant byte first."""
    return h[::-1].hex()


def compact_size(n):
    if n < 253:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfd" + struct.pack("<H", n)
    if n <= 0xFFFFFFFF:
        return b"\xfe" + struct.pack("<I", n)
    return b"\xff" + struct.pack("<Q", n)


def push_data(data):
    assert len(data) < 0x4C
    return bytes([len(data)]) + data


def script_number(n):
    """A small non-negative number as the script pushes it."""
    if n == 0:
        return b"\x00"
    if 1 <= n <= 16:
        return bytes([0x50 + n])
    out = bytearray()
    while n:
        out.append(n & 0xFF)
        n >>= 8
    if out[-1] & 0x80:
        out.append(0)
    return push_data(bytes(out))


class Tx:
    def __init__(self, version=1, time=0, vin=None, vout=None, locktime=0):
        self.version = version
        self.time = time
        self.vin = vin or []    # (txid bytes in memory order, n, scriptSig, sequence)
        self.vout = vout or []  # (value, scriptPubKey)
        self.locktime = locktime

    def serialize(self):
        out = struct.pack("<iI", self.version, self.time)
        out += compact_size(len(self.vin))
        for txid, n, script, seq in self.vin:
            out += txid + struct.pack("<I", n) + compact_size(len(script)) + script
            out += struct.pack("<I", seq)
        out += compact_size(len(self.vout))
        for value, script in self.vout:
            out += struct.pack("<q", value) + compact_size(len(script)) + script
        return out + struct.pack("<I", self.locktime)

    def txid(self):
        return sha256d(self.serialize())


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("data ends early")
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def compact(self):
        first = self.take(1)[0]
        if first < 253:
            return first
        return struct.unpack({253: "<H", 254: "<I", 255: "<Q"}[first],
                             self.take({253: 2, 254: 4, 255: 8}[first]))[0]


def decode_tx(raw):
    """The fields of a serialized transaction, as plain values."""
    r = Reader(raw)
    version, time = struct.unpack("<iI", r.take(8))
    vin = []
    for _ in range(r.compact()):
        txid = r.take(32)
        n = struct.unpack("<I", r.take(4))[0]
        script = r.take(r.compact())
        seq = struct.unpack("<I", r.take(4))[0]
        vin.append({"txid": hash_hex(txid), "vout": n, "scriptSig": script.hex(), "sequence": seq})
    vout = []
    for _ in range(r.compact()):
        value = struct.unpack("<q", r.take(8))[0]
        script = r.take(r.compact())
        vout.append({"value": value, "script": script.hex()})
    locktime = struct.unpack("<I", r.take(4))[0]
    return {"txid": hash_hex(sha256d(raw[:r.pos])), "version": version, "time": time,
            "vin": vin, "vout": vout, "locktime": locktime}


def merkle_root(txids):
    level = list(txids)
    if not level:
        return b"\x00" * 32
    while len(level) > 1:
        if len(level) % 2:
            level.append(level[-1])
        level = [sha256d(level[i] + level[i + 1]) for i in range(0, len(level), 2)]
    return level[0]


class Block:
    def __init__(self, prev_hash, bits, time, txs, version=7):
        self.version = version
        self.prev = prev_hash      # memory order
        self.bits = bits
        self.time = time
        self.nonce = 0
        self.txs = txs
        self.sig = b""

    def header(self):
        root = merkle_root([tx.txid() for tx in self.txs])
        return (struct.pack("<i", self.version) + self.prev + root +
                struct.pack("<III", self.time, self.bits, self.nonce))

    def hash(self):
        return sha256d(self.header())

    def serialize(self):
        out = self.header() + compact_size(len(self.txs))
        for tx in self.txs:
            out += tx.serialize()
        return out + compact_size(len(self.sig)) + self.sig


def target_of(bits):
    size = bits >> 24
    mantissa = bits & 0x7FFFFF
    if size <= 3:
        return mantissa >> (8 * (3 - size))
    return mantissa << (8 * (size - 3))


def solve(block, solver):
    """Sets the block's nonce so that its hash meets its target."""
    header = block.header()
    out = subprocess.run([solver, header.hex()], check=True, capture_output=True, text=True)
    solved = bytes.fromhex(out.stdout.strip())
    assert solved[:76] == header[:76]
    block.nonce = struct.unpack("<I", solved[76:80])[0]
    assert int.from_bytes(block.hash(), "little") <= target_of(block.bits)


def solver_path():
    return os.environ["PELMORA_SOLVER"]


# secp256k1, affine arithmetic: enough for one public key per test.
P = 2**256 - 2**32 - 977
N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)


def point_add(a, b):
    if a is None:
        return b
    if b is None:
        return a
    if a[0] == b[0] and (a[1] + b[1]) % P == 0:
        return None
    if a == b:
        lam = 3 * a[0] * a[0] * pow(2 * a[1], P - 2, P) % P
    else:
        lam = (b[1] - a[1]) * pow(b[0] - a[0], P - 2, P) % P
    x = (lam * lam - a[0] - b[0]) % P
    return (x, (lam * (a[0] - x) - a[1]) % P)


def point_mul(k, point=G):
    result = None
    while k:
        if k & 1:
            result = point_add(result, point)
        point = point_add(point, point)
        k >>= 1
    return result


B58 = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58check(payload):
    data = payload + sha256d(payload)[:4]
    n = int.from_bytes(data, "big")
    text = ""
    while n:
        n, r = divmod(n, 58)
        text = B58[r] + text
    return "1" * (len(data) - len(data.lstrip(b"\x00"))) + text


class Key:
    """A compressed key pair with its address and private-key text under the given prefixes."""

    def __init__(self, secret, pubkey_prefix, secret_prefix):
        self.secret = secret
        x, y = point_mul(secret)
        self.pubkey = bytes([2 + (y & 1)]) + x.to_bytes(32, "big")
        self.key_id = hash160(self.pubkey)
        self.address = base58check(bytes([pubkey_prefix]) + self.key_id)
        self.wif = base58check(bytes([secret_prefix]) + secret.to_bytes(32, "big") + b"\x01")

    def p2pkh(self):
        return b"\x76\xa9" + push_data(self.key_id) + b"\x88\xac"


def script_address(script, script_prefix):
    return base58check(bytes([script_prefix]) + hash160(script))


def coinbase(height, time, pay_script, value):
    script_sig = script_number(height) + b"\x00"
    return Tx(time=time, vin=[(b"\x00" * 32, 0xFFFFFFFF, script_sig, 0xFFFFFFFF)],
              vout=[(value, pay_script)])


if __name__ == "__main__":
    # "chainbuild.py decode <hex>": the decoded transaction as JSON, for the unit tests.
    # "chainbuild.py p2sh <script hex> <prefix>": the script's address.
    import json
    import sys
    if sys.argv[1] == "decode":
        print(json.dumps(decode_tx(bytes.fromhex(sys.argv[2]))))
    elif sys.argv[1] == "p2sh":
        print(script_address(bytes.fromhex(sys.argv[2]), int(sys.argv[3])))
    else:
        sys.exit("unknown request")
