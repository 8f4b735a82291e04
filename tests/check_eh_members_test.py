#!/usr/bin/env python3
"""tools/check-eh-members on linker maps: the shipped program's passes; the
maps of the probes linked like it with a reference that brings in the
toolchain's exception memory or unwinder (tests/probes/eh_members_probe.cpp)
fail, naming the members and what pulled them; and so do copies of the
shipped map that the check cannot read as a map of such a link. (The check
proper, on the shipped maps, is tests/CMakeLists.txt's "eh-members".)

  tests/check_eh_members_test.py SHIPPED.map RETHROW.map BACKTRACE.map
"""
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
tool = os.path.join(here, "..", "tools", "check-eh-members")


def run(path):
    r = subprocess.run([tool, path], capture_output=True, text=True)
    return r.returncode, r.stdout


def main(shipped, rethrow, backtrace):
    failures = 0

    def check(label, ok, detail):
        nonlocal failures
        print(("ok   " if ok else "FAIL ") + label + ("" if ok else ": " + detail))
        failures += 0 if ok else 1

    rc, out = run(shipped)
    check("the shipped program's map passes", rc == 0 and out.startswith("ok"), f"exit {rc}\n{out}")

    rc, out = run(rethrow)
    check("std::rethrow_exception: the toolchain's exception memory, for eh_ptr.o",
          rc == 1 and "libstdc++.a(eh_alloc.o) linked" in out and "eh_ptr.o" in out, f"exit {rc}\n{out}")
    rc, out = run(backtrace)
    check("_Unwind_Backtrace: the toolchain's unwinder",
          rc == 1 and "libgcc_eh.a(unwind-dw2.o) linked" in out and "_Unwind_Backtrace" in out, f"exit {rc}\n{out}")

    text = open(shipped, encoding="utf-8", errors="replace").read()
    with tempfile.TemporaryDirectory() as work:
        # No list of members at all: not a map.
        cut = os.path.join(work, "no-members.map")
        with open(cut, "w") as f:
            f.write(text.replace("Archive member included to satisfy reference by file (symbol)", "Archive members"))
        rc, out = run(cut)
        check("a map without its list of members fails", rc == 1 and "no list of included" in out, f"exit {rc}\n{out}")
        # A list in which the C++ run time's members cannot be made out (their
        # names written otherwise): not read as such a link's map.
        renamed = os.path.join(work, "unreadable.map")
        with open(renamed, "w") as f:
            f.write(text.replace("libstdc++.a(", "libstdc++.a ("))
        rc, out = run(renamed)
        check("a list whose members cannot be read fails", rc == 1 and "names no eh_personality.o" in out,
              f"exit {rc}\n{out}")
    rc, out = run(shipped + ".missing")
    check("a missing map fails", rc == 1 and out.startswith("FAIL"), f"exit {rc}\n{out}")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
