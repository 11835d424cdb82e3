"""Transactions and blocks as bytes, written from the byte layouts alone: the double SHA-256,
compact sizes, script pushes and numbers, the transaction with its time field, the merkle root,
the 80-byte header and the block with its signature, the compact target, and bytes as Base58
and Base58Check texts. Python 3 standard library only: the tests' independent block builders and
references share it, and nothing here knows the node's own code.
"""
import hashlib
import struct


def sha256d(data):
    return hashlib.sha256(hashlib.sha256(data).digest()).digest()


def hash_hex(h):
    """A 32-byte hash in the order the node prints it: most significant byte first."""
    return h[::-1].hex()


BASE58_ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"


def base58_encode(data):
    """Base58 with Python big integers: one "1" per leading zero byte, then the number's
    digits."""
    number = int.from_bytes(data, "big")
    text = ""
    while number:
        number, digit = divmod(number, 58)
        text = BASE58_ALPHABET[digit] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


def base58_decode(text):
    """The bytes of a Base58 text; ValueError for a character outside the alphabet."""
    number = 0
    for ch in text:
        if ch not in BASE58_ALPHABET:
            raise ValueError("not a Base58 character: %r" % ch)
        number = number * 58 + BASE58_ALPHABET.index(ch)
    body = number.to_bytes((number.bit_length() + 7) // 8, "big") if number else b""
    return b"\0" * (len(text) - len(text.lstrip("1"))) + body


def base58check(payload):
    """Payload and the first 4 bytes of its double SHA-256, as Base58."""
    return base58_encode(payload + sha256d(payload)[:4])


def base58check_decode(text):
    """The payload of a Base58Check text; ValueError when its checksum does not match."""
    data = base58_decode(text)
    if len(data) < 4 or sha256d(data[:-4])[:4] != data[-4:]:
        raise ValueError("bad Base58Check checksum: %s" % text)
    return data[:-4]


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
    """A small non-negative number as a script pushes it: OP_0, OP_1..OP_16, else minimal
    bytes."""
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

    def serialize(self, vin=None):
        """The transaction's bytes; with vin, those inputs in place of its own (as a signature
        hash lays them out)."""
        vin = self.vin if vin is None else vin
        out = struct.pack("<iI", self.version, self.time)
        out += compact_size(len(vin))
        for txid, n, script, seq in vin:
            out += txid + struct.pack("<I", n) + compact_size(len(script)) + script
            out += struct.pack("<I", seq)
        out += compact_size(len(self.vout))
        for value, script in self.vout:
            out += struct.pack("<q", value) + compact_size(len(script)) + script
        return out + struct.pack("<I", self.locktime)

    def txid(self):
        return sha256d(self.serialize())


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


class Reader:
    """Reads the same layouts back, field by field in order; a read past the end raises error."""

    def __init__(self, data, error=ValueError):
        self.data = data
        self.pos = 0
        self.error = error

    def take(self, n):
        if self.pos + n > len(self.data):
            raise self.error("end of data")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def fields(self, fmt):
        """The little-endian fields of a struct format, as a tuple."""
        fmt = "<" + fmt.lstrip("<")
        return struct.unpack(fmt, self.take(struct.calcsize(fmt)))

    def unpack(self, fmt):
        return self.fields(fmt)[0]

    def u8(self):
        return self.unpack("B")

    def u32(self):
        return self.unpack("I")

    def i32(self):
        return self.unpack("i")

    def u64(self):
        return self.unpack("Q")

    def i64(self):
        return self.unpack("q")

    def compact(self, canonical=False, limit=None):
        """A compact size; canonical refuses a longer form than the number needs, limit a size
        above it."""
        first = self.u8()
        if first < 253:
            n = first
        else:
            fmt, least = {253: ("H", 253), 254: ("I", 0x10000), 255: ("Q", 0x100000000)}[first]
            n = self.unpack(fmt)
            if canonical and n < least:
                raise self.error("non-canonical")
        if limit is not None and n > limit:
            raise self.error("size too large")
        return n

    def blob(self):
        return self.take(self.compact())

    def done(self):
        return self.pos == len(self.data)
