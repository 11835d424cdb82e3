#!/usr/bin/python3
"""Writes verify_vectors.txt: transactions whose inputs spend pay-to-key, pay-to-key-hash, bare
2-of-3 multisignature and pay-to-script-hash 2-of-3 outputs, signed with python3-ecdsa over a
signature hash computed here from the documented byte layout (hashlib only). Nothing of the
node's own code is used, so the node's verification is checked against an outside reference.

Run: /usr/bin/python3 test/data/verify_vectors.py > test/data/verify_vectors.txt

Records, one a line, fields separated by blanks, '-' for empty bytes:
  KEY name pubkey
  TX name nVersion nTime nLockTime nIn {prevhash n scriptSig nSequence}* nOut {value script}* txid
prevhash is the 32 bytes as stored; txid is shown most significant byte first (digest reversed).
"""
import hashlib
import os
import struct

import ecdsa
import sys
from ecdsa.util import sigencode_der, sigencode_der_canonize

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import compact_size, sha256d  # noqa: E402

CURVE = ecdsa.SECP256k1
ORDER = CURVE.order

OP_0, OP_1, OP_2, OP_3 = 0x00, 0x51, 0x52, 0x53
OP_DROP, OP_DUP, OP_EQUAL, OP_EQUALVERIFY = 0x75, 0x76, 0x87, 0x88
OP_HASH160, OP_CODESEPARATOR, OP_CHECKSIG, OP_CHECKMULTISIG = 0xa9, 0xab, 0xac, 0xae
OP_RETURN = 0x6a


def sha256(b):
    return hashlib.sha256(b).digest()


def hash160(b):
    return hashlib.new('ripemd160', sha256(b)).digest()


def push(data):
    n = len(data)
    if n < 0x4c:
        return bytes([n]) + data
    if n <= 0xff:
        return bytes([0x4c, n]) + data
    return bytes([0x4d]) + struct.pack('<H', n) + data


def ops(script):
    """(start, end) of every op; stops at a truncated push."""
    i, out = 0, []
    while i < len(script):
        op, start = script[i], i
        i += 1
        if op < 0x4c:
            i += op
        elif op == 0x4c:
            i += 1 + (script[i] if i < len(script) else 0)
        elif op == 0x4d:
            i += 2 + (struct.unpack('<H', script[i:i + 2])[0] if i + 2 <= len(script) else 0)
        elif op == 0x4e:
            i += 4 + (struct.unpack('<I', script[i:i + 4])[0] if i + 4 <= len(script) else 0)
        if i > len(script):
            break
        out.append((start, i))
    return out


def without_codeseparators(script):
    return b''.join(script[a:b] for a, b in ops(script) if script[a:b] != bytes([OP_CODESEPARATOR]))


class Key:
    def __init__(self, label, compressed=True, hybrid=False):
        self.sk = ecdsa.SigningKey.from_string(sha256(label.encode()), curve=CURVE)
        point = self.sk.get_verifying_key().pubkey.point
        x, y = point.x().to_bytes(32, 'big'), point.y().to_bytes(32, 'big')
        if hybrid:
            self.pub = bytes([6 + (point.y() & 1)]) + x + y
        elif compressed:
            self.pub = bytes([2 + (point.y() & 1)]) + x
        else:
            self.pub = b'\x04' + x + y

    def sign(self, digest, hash_type, high_s=False):
        if high_s:
            r, s = self.sk.sign_digest_deterministic(
                digest, hashfunc=hashlib.sha256,
                sigencode=lambda r, s, order: (r, s if s > order // 2 else order - s))
            der = sigencode_der(r, s, ORDER)
        else:
            der = self.sk.sign_digest_deterministic(digest, hashfunc=hashlib.sha256,
                                                    sigencode=sigencode_der_canonize)
        return der + bytes([hash_type & 0xff])


class Tx:
    def __init__(self, version, time, vin, vout, locktime=0):
        self.version, self.time, self.locktime = version, time, locktime
        self.vin = [list(i) for i in vin]  # [prevhash, n, scriptSig, nSequence]
        self.vout = [list(o) for o in vout]  # [value, scriptPubKey]

    def copy(self):
        return Tx(self.version, self.time, self.vin, self.vout, self.locktime)

    def serialize(self):
        out = struct.pack('<iI', self.version, self.time) + compact_size(len(self.vin))
        for prevhash, n, script, seq in self.vin:
            out += prevhash + struct.pack('<I', n) + compact_size(len(script)) + script
            out += struct.pack('<I', seq)
        out += compact_size(len(self.vout))
        for value, script in self.vout:
            out += struct.pack('<q', value) + compact_size(len(script)) + script
        return out + struct.pack('<I', self.locktime)

    def txid(self):
        return sha256d(self.serialize())


ONE = b'\x01' + b'\x00' * 31


def signature_hash(script_code, tx, n_in, hash_type):
    if n_in >= len(tx.vin):
        return ONE
    t = tx.copy()
    for txin in t.vin:
        txin[2] = b''
    t.vin[n_in][2] = without_codeseparators(script_code)
    low = hash_type & 0x1f
    if low == 2:
        t.vout = []
    elif low == 3:
        if n_in >= len(t.vout):
            return ONE
        t.vout = [[-1, b''] for _ in range(n_in)] + [t.vout[n_in]]
    if low in (2, 3):
        for i, txin in enumerate(t.vin):
            if i != n_in:
                txin[3] = 0
    if hash_type & 0x80:
        t.vin = [t.vin[n_in]]
    return sha256d(t.serialize() + struct.pack('<I', hash_type & 0xffffffff))


def hexb(b):
    return b.hex() if b else '-'


def tx_record(name, tx):
    fields = ['TX', name, str(tx.version), str(tx.time), str(tx.locktime), str(len(tx.vin))]
    for prevhash, n, script, seq in tx.vin:
        fields += [prevhash.hex(), str(n), hexb(script), str(seq)]
    fields.append(str(len(tx.vout)))
    for value, script in tx.vout:
        fields += [str(value), hexb(script)]
    fields.append(tx.txid()[::-1].hex())
    return ' '.join(fields)


def p2pk(pub):
    return push(pub) + bytes([OP_CHECKSIG])


def p2pkh(pub):
    return bytes([OP_DUP, OP_HASH160]) + push(hash160(pub)) + bytes([OP_EQUALVERIFY, OP_CHECKSIG])


def multisig(m, pubs):
    return bytes([OP_1 + m - 1]) + b''.join(push(p) for p in pubs) + bytes(
        [OP_1 + len(pubs) - 1, OP_CHECKMULTISIG])


def p2sh(redeem):
    return bytes([OP_HASH160]) + push(hash160(redeem)) + bytes([OP_EQUAL])


def main():
    k1, k2, k3 = Key('interp key 1'), Key('interp key 2'), Key('interp key 3')
    k4 = Key('interp key 4', compressed=False)
    k1h = Key('interp key 1', hybrid=True)
    redeem = multisig(2, [k1.pub, k2.pub, k3.pub])
    # A script code with a separator: only what follows it is signed.
    sep_script = bytes([OP_1, OP_DROP, OP_CODESEPARATOR]) + p2pk(k2.pub)

    outputs = [
        (100000, p2pk(k1.pub)),  # 0
        (200000, p2pkh(k2.pub)),  # 1
        (300000, multisig(2, [k1.pub, k2.pub, k3.pub])),  # 2
        (400000, p2sh(redeem)),  # 3
        (500000, p2pk(k4.pub)),  # 4
        (600000, p2pk(k1h.pub)),  # 5
        (700000, sep_script),  # 6
    ]
    fund = Tx(1, 1700000000, [[sha256(b'interp funding input'), 0, bytes([OP_1]), 0xffffffff]],
              outputs)
    fund_id = fund.txid()
    records = ['KEY k1 ' + k1.pub.hex(), 'KEY k2 ' + k2.pub.hex(), 'KEY k3 ' + k3.pub.hex(),
               'KEY k4 ' + k4.pub.hex(), 'KEY k1h ' + k1h.pub.hex(), tx_record('fund', fund)]

    pay = [(90000, p2pkh(k3.pub)), (5000, bytes([OP_RETURN]) + push(b'interp'))]

    def spend(name, out_index, make_script_sig, time_offset):
        tx = Tx(1, 1700000100 + time_offset, [[fund_id, out_index, b'', 0xfffffffe]], pay)
        tx.vin[0][2] = make_script_sig(tx)
        records.append(tx_record(name, tx))

    def sig(key, tx, code, hash_type=1, high_s=False, n_in=0):
        return key.sign(signature_hash(code, tx, n_in, hash_type), hash_type, high_s)

    code_p2pk, code_p2pkh = outputs[0][1], outputs[1][1]
    code_bare, code_hybrid = outputs[2][1], outputs[5][1]
    spend('p2pk', 0, lambda tx: push(sig(k1, tx, code_p2pk)), 1)
    spend('p2pkh', 1, lambda tx: push(sig(k2, tx, code_p2pkh)) + push(k2.pub), 2)
    spend('multisig', 2,
          lambda tx: bytes([OP_0]) + push(sig(k1, tx, code_bare)) + push(sig(k3, tx, code_bare)), 3)
    spend('p2sh', 3, lambda tx: bytes([OP_0]) + push(sig(k1, tx, redeem)) +
          push(sig(k2, tx, redeem)) + push(redeem), 4)
    spend('p2pk_uncompressed', 4, lambda tx: push(sig(k4, tx, outputs[4][1])), 5)
    # Both signatures are valid, but come in the reverse order of their keys.
    spend('multisig_reversed', 2,
          lambda tx: bytes([OP_0]) + push(sig(k3, tx, code_bare)) + push(sig(k1, tx, code_bare)), 6)
    spend('p2pk_high_s', 0, lambda tx: push(sig(k1, tx, code_p2pk, high_s=True)), 7)
    # A strict-DER signature over the hash of type 4, an undefined hash type.
    spend('p2pk_hashtype4', 0, lambda tx: push(sig(k1, tx, code_p2pk, hash_type=4)), 8)
    spend('p2pk_hybrid', 5, lambda tx: push(sig(k1, tx, code_hybrid)), 9)
    spend('codeseparator', 6, lambda tx: push(sig(k2, tx, p2pk(k2.pub))), 10)
    # A non-push op in a P2SH unlocking script that still leaves the redeem script on top; the
    # signatures are good, since the hash does not cover the unlocking script.
    spend('p2sh_nonpush', 3, lambda tx: bytes([OP_0]) + push(sig(k1, tx, redeem)) +
          push(sig(k2, tx, redeem)) + bytes([OP_1, OP_DROP]) + push(redeem), 4)

    # Two inputs: key hash with ALL, then P2SH with ALL|ANYONECANPAY and SINGLE.
    two = Tx(2, 1700000200, [[fund_id, 1, b'', 0xffffffff], [fund_id, 3, b'', 7]], pay, 12345)
    two.vin[0][2] = push(sig(k2, two, code_p2pkh)) + push(k2.pub)
    two.vin[1][2] = bytes([OP_0]) + push(sig(k2, two, redeem, 0x81, n_in=1)) + push(
        sig(k3, two, redeem, 0x03, n_in=1)) + push(redeem)
    records.append(tx_record('two_inputs', two))

    print('# Source: test/data/verify_vectors.py, python3 hashlib and python3-ecdsa %s;'
          ' signature hashes computed there from the byte layout, not by the node.'
          % ecdsa.__version__)
    for r in records:
        print(r)


if __name__ == '__main__':
    main()
