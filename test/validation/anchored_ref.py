#!/usr/bin/python3
"""Independent byte form of an anchored transaction, from the documented field table only:
nVersion int32, nTime uint32, inputs (compact count; per input prev hash 32 bytes, n uint32,
script with compact length, nSequence uint32), outputs (compact count; value int64, script with
compact length), nLockTime uint32, then the block hash (32 bytes), the branch (compact count, 32
bytes each) and nIndex int32, all little-endian.

Arguments: nVersion nTime nLockTime inputs outputs blockhash branch nIndex, where inputs is
'hash:n:scripthex:seq,...', outputs 'value:scripthex,...', branch 'hash,...' ('-' for an empty
list or script); hashes are given most significant byte first. Prints the hex, then the id.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from byteforms import compact_size, sha256d  # noqa: E402


def items(arg):
    return [] if arg == '-' else arg.split(',')


def script(h):
    b = b'' if h == '-' else bytes.fromhex(h)
    return compact_size(len(b)) + b


def hash_le(h):
    return bytes.fromhex(h)[::-1]


def main():
    ver, ntime, locktime, ins, outs, blockhash, branch, index = sys.argv[1:9]
    tx = struct.pack('<iI', int(ver), int(ntime))
    vin = items(ins)
    tx += compact_size(len(vin))
    for i in vin:
        h, n, s, seq = i.split(':')
        tx += hash_le(h) + struct.pack('<I', int(n)) + script(s) + struct.pack('<I', int(seq))
    vout = items(outs)
    tx += compact_size(len(vout))
    for o in vout:
        v, s = o.split(':')
        tx += struct.pack('<q', int(v)) + script(s)
    tx += struct.pack('<I', int(locktime))
    txid = sha256d(tx)[::-1].hex()
    anchored = tx + hash_le(blockhash)
    br = items(branch)
    anchored += compact_size(len(br))
    for b in br:
        anchored += hash_le(b)
    anchored += struct.pack('<i', int(index))
    print(anchored.hex())
    print(txid)


main()
