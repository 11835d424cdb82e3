#!/usr/bin/python3
"""Independent multisig redeem scripts and their script addresses for the multisig window's tests.

Arguments: SCRIPTPREFIX M KEY... (the address prefix and the public keys in hex). Prints the
redeem script in hex and its Base58Check script address, one per line.
Or: decode HEX: reads a raw transaction (version, time, inputs, outputs, lock time, the documented
little-endian fields and compact sizes) and prints it as JSON with its id. The script is built from
the documented opcodes (OP_1..OP_16 = 0x51..0x60, direct pushes, OP_CHECKMULTISIG = 0xae); the
hash is SHA-256 (hashlib) followed by a RIPEMD-160 written out here from the published algorithm,
checked against its published test values before use.
"""
import hashlib
import json
import struct
import sys

ALPHABET = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz"

R_LEFT = [
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    7, 4, 13, 1, 10, 6, 15, 3, 12, 0, 9, 5, 2, 14, 11, 8,
    3, 10, 14, 4, 9, 15, 8, 1, 2, 7, 0, 6, 13, 11, 5, 12,
    1, 9, 11, 10, 0, 8, 12, 4, 13, 3, 7, 15, 14, 5, 6, 2,
    4, 0, 5, 9, 7, 12, 2, 10, 14, 1, 3, 8, 11, 6, 15, 13]
R_RIGHT = [
    5, 14, 7, 0, 9, 2, 11, 4, 13, 6, 15, 8, 1, 10, 3, 12,
    6, 11, 3, 7, 0, 13, 5, 10, 14, 15, 8, 12, 4, 9, 1, 2,
    15, 5, 1, 3, 7, 14, 6, 9, 11, 8, 12, 2, 10, 0, 4, 13,
    8, 6, 4, 1, 3, 11, 15, 0, 5, 12, 2, 13, 9, 7, 10, 14,
    12, 15, 10, 4, 1, 5, 8, 7, 6, 2, 13, 14, 0, 3, 9, 11]
S_LEFT = [
    11, 14, 15, 12, 5, 8, 7, 9, 11, 13, 14, 15, 6, 7, 9, 8,
    7, 6, 8, 13, 11, 9, 7, 15, 7, 12, 15, 9, 11, 7, 13, 12,
    11, 13, 6, 7, 14, 9, 13, 15, 14, 8, 13, 6, 5, 12, 7, 5,
    11, 12, 14, 15, 14, 15, 9, 8, 9, 14, 5, 6, 8, 6, 5, 12,
    9, 15, 5, 11, 6, 8, 13, 12, 5, 12, 13, 14, 11, 8, 5, 6]
S_RIGHT = [
    8, 9, 9, 11, 13, 15, 15, 5, 7, 7, 8, 11, 14, 14, 12, 6,
    9, 13, 15, 7, 12, 8, 9, 11, 7, 7, 12, 7, 6, 15, 13, 11,
    9, 7, 15, 11, 8, 6, 6, 14, 12, 13, 5, 14, 13, 13, 7, 5,
    15, 5, 8, 11, 14, 14, 6, 14, 6, 9, 12, 9, 12, 5, 15, 8,
    8, 5, 12, 9, 12, 5, 14, 6, 8, 13, 6, 5, 15, 13, 11, 11]
K_LEFT = [0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E]
K_RIGHT = [0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000]
MASK = 0xFFFFFFFF


def rol(x, n):
    return ((x << n) | (x >> (32 - n))) & MASK


def f(j, x, y, z):
    if j < 16:
        return x ^ y ^ z
    if j < 32:
        return (x & y) | (~x & z & MASK)
    if j < 48:
        return (x | (~y & MASK)) ^ z
    if j < 64:
        return (x & z) | (y & ~z & MASK)
    return x ^ (y | (~z & MASK))


def ripemd160(data):
    h = [0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0]
    msg = data + b"\x80" + b"\0" * ((55 - len(data)) % 64) + (8 * len(data)).to_bytes(8, "little")
    for block in range(0, len(msg), 64):
        x = [int.from_bytes(msg[block + 4 * i:block + 4 * i + 4], "little") for i in range(16)]
        al, bl, cl, dl, el = h
        ar, br, cr, dr, er = h
        for j in range(80):
            t = (rol((al + f(j, bl, cl, dl) + x[R_LEFT[j]] + K_LEFT[j // 16]) & MASK, S_LEFT[j]) + el) & MASK
            al, el, dl, cl, bl = el, dl, rol(cl, 10), bl, t
            t = (rol((ar + f(79 - j, br, cr, dr) + x[R_RIGHT[j]] + K_RIGHT[j // 16]) & MASK, S_RIGHT[j]) + er) & MASK
            ar, er, dr, cr, br = er, dr, rol(cr, 10), br, t
        t = (h[1] + cl + dr) & MASK
        h[1] = (h[2] + dl + er) & MASK
        h[2] = (h[3] + el + ar) & MASK
        h[3] = (h[4] + al + br) & MASK
        h[4] = (h[0] + bl + cr) & MASK
        h[0] = t
    return b"".join(v.to_bytes(4, "little") for v in h)


def check_ripemd160():
    published = {
        b"": "9c1185a5c5e9fc54612808977ee8f548b2258d31",
        b"abc": "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc",
        b"message digest": "5d0689ef49d2fae572b881b123a85ffa21595f36",
        b"1234567890" * 8: "9b752e45573d4b39f4dbd3323cab82bf63326bfb",
    }
    for data, digest in published.items():
        assert ripemd160(data).hex() == digest, data


def base58check(payload):
    data = payload + hashlib.sha256(hashlib.sha256(payload).digest()).digest()[:4]
    number = int.from_bytes(data, "big")
    text = ""
    while number:
        number, digit = divmod(number, 58)
        text = ALPHABET[digit] + text
    return "1" * (len(data) - len(data.lstrip(b"\0"))) + text


def read_compact(data, pos):
    n = data[pos]
    if n < 253:
        return n, pos + 1
    size = {253: 2, 254: 4, 255: 8}[n]
    return int.from_bytes(data[pos + 1:pos + 1 + size], "little"), pos + 1 + size


def decode(raw):
    version, time = struct.unpack_from("<iI", raw, 0)
    pos = 8
    count, pos = read_compact(raw, pos)
    inputs = []
    for _ in range(count):
        prev = raw[pos:pos + 32][::-1].hex()
        n = struct.unpack_from("<I", raw, pos + 32)[0]
        size, pos = read_compact(raw, pos + 36)
        script = raw[pos:pos + size].hex()
        pos += size
        sequence = struct.unpack_from("<I", raw, pos)[0]
        pos += 4
        inputs.append({"txid": prev, "vout": n, "scriptSig": script, "sequence": sequence})
    count, pos = read_compact(raw, pos)
    outputs = []
    for _ in range(count):
        value = struct.unpack_from("<q", raw, pos)[0]
        size, pos = read_compact(raw, pos + 8)
        outputs.append({"value": value, "script": raw[pos:pos + size].hex()})
        pos += size
    locktime = struct.unpack_from("<I", raw, pos)[0]
    assert pos + 4 == len(raw), "trailing bytes"
    txid = hashlib.sha256(hashlib.sha256(raw).digest()).digest()[::-1].hex()
    return {"version": version, "time": time, "vin": inputs, "vout": outputs,
            "locktime": locktime, "txid": txid}


def main():
    if sys.argv[1] == "decode":
        print(json.dumps(decode(bytes.fromhex(sys.argv[2]))))
        return
    check_ripemd160()
    prefix = bytes.fromhex(sys.argv[1])
    required = int(sys.argv[2])
    keys = [bytes.fromhex(k) for k in sys.argv[3:]]
    script = bytes([0x50 + required])
    for key in keys:
        script += bytes([len(key)]) + key
    script += bytes([0x50 + len(keys), 0xAE])
    print(script.hex())
    print(base58check(prefix + ripemd160(hashlib.sha256(script).digest())))


if __name__ == "__main__":
    main()
