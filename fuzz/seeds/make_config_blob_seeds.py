#!/usr/bin/env python3
"""Writes the seed blobs of config_blob_fuzzer into seeds/config_blob/: a few records of every
type the codec decodes, plain, scrambled (with the fuzzer's constant) and without checksums;
and those of dash_config_fuzzer into seeds/dash_config/: the plain and scrambled blobs, then
the choices of eight property sets and a last byte that chooses the adapter."""
import hashlib
import pathlib
import struct
import zlib

CONSTANT = b"Orbhelm-DASH-Cfg-v01"


def tags(*fields, length):
    data = b"".join(bytes([tag, len(value)]) + value for tag, value in fields)
    return data.ljust(length, b"\0")


def text(value, size):
    return value.encode().ljust(size, b"\0")


def scramble(data, record_type, instance):
    digest = hashlib.md5(bytes([record_type, instance]) + CONSTANT + struct.pack("<I", 0) +
                         CONSTANT + struct.pack("<I", 0) + CONSTANT).digest()
    s = list(range(256))
    j = 0
    for r in range(2225):
        i = r % 256
        j = (j + s[i] + digest[i % 16]) % 256
        s[i], s[j] = s[j], s[i]
    out = bytearray(data)
    a = b = 0
    for k in range(len(out)):
        a = (a + 1) % 256
        b = (b + s[a]) % 256
        s[a], s[b] = s[b], s[a]
        out[k] ^= s[(s[a] + s[b]) % 256]
    return bytes(out)


def record(record_type, data, flags=4, instance=0):
    if flags & 1:
        data = scramble(data, record_type, instance)
    allocated = (len(data) + 15) // 16 * 16
    header = struct.pack("<BBHIII", record_type, flags, 0, allocated, len(data), zlib.crc32(data))
    return header + data.ljust(allocated, b"\0")


def settings(scrambled_flags, checksum_flags):
    flags = 4 | scrambled_flags | checksum_flags
    return [
        record(48, tags((1, struct.pack("<I", 0xFF0000B3)), (10, struct.pack("<H", 60)),
                        (6, text("Management", 100)), length=774), flags),
        record(51, tags((1, struct.pack("<I", 1)), (5, text("public", 19)), length=102),
               4 | checksum_flags),
        record(64, tags((1, struct.pack("<I", 3)), (2, text("Administrator", 16)),
                        (5, struct.pack("<I", 1)), length=172), flags),
        record(65, tags((1, struct.pack("<I", 1)), length=40), 4 | checksum_flags),
        record(49, tags((2, bytes([10, 0, 0, 5])), (3, bytes([255, 255, 255, 0])), length=36),
               4 | checksum_flags),
        record(52, tags((9, struct.pack("<I", 15)), (10, struct.pack("<I", 300)), length=108),
               flags),
        record(56, tags((1, struct.pack("<I", 387)), (8, b"\x04"), length=36), 4 | checksum_flags),
    ]


def blob(records, capacity):
    return b"".join(records).ljust(capacity, b"\xff")


folder = pathlib.Path(__file__).parent / "config_blob"
folder.mkdir(exist_ok=True)
(folder / "plain.bin").write_bytes(blob(settings(0, 0), 2048))
(folder / "scrambled.bin").write_bytes(
    blob([record(0, b"", 0) + record(0, bytes(64), 0)] + settings(1, 0) +
         [record(80, bytes(range(200)), 0)], 3072))
(folder / "no-checksums.bin").write_bytes(blob(settings(0, 2), 2048))

# Secrets in every place the program reads them: the community name, the RSP keys, two account
# passwords (one over an older, longer one) and an RSA key; scrambled where it may be.
key = lambda value: text(value, 20)
(folder / "secrets.bin").write_bytes(blob([
    record(51, tags((1, struct.pack("<I", 3)), (5, text("s3cretCommunity", 19)), length=102), 5),
    record(52, tags((2, struct.pack("<I", 6)), (3, key("GenKey")), (4, struct.pack("<I", 5)),
                    (5, key("OpKey")), (7, struct.pack("<I", 8)), (8, key("AdminKey")),
                    (9, struct.pack("<I", 15)), length=108), 4),
    record(64, tags((1, struct.pack("<I", 1)), (2, text("operator", 16)),
                    (3, b"abc\0OldLongerPassword".ljust(64, b"\0")), (5, struct.pack("<I", 2)),
                    length=172), 5, 0),
    record(64, tags((1, struct.pack("<I", 1)), (2, text("admin", 16)),
                    (3, text("Adm1nPassw0rd", 64)), (5, struct.pack("<I", 1)), length=172), 5, 1),
    record(80, bytes(range(64)), 1),
], 2048))

# Eight sets of six choice bytes each; the last byte (8 << 1, even) picks the adapter.
choices = bytes((7 * i + 3) % 256 for i in range(48)) + bytes([16])
sets = pathlib.Path(__file__).parent / "dash_config"
sets.mkdir(exist_ok=True)
for name in ["plain", "scrambled"]:
    (sets / (name + "-sets.bin")).write_bytes((folder / (name + ".bin")).read_bytes() + choices)
