#!/usr/bin/env python3
"""Writes a C++ table of every file under a folder, each compressed with the brotli command-line tool.

usage: embed_files.py OUTPUT.cpp ROOT BROTLI
"""
import os
import subprocess
import sys


def main() -> int:
    out_path, root, brotli = sys.argv[1], sys.argv[2], sys.argv[3]
    entries = []
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            full = os.path.join(folder, name)
            rel = "/" + os.path.relpath(full, root).replace(os.sep, "/")
            data = subprocess.run([brotli, "-c", "-q", "11", full], check=True, stdout=subprocess.PIPE).stdout
            entries.append((rel, data))
    entries.sort()
    lines = ['#include "shell/core/embedded.h"', "", "namespace orvale::shell {", "namespace {", ""]
    for i, (_, data) in enumerate(entries):
        lines.append(f"const unsigned char file_{i}[] = {{")
        for start in range(0, len(data), 24):
            lines.append("  " + ",".join(str(b) for b in data[start:start + 24]) + ",")
        lines.append("};")
    lines.append("")
    lines.append("const EmbeddedFile table[] = {")
    for i, (rel, data) in enumerate(entries):
        path = rel.replace("\\", "\\\\").replace('"', '\\"')
        lines.append(f'  {{"{path}", file_{i}, {len(data)}}},')
    lines.append("};")
    lines.append("")
    lines.append("}  // namespace")
    lines.append("")
    lines.append("std::span<const EmbeddedFile> embedded_files() { return table; }")
    lines.append("")
    lines.append("}  // namespace orvale::shell")
    tmp = out_path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, out_path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
