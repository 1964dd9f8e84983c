#!/usr/bin/env python3
"""Writes the seeds of machine_folder_fuzzer into seeds/machine_folder/: sample machines of
examples/machines packed as the fuzzer reads them ("--- <path>" before each file, JSON
minified), and one with links into and out of the folder."""
import json
import pathlib

HERE = pathlib.Path(__file__).resolve().parent
MACHINES = HERE.parent.parent / "examples" / "machines"
SAMPLES = ["intel-asf", "amt-6-provisioned", "broadcom-dash-scrambled", "broadcom-dash-emulation",
           "intel-asf-setup"]


def packed(folder):
    out = b""
    for file in sorted(p for p in folder.rglob("*") if p.is_file()):
        data = file.read_bytes()
        if file.suffix == ".json":
            data = json.dumps(json.loads(data), separators=(",", ":")).encode()
        out += b"--- " + str(file.relative_to(folder)).encode() + b"\n" + data + b"\n"
    return out


def main():
    target = HERE / "machine_folder"
    target.mkdir(exist_ok=True)
    for sample in SAMPLES:
        (target / (sample + ".txt")).write_bytes(packed(MACHINES / sample))
    # A link out of the folder is refused; links inside it are followed.
    (target / "link-out.txt").write_bytes(b"--> machine.json ../outside/machine.json\n")
    (target / "links-inside.txt").write_bytes(
        packed(MACHINES / "wow64-handover") +
        b"--> storage/task.xml ../machine.json\n--> drive/C/Windows ../../storage\n")

if __name__ == "__main__":
    main()
