#!/usr/bin/python3
"""Independent check of a joint mixing transaction: reads its bytes and, per input, the script of
the output it spends, then checks that each input unlocks that pay-to-key-hash script with a DER
signature of the hash type 0x81 (ALL|ANYONECANPAY) over the signature hash of the shared
reference, made by the key whose hash the script names.

Usage: mixtx_check.py TXHEX PREVSCRIPTHEX...   (one script per input, in input order)
Prints "OK <inputs>" or "BAD <input> <reason>" and exits 0 or 1.
"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import txvectors  # noqa: E402
import ecdsa  # noqa: E402
from ecdsa.util import sigdecode_der  # noqa: E402


def read_compact(b, pos):
    n = b[pos]
    if n < 0xfd:
        return n, pos + 1
    width = {0xfd: 2, 0xfe: 4, 0xff: 8}[n]
    return int.from_bytes(b[pos + 1:pos + 1 + width], 'little'), pos + 1 + width


def parse_tx(b):
    version, time = struct.unpack_from('<iI', b, 0)
    pos = 8
    n_in, pos = read_compact(b, pos)
    vin = []
    for _ in range(n_in):
        prevhash = b[pos:pos + 32]
        n = struct.unpack_from('<I', b, pos + 32)[0]
        size, pos = read_compact(b, pos + 36)
        script = b[pos:pos + size]
        pos += size
        seq = struct.unpack_from('<I', b, pos)[0]
        pos += 4
        vin.append([prevhash, n, script, seq])
    n_out, pos = read_compact(b, pos)
    vout = []
    for _ in range(n_out):
        value = struct.unpack_from('<q', b, pos)[0]
        size, pos = read_compact(b, pos + 8)
        vout.append([value, b[pos:pos + size]])
        pos += size
    locktime = struct.unpack_from('<I', b, pos)[0]
    if pos + 4 != len(b):
        raise ValueError('trailing bytes')
    return txvectors.Tx(version, time, vin, vout, locktime)


def pushes(script):
    out = []
    for start, end in txvectors.script_ops(script):
        op = script[start]
        if op == 0 or op > 0x4e:
            raise ValueError('not a push-only unlocking script')
        header = 1 if op < 0x4c else 1 + {0x4c: 1, 0x4d: 2, 0x4e: 4}[op]
        out.append(script[start + header:end])
    return out


def hash160(b):
    return hashlib.new('ripemd160', hashlib.sha256(b).digest()).digest()


def check_input(tx, n, prev_script):
    if (len(prev_script) != 25 or prev_script[:3] != b'\x76\xa9\x14'
            or prev_script[23:] != b'\x88\xac'):
        return 'spent script is not pay-to-key-hash'
    items = pushes(tx.vin[n][2])
    if len(items) != 2:
        return 'unlocking script does not hold a signature and a key'
    sig, pubkey = items
    if hash160(pubkey) != prev_script[3:23]:
        return 'key does not match the spent script'
    if not sig or sig[-1] != 0x81:
        return 'hash type is not ALL|ANYONECANPAY'
    digest = txvectors.signature_hash(prev_script, tx, n, 0x81)
    key = ecdsa.VerifyingKey.from_string(pubkey, curve=ecdsa.SECP256k1)
    try:
        key.verify_digest(sig[:-1], digest, sigdecode=sigdecode_der)
    except ecdsa.BadSignatureError:
        return 'signature does not verify'
    return None


def main():
    tx = parse_tx(bytes.fromhex(sys.argv[1]))
    scripts = [bytes.fromhex(s) for s in sys.argv[2:]]
    if len(scripts) != len(tx.vin):
        print('BAD - expected %d scripts' % len(tx.vin))
        return 1
    for n, script in enumerate(scripts):
        reason = check_input(tx, n, script)
        if reason:
            print('BAD %d %s' % (n, reason))
            return 1
    print('OK %d' % len(tx.vin))
    return 0


if __name__ == '__main__':
    sys.exit(main())
