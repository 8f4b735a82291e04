#!/usr/bin/env python3
"""Snapshots of a Wine prefix and their comparison, for the zero-residue tests.

  residue.py snapshot PREFIX HOME OUT
      Every file, folder and link under PREFIX/drive_c and under HOME (the
      Unix home that the Wine user's Desktop, Documents and the like link
      to: the desktop shortcut lives there), and every registry key and
      value of PREFIX's system.reg (HKLM), user.reg (HKCU) and userdef.reg
      (HKU\\.Default), one a line, sorted, into OUT. Take it when the
      prefix's wineserver has ended: the server writes the registry files
      as it ends.

  residue.py compare BEFORE INSTALLED AFTER [--noise FILE] [--may-remain REGEX]...
                     [--report OUT]
      BEFORE is the machine before the install, INSTALLED after it, AFTER
      after the uninstall and the restart. Fails (exit status 1) and says
      what when anything in AFTER was not in BEFORE (what the install left,
      or what came later: a folder of the uninstaller's, an entry for the
      restart), or anything of BEFORE is gone or changed. Differences that
      the noise file names (Wine's own, see tests/residue/wine-noise) are
      left out, but never one that names the product. --may-remain allows
      entries that the run means to leave (the person's own file and its
      folder); each must then also be there. The whole comparison, the
      filtered noise included, goes to --report.

A line of a snapshot is KIND, NAME and VALUE, separated by tabs:
  file   C:\\path\\name        size=N sha1=HEX      (the hash for files under 4 MiB)
  dir    C:\\path
  link   C:\\path              -> target           (a Unix symbolic link)
  key    HKLM\\Software\\X       [link]
  value  HKLM\\Software\\X\\"Name"  (@ for the default value) data as Wine writes it
Files under HOME are named ~\\path. Registry names are decoded from Wine's
escapes (\\\\, \\xNNNN); the key's time stamps (its header's number and #time)
are not kept.
"""
import hashlib
import os
import re
import stat
import sys

HASH_LIMIT = 4 << 20
HIVES = (("system.reg", "HKLM"), ("user.reg", "HKCU"), ("userdef.reg", "HKU\\.Default"))
# What names the product or its uninstaller's traces: such an entry is never
# noise, whatever a rule says.
PRODUCT = re.compile(r"Nolvex|nxedit|~nxdel|PendingFileRenameOperations", re.IGNORECASE)


# ---- Snapshot -------------------------------------------------------------

def walk(root, label, out):
    """Every entry below ROOT (not ROOT itself), named LABEL\\relative."""
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        base = label if rel == "." else label + "\\" + rel.replace("/", "\\")
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            entry = shown(base + "\\" + name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                out.append(("link", entry, "-> " + shown(os.readlink(path))))
            elif stat.S_ISDIR(st.st_mode):
                out.append(("dir", entry, ""))
            elif stat.S_ISREG(st.st_mode):
                digest = "-"
                if st.st_size < HASH_LIMIT:
                    with open(path, "rb") as f:
                        digest = hashlib.sha1(f.read()).hexdigest()
                out.append(("file", entry, "size=%d sha1=%s" % (st.st_size, digest)))
            else:
                out.append(("other", entry, "mode=%o" % st.st_mode))
        # os.walk does not descend into links to folders (followlinks off).


ESCAPES = {"\\": "\\", '"': '"', "n": "\n", "r": "\r", "t": "\t", "a": "\a", "b": "\b",
           "e": "\x1b", "f": "\f", "v": "\v"}


def unescape(text):
    """Wine's registry escapes: \\\\, \\", \\n and the like, \\xN to \\xNNNN
    (up to four hex digits), \\NNN octal."""
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c != "\\" or i + 1 == len(text):
            out.append(c)
            i += 1
            continue
        n = text[i + 1]
        if n == "x":
            m = re.match(r"[0-9a-fA-F]{1,4}", text[i + 2:])
            if m:
                out.append(chr(int(m.group(0), 16)))
                i += 2 + len(m.group(0))
                continue
        m = re.match(r"[0-7]{1,3}", text[i + 1:])
        if m:
            out.append(chr(int(m.group(0), 8)))
            i += 1 + len(m.group(0))
            continue
        out.append(ESCAPES.get(n, n))
        i += 2
    return "".join(out)


def shown(text):
    """A decoded name or value as one line of UTF-8 text: control characters
    as \\xNN, lone surrogates (and a file name's bytes that are not UTF-8)
    as \\uNNNN."""
    return "".join("\\x%02x" % ord(c) if c < " " or c == "\x7f" else
                   "\\u%04x" % ord(c) if "\ud800" <= c <= "\udfff" else c for c in text)


def parse_value_name(line):
    """('Name', rest behind '=') of a value line, or None."""
    if line.startswith("@="):
        return "@", line[2:]
    if not line.startswith('"'):
        return None
    i = 1
    while i < len(line):
        if line[i] == "\\":
            i += 2
            continue
        if line[i] == '"':
            break
        i += 1
    if line[i + 1:i + 2] != "=":
        return None
    return '"' + shown(unescape(line[1:i])) + '"', line[i + 2:]


def registry(path, hive, out):
    """Every key and value of one of Wine's registry files. Wine writes a key
    that has values or no subkeys; one that only holds subkeys is left to be
    understood from theirs, so whether it is written changes with its
    subkeys. Every key is taken with all the keys above it."""
    with open(path, "r", encoding="utf-8", errors="surrogateescape") as f:
        lines = f.read().split("\n")
    keys = {}
    key, key_entry, i = None, None, 0
    while i < len(lines):
        line = lines[i]
        i += 1
        # A value's data goes on over lines that end in a backslash.
        while line.endswith("\\") and not line.endswith("\\\\") and i < len(lines) and key is not None:
            line = line[:-1] + lines[i].lstrip()
            i += 1
        if line.startswith("["):
            end = line.rfind("]")
            parts = shown(unescape(line[1:end])).split("\\")
            for depth in range(1, len(parts) + 1):
                key = hive + "\\" + "\\".join(parts[:depth])
                if key not in keys:
                    keys[key] = ["key", key, ""]
                    out.append(keys[key])
            key_entry = keys[key]
        elif key is None or line == "" or line.startswith(";"):
            continue
        elif line.startswith("#"):
            if line == "#link":
                key_entry[2] = "link"
            # #time= is the key's time stamp; #class= is kept with it.
            elif line.startswith("#class="):
                out.append(["value", key + "\\#class", line[7:]])
        else:
            parsed = parse_value_name(line)
            if parsed is None:
                out.append(["value", key + "\\?", shown(line)])
            else:
                name, data = parsed
                if data.startswith('"') or data.startswith("str("):
                    data = shown(unescape(data))
                out.append(["value", key + "\\" + name, data])


def snapshot(prefix, home, dest):
    entries = []
    walk(os.path.join(prefix, "drive_c"), "C:", entries)
    walk(home, "~", entries)
    for name, hive in HIVES:
        registry(os.path.join(prefix, name), hive, entries)
    with open(dest, "w", encoding="utf-8", errors="surrogateescape") as f:
        for kind, name, value in sorted(tuple(e) for e in entries):
            f.write("%s\t%s\t%s\n" % (kind, name, value))


# ---- Comparison -------------------------------------------------------------

def load(path):
    entries = {}
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            kind, name, value = line.rstrip("\n").split("\t", 2)
            entries[(kind, name)] = value
    return entries


def load_noise(path):
    """Rules of the noise file: (line number, kinds, regex)."""
    rules = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            kinds, _, pattern = line.partition(" ")
            rules.append((number, kinds.split(","), re.compile(pattern.strip())))
    return rules


def noise_rule(rules, kind, name, values):
    """The line of the rule that names this entry as Wine's noise, or None.
    An entry that names the product is never noise."""
    if PRODUCT.search(name) or any(v is not None and PRODUCT.search(v) for v in values):
        return None
    for number, kinds, pattern in rules:
        if (kind in kinds or "*" in kinds) and pattern.fullmatch(name):
            return number
    return None


def entry(kind, name, value):
    return "%-5s %s%s" % (kind, name, "  " + value if value else "")


def compare(before_path, installed_path, after_path, noise_path, may_remain, report_path):
    before, installed, after = load(before_path), load(installed_path), load(after_path)
    rules = load_noise(noise_path) if noise_path else []
    allowed = [re.compile(p) for p in may_remain]
    sections = {k: [] for k in ("left", "new", "gone", "changed", "missing", "noise")}

    for key in sorted(set(before) | set(after)):
        kind, name = key
        b, a = before.get(key), after.get(key)
        if b == a:
            continue
        rule = noise_rule(rules, kind, name, (b, a))
        if rule is not None:
            change = ("appeared" + (": " + a if a else "") if b is None else
                      "gone" + (": " + b if b else "") if a is None else "changed: %s -> %s" % (b, a))
            sections["noise"].append("%s  %s (rule at line %d)" % (entry(kind, name, ""), change, rule))
            continue
        if b is None:
            if any(p.fullmatch(name) for p in allowed):
                continue
            where = "left" if installed.get(key) == a else "new"
            sections[where].append("+ " + entry(kind, name, a))
        elif a is None:
            sections["gone"].append("- " + entry(kind, name, b))
        else:
            sections["changed"].append("~ %s\n    before: %s\n    after:  %s" % (entry(kind, name, ""), b, a))
    for p in allowed:
        if not any(p.fullmatch(name) for _, name in after):
            sections["missing"].append("? nothing in the snapshot after the restart matches %s" % p.pattern)

    titles = {
        "left": "Left of the install (installed, still there after the uninstall and the restart)",
        "new": "New since the install (there after the restart, neither before nor installed)",
        "gone": "Of the machine's own, gone (there before the install, not after the restart)",
        "changed": "Of the machine's own, changed (before the install -> after the restart)",
        "missing": "Meant to remain, but not there",
        "noise": "Wine's own noise, left out (%s)" % (noise_path or "no noise file"),
    }
    faults = sum(len(sections[k]) for k in ("left", "new", "gone", "changed", "missing"))
    text = []
    for k in ("left", "new", "gone", "changed", "missing"):
        if sections[k]:
            text.append("%s: %d" % (titles[k], len(sections[k])))
            text.extend("  " + line for line in sections[k])
    summary = ("residue: %d difference(s) from the machine before the install; %d of Wine's own left out"
               % (faults, len(sections["noise"])))
    full = text + ["%s: %d" % (titles["noise"], len(sections["noise"]))] + \
        ["  " + line for line in sections["noise"]] + [summary]
    if report_path:
        with open(report_path, "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("\n".join(full) + "\n")
    # On the terminal, each section's first 60 lines.
    for k in ("left", "new", "gone", "changed", "missing"):
        lines = sections[k]
        if lines:
            print("%s: %d" % (titles[k], len(lines)))
            for line in lines[:60]:
                print("  " + line)
            if len(lines) > 60:
                print("  ... (%d more in the report)" % (len(lines) - 60))
    print(summary)
    return 1 if faults else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "snapshot":
        snapshot(argv[2], argv[3], argv[4])
        return 0
    if len(argv) >= 5 and argv[1] == "compare":
        noise, report, may_remain, rest = None, None, [], argv[5:]
        while rest:
            if rest[0] == "--noise" and len(rest) > 1:
                noise = rest[1]
            elif rest[0] == "--report" and len(rest) > 1:
                report = rest[1]
            elif rest[0] == "--may-remain" and len(rest) > 1:
                may_remain.append(rest[1])
            else:
                break
            rest = rest[2:]
        if not rest:
            return compare(argv[2], argv[3], argv[4], noise, may_remain, report)
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
