#!/usr/bin/env python3
"""Writes the seeds of pthi_answer_fuzzer into seeds/pthi_answer/: well-formed answers of the
code-versions, provisioning-state and setup-audit-record commands, each as the engine sends
it (header, status 0, payload)."""
import pathlib
import struct


def answer(request, payload):
    body = struct.pack("<I", 0) + payload
    return struct.pack("<BBHII", 1, 1, 0, request | 0x00800000, len(body)) + body


def text(value, size):
    return value.encode().ljust(size, b"\0")


def code_versions(bios, entries):
    payload = text(bios, 65) + struct.pack("<I", len(entries))
    for description, version in entries:
        payload += struct.pack("<H", len(description)) + text(description, 20)
        payload += struct.pack("<H", len(version)) + text(version, 20)
    return answer(0x0400001A, payload)


def audit_record(server):
    fixed = bytes((7 * i + 1) % 256 for i in range(155))
    return answer(0x04000027, fixed + struct.pack("<H", len(server)) + server.encode())


folder = pathlib.Path(__file__).parent / "pthi_answer"
folder.mkdir(exist_ok=True)
seeds = {
    "code-versions-3.bin": code_versions(
        "7LETC1WW (2.21 )",
        [("Flash", "6.0.30.1203"), ("AMT", "6.0.30.1203"), ("Sku", "24584")]),
    "code-versions-none.bin": code_versions("", []),
    "code-versions-50.bin": code_versions("B" * 64, [("D" * 20, "V" * 19)] * 50),
    "provisioning-state-2.bin": answer(0x04000011, struct.pack("<I", 2)),
    "provisioning-state-0.bin": answer(0x04000011, struct.pack("<I", 0)),
    "setup-audit-record.bin": audit_record("prov.example.com"),
    "setup-audit-record-no-name.bin": audit_record(""),
}
for name, data in seeds.items():
    (folder / name).write_bytes(data)
