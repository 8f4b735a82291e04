#!/usr/bin/env python3
"""The shipped program's PE header through tools/check-pe, and check-pe
itself: each of the faults below, made in a copy of the same file, must be
caught by the check named, and only the file as built passes them all.

  tests/check_pe_test.py PROGRAM.exe
"""
import os
import struct
import sys
import types

# tools/check-pe as a module (its name has no .py for import to find).
here = os.path.dirname(os.path.abspath(__file__))
tool = os.path.join(here, "..", "tools", "check-pe")
check_pe = types.ModuleType("check_pe")
with open(tool) as f:
    exec(compile(f.read(), tool, "exec"), check_pe.__dict__)


def set16(data, at, value):
    struct.pack_into("<H", data, at, value)


def set32(data, at, value):
    struct.pack_into("<I", data, at, value)


def code_section(image):
    return next(s for s in image.sections if s["flags"] & check_pe.SCN_CNT_CODE)


def data_section(image):
    return next(s for s in image.sections if s["name"] == ".data")


def pad_relocations(data, image):
    """Every relocation entry of the table made padding (type 0)."""
    section = image.section_of(image.reloc_rva)
    at = section["raw_at"] + image.reloc_rva - section["rva"]
    end = at + image.reloc_size
    while at + 8 <= end:
        _, block = struct.unpack_from("<II", data, at)
        data[at + 8:at + block] = bytes(block - 8)
        at += block


# (fault, the checks that must fail, how to make it in a copy)
FAULTS = [
    ("no DYNAMIC_BASE", ["ASLR: DYNAMIC_BASE"],
     lambda d, i: set16(d, i.dll_characteristics_at, i.dll_characteristics & ~check_pe.DLL_DYNAMIC_BASE)),
    ("relocations stripped", ["ASLR: relocations not stripped"],
     lambda d, i: set16(d, i.characteristics_at, i.characteristics | check_pe.FILE_RELOCS_STRIPPED)),
    ("an empty relocation directory", ["ASLR: base relocations present"],
     lambda d, i: set32(d, i.directory_at(check_pe.DIR_BASERELOC) + 4, 0)),
    ("a relocation table of padding only", ["ASLR: base relocations present"], pad_relocations),
    ("no NX_COMPAT", ["DEP: NX_COMPAT"],
     lambda d, i: set16(d, i.dll_characteristics_at, i.dll_characteristics & ~check_pe.DLL_NX_COMPAT)),
    ("writable code", ["no writable code", "entry point in read-only executable code"],
     lambda d, i: set32(d, code_section(i)["flags_at"], code_section(i)["flags"] | check_pe.SCN_MEM_WRITE)),
    ("executable data", ["no writable code"],
     lambda d, i: set32(d, data_section(i)["flags_at"], data_section(i)["flags"] | check_pe.SCN_MEM_EXECUTE)),
    ("the entry point in data", ["entry point in read-only executable code"],
     lambda d, i: set32(d, i.optional + 16, data_section(i)["rva"])),
    ("start-up lists in a section of their own", ["one data section: no .CRT section"],
     lambda d, i: d.__setitem__(slice(data_section(i)["flags_at"] - 36, data_section(i)["flags_at"] - 28),
                                b".CRT\0\0\0\0")),
]
FAULTS_64 = [
    ("no HIGH_ENTROPY_VA", ["ASLR: HIGH_ENTROPY_VA (64-bit)"],
     lambda d, i: set16(d, i.dll_characteristics_at, i.dll_characteristics & ~check_pe.DLL_HIGH_ENTROPY_VA)),
]


def failed(data):
    return [what for what, passed, _ in check_pe.check(bytes(data)) if not passed]


def main(path):
    with open(path, "rb") as f:
        original = f.read()
    status = 0
    print(f"file under test: {path}")
    for what, passed, detail in check_pe.check(original):
        print(f"{'ok  ' if passed else 'FAIL'} {what} ({detail})")
        status |= 0 if passed else 1
    image = check_pe.Image(original)
    for fault, expected, make in FAULTS + (FAULTS_64 if image.pe32plus else []):
        data = bytearray(original)
        make(data, image)
        got = failed(data)
        if got == expected:
            print(f"ok   a copy with {fault} fails {expected}")
        else:
            print(f"FAIL a copy with {fault} fails {got}, not {expected}")
            status = 1
    return status


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_pe_test.py PROGRAM.exe")
    sys.exit(main(sys.argv[1]))
