#!/usr/bin/python3
"""Independent check of a joint mixing transaction: reads its bytes and, per input, the script of
the output it spends, then checks that each input unlocks that pay-to-key-hash script with a DER
signature of the hash type 0x81 (ALL|ANYONECANPAY) over the signature hash of the shared
reference, made by the key whose hash the script names.

Usage: mixtx_check.py TXHEX PREVSCRIPTHEX...   (one script per input, in input order)
Prints "OK <inputs>" or "BAD <input> <reason>" and exits 0 or 1.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'support'))
sys.path.insert(0, os.path.join(HERE, '..', 'functional'))
import txvectors  # noqa: E402
from chainbuild import decode_tx, hash160  # noqa: E402
import ecdsa  # noqa: E402
from ecdsa.util import sigdecode_der  # noqa: E402


def parse_tx(b):
    fields = decode_tx(b, exact=True)
    vin = [[bytes.fromhex(i["txid"])[::-1], i["vout"], bytes.fromhex(i["scriptSig"]),
            i["sequence"]] for i in fields["vin"]]
    vout = [[o["value"], bytes.fromhex(o["script"])] for o in fields["vout"]]
    return txvectors.Tx(fields["version"], fields["time"], vin, vout, fields["locktime"])


def pushes(script):
    out = []
    for start, end in txvectors.script_ops(script):
        op = script[start]
        if op == 0 or op > 0x4e:
            raise ValueError('not a push-only unlocking script')
        header = 1 if op < 0x4c else 1 + {0x4c: 1, 0x4d: 2, 0x4e: 4}[op]
        out.append(script[start + header:end])
    return out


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
