#!/usr/bin/env python3
"""tools/check-size on a built program: it passes the file at a limit of
the file's own size and fails it one byte below, saying by how much; the
sections it lists are the file's. (The size check proper, against the
smallest NSIS uninstaller, is tests/CMakeLists.txt's "size".)

  tests/check_size_test.py PROGRAM.exe
"""
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
tool = os.path.join(here, "..", "tools", "check-size")


def run(limit, path):
    r = subprocess.run([tool, str(limit), path], capture_output=True, text=True)
    return r.returncode, r.stdout


def main(path):
    size = os.path.getsize(path)
    failures = 0

    def check(label, ok, detail):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + label + ("" if ok else ": " + detail))
        failures += 0 if ok else 1

    rc, out = run(size, path)
    check("at its own size: passes", rc == 0 and out.startswith("ok"), f"exit {rc}\n{out}")
    rc, out = run(size - 1, path)
    check("one byte below: fails, 1 B over", rc == 1 and "(1 B over)" in out, f"exit {rc}\n{out}")
    listed = [int(n.replace(",", "")) for n in re.findall(r"^\s+\S+\s+([\d,]+) B in the file", out, re.M)]
    # The sections and the headers before them make up the file.
    check("its sections listed, together the file less its headers",
          len(listed) >= 3 and size - 4096 <= sum(listed) <= size, f"{listed} of {size}")
    rc, out = run(size, path + ".missing")
    check("a missing file: fails", rc == 1 and out.startswith("FAIL"), f"exit {rc}\n{out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
