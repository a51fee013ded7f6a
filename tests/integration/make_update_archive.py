#!/usr/bin/python3
"""Writes an update archive (a zip file) for tests and benchmarks.

  make_update_archive.py OUT.zip ENTRIES.json [--stored]

ENTRIES.json is a list of entries, each {"name": path inside the archive} and one of:
  "text": the file's content (UTF-8)        "file": a local file to copy in
  "zeros": n bytes of zeros (compresses     "random": n bytes of random data
           to almost nothing: a zip bomb)
  "link": a symbolic link's target          "dir": true for a folder entry
and optionally "mode" (octal text, default "644"; "755" for an executable). Entries keep the
given names exactly, ".." included. --stored writes them uncompressed (fast for large files).
"""
import json
import os
import sys
import zipfile

CHUNK = 1 << 20


def main():
    out, entries_path = sys.argv[1], sys.argv[2]
    method = zipfile.ZIP_STORED if "--stored" in sys.argv[3:] else zipfile.ZIP_DEFLATED
    with open(entries_path) as handle:
        entries = json.load(handle)
    with zipfile.ZipFile(out, "w", compression=method, allowZip64=True) as archive:
        for entry in entries:
            name = entry["name"]
            mode = int(entry.get("mode", "644"), 8)
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.compress_type = method
            if entry.get("dir"):
                info.filename = name if name.endswith("/") else name + "/"
                info.external_attr = ((0o040000 | 0o755) << 16) | 0x10
                archive.writestr(info, b"")
                continue
            if "link" in entry:
                info.external_attr = (0o120777) << 16
                archive.writestr(info, entry["link"].encode())
                continue
            info.external_attr = (0o100000 | mode) << 16
            if "text" in entry:
                archive.writestr(info, entry["text"].encode())
                continue
            with archive.open(info, "w", force_zip64=True) as target:
                if "file" in entry:
                    with open(entry["file"], "rb") as source:
                        while block := source.read(CHUNK):
                            target.write(block)
                else:
                    remaining = int(entry.get("zeros", entry.get("random", 0)))
                    zeros = bytes(CHUNK)
                    while remaining > 0:
                        n = min(CHUNK, remaining)
                        target.write(zeros[:n] if "zeros" in entry else os.urandom(n))
                        remaining -= n


if __name__ == "__main__":
    main()
