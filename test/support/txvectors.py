#!/usr/bin/python3
"""Independent reference for transaction and block byte forms, ids, merkle roots, signature
hashes and signatures. Written from the documented byte tables only, using hashlib and
python3-ecdsa; the unit tests run it and compare the node's own results with its output.

Output, one record per line, fields separated by blanks ('-' stands for empty bytes):
  TX name nVersion nTime nLockTime nIn {prevhash n scriptSig nSequence}* nOut {value script}*
  TXHASH name serialized-hex txid-hex
  BLOCK name nVersion hashPrev nTime nBits nNonce blockSig nTx {txname}*
  BLOCKHASH name merkle-root-hex header-hex block-hash-hex full-serialized-hex tree-size
  SIGHASH txname nIn hashType scriptCode expected-hex
  SIG txname nIn hashType scriptCode pubkey signature-with-hash-type
Hashes in hex are shown most significant byte first (the digest reversed); prevhash and
hashPrev are given the same way.
"""
import hashlib
import random
import struct
import sys

import ecdsa
from ecdsa.util import sigencode_der

from byteforms import compact_size, sha256d

rng = random.Random(20170620)


def show(digest):
    return digest[::-1].hex()


def hexb(b):
    return b.hex() if b else '-'


def ser_bytes(b):
    return compact_size(len(b)) + b


class Tx:
    def __init__(self, version, time, vin, vout, locktime):
        self.version = version
        self.time = time
        self.vin = vin  # list of [prevhash (32 bytes, stored order), n, scriptSig, sequence]
        self.vout = vout  # list of [value, scriptPubKey]
        self.locktime = locktime

    def copy(self):
        return Tx(self.version, self.time, [list(i) for i in self.vin],
                  [list(o) for o in self.vout], self.locktime)

    def serialize(self):
        out = struct.pack('<iI', self.version, self.time)
        out += compact_size(len(self.vin))
        for prevhash, n, script, seq in self.vin:
            out += prevhash + struct.pack('<I', n) + ser_bytes(script) + struct.pack('<I', seq)
        out += compact_size(len(self.vout))
        for value, script in self.vout:
            out += struct.pack('<q', value) + ser_bytes(script)
        out += struct.pack('<I', self.locktime)
        return out

    def txid(self):
        return sha256d(self.serialize())

    def record(self, name):
        fields = ['TX', name, str(self.version), str(self.time), str(self.locktime),
                  str(len(self.vin))]
        for prevhash, n, script, seq in self.vin:
            fields += [show(prevhash), str(n), hexb(script), str(seq)]
        fields.append(str(len(self.vout)))
        for value, script in self.vout:
            fields += [str(value), hexb(script)]
        return ' '.join(fields)


def script_ops(script):
    """Yields (start, end) of every op; stops at a truncated push."""
    pc = 0
    while pc < len(script):
        start = pc
        op = script[pc]
        pc += 1
        if op <= 0x4e:
            if op < 0x4c:
                size = op
            else:
                width = {0x4c: 1, 0x4d: 2, 0x4e: 4}[op]
                if pc + width > len(script):
                    return
                size = int.from_bytes(script[pc:pc + width], 'little')
                pc += width
            if pc + size > len(script):
                return
            pc += size
        yield start, pc


def remove_codeseparators(script):
    out = b''
    for start, end in script_ops(script):
        if script[start:end] != b'\xab':
            out += script[start:end]
    # Anything after a truncated push stays as it is.
    consumed = sum(e - s for s, e in script_ops(script))
    return out + script[consumed:]


ONE = b'\x01' + b'\x00' * 31


def signature_hash(script_code, tx, n_in, hash_type):
    if n_in >= len(tx.vin):
        return ONE
    t = tx.copy()
    code = remove_codeseparators(script_code)
    for txin in t.vin:
        txin[2] = b''
    t.vin[n_in][2] = code
    base = hash_type & 0x1f
    if base == 2:
        t.vout = []
        for i, txin in enumerate(t.vin):
            if i != n_in:
                txin[3] = 0
    elif base == 3:
        if n_in >= len(t.vout):
            return ONE
        t.vout = t.vout[:n_in + 1]
        for i in range(n_in):
            t.vout[i] = [-1, b'']
        for i, txin in enumerate(t.vin):
            if i != n_in:
                txin[3] = 0
    if hash_type & 0x80:
        t.vin = [t.vin[n_in]]
    return sha256d(t.serialize() + struct.pack('<I', hash_type & 0xFFFFFFFF))


def merkle_tree(txids):
    tree = list(txids)
    j = 0
    size = len(txids)
    while size > 1:
        for i in range(0, size, 2):
            i2 = min(i + 1, size - 1)
            tree.append(sha256d(tree[j + i] + tree[j + i2]))
        j += size
        size = (size + 1) // 2
    return tree


def rand_bytes(n):
    return bytes(rng.getrandbits(8) for _ in range(n))


def rand_script():
    kind = rng.randrange(5)
    if kind == 0:
        return b''
    if kind == 1:
        return b'\x76\xa9\x14' + rand_bytes(20) + b'\x88\xac'
    if kind == 2:
        return b'\x21' + rand_bytes(33) + b'\xac'
    if kind == 3:
        return rand_bytes(rng.randrange(1, 40))
    # long enough for a three-byte length
    return b'\x4d' + struct.pack('<H', 300) + rand_bytes(300)


def rand_tx(n_in, n_out):
    vin = [[rand_bytes(32), rng.choice([0, 1, 7, 0xFFFFFFFF, rng.getrandbits(32)]), rand_script(),
            rng.choice([0xFFFFFFFF, 0, rng.getrandbits(32)])] for _ in range(n_in)]
    vout = [[rng.choice([0, 1, 5460000, 150000000, rng.getrandbits(62), -1]), rand_script()]
            for _ in range(n_out)]
    return Tx(rng.choice([1, 2, -1]), rng.getrandbits(32), vin, vout,
              rng.choice([0, rng.getrandbits(32)]))


def main():
    txs = {}
    # no inputs, no outputs: 14 bytes
    txs['empty'] = Tx(1, 1500000000, [], [], 0)
    txs['coinbase'] = Tx(1, 1497960000, [[b'\x00' * 32, 0xFFFFFFFF, b'\x03\x0a\x0b\x0c', 0xFFFFFFFF]],
                         [[150000000, b'\x76\xa9\x14' + bytes(range(20)) + b'\x88\xac']], 0)
    for k in range(12):
        txs['rand%d' % k] = rand_tx(rng.randrange(1, 5), rng.randrange(1, 5))
    # counts that need the three-byte compact size
    txs['wide'] = rand_tx(2, 253)

    for name, tx in txs.items():
        print(tx.record(name))
        print('TXHASH %s %s %s' % (name, tx.serialize().hex(), show(tx.txid())))

    blocks = [('b0', []), ('b1', ['coinbase']), ('b2', ['coinbase', 'rand0']),
              ('b3', ['coinbase', 'rand0', 'rand1']),
              ('b4', ['coinbase', 'rand0', 'rand1', 'rand2']),
              ('b5', ['coinbase', 'rand0', 'rand1', 'rand2', 'rand3']),
              ('b7', ['coinbase'] + ['rand%d' % k for k in range(6)])]
    for name, txnames in blocks:
        version = 7
        prev = rand_bytes(32)
        time, bits, nonce = rng.getrandbits(32), 0x1e0fffff, rng.getrandbits(32)
        sig = rand_bytes(71) if len(txnames) % 2 else b''
        tree = merkle_tree([txs[t].txid() for t in txnames])
        root = tree[-1] if tree else b'\x00' * 32
        header = struct.pack('<i', version) + prev + root + struct.pack('<III', time, bits, nonce)
        full = header + compact_size(len(txnames))
        for t in txnames:
            full += txs[t].serialize()
        full += ser_bytes(sig)
        print(' '.join(['BLOCK', name, str(version), show(prev), str(time), str(bits), str(nonce),
                        hexb(sig), str(len(txnames))] + txnames))
        print('BLOCKHASH %s %s %s %s %s %d' % (name, show(root), header.hex(), show(sha256d(header)),
                                               full.hex(), len(tree)))

    # Script codes: a key-hash script with separators as ops, and 0xab inside push data.
    codes = [b'\x76\xa9\x14' + rand_bytes(20) + b'\x88\xac',
             b'\xab\x76\xa9\x14' + rand_bytes(19) + b'\xab\x88\xab\xac\xab',
             b'\x02\xab\xab\xab\x51',
             b'']
    hash_types = [1, 2, 3, 0x81, 0x82, 0x83, 0, 0x21, 0x41, 4, 0x1f, -1]
    for name in ['coinbase', 'rand0', 'rand3', 'rand5', 'rand7', 'wide']:
        tx = txs[name]
        for n_in in range(len(tx.vin) + 1):
            for ht in hash_types:
                for code in codes:
                    print('SIGHASH %s %d %d %s %s' % (name, n_in, ht, hexb(code),
                                                     show(signature_hash(code, tx, n_in, ht))))

    # Signatures made here with python3-ecdsa, low S as the library writes them.
    order = ecdsa.SECP256k1.order
    for name in ['rand0', 'rand3', 'rand5']:
        tx = txs[name]
        for n_in in range(len(tx.vin)):
            for ht in [1, 2, 3, 0x81, 0x82, 0x83]:
                sk = ecdsa.SigningKey.from_secret_exponent(rng.randrange(1, order),
                                                           curve=ecdsa.SECP256k1)
                compressed = rng.random() < 0.5
                pub = sk.get_verifying_key().to_string('compressed' if compressed else 'uncompressed')
                code = b'\x76\xa9\x14' + hashlib.new('ripemd160', hashlib.sha256(pub).digest()).digest() + b'\x88\xac'
                digest = signature_hash(code, tx, n_in, ht)

                def low_s_der(r, s, order):
                    if s > order // 2:
                        s = order - s
                    return sigencode_der(r, s, order)
                sig = sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                                   sigencode=low_s_der)
                print('SIG %s %d %d %s %s %s' % (name, n_in, ht, code.hex(), pub.hex(),
                                                 (sig + bytes([ht])).hex()))


if __name__ == '__main__':
    sys.exit(main())
