#!/usr/bin/env python3
"""Writes the fuzz target's seed logs into tests/fuzz/corpus (run from anywhere).

Real-looking install logs in code page 936 with the awkward parts the reader
and the entry normalisation must survive: GBK names (among them characters
whose second byte is a backslash or a space), CR/LF mixes, NUL bytes, lines
too long for the run's 1024-byte buffer, lone lead bytes, and the uninstaller
in several spellings (its short name among them); and Unicode logs behind a
byte-order mark (UTF-8, UTF-16 in either byte order), with names outside
code page 936, lone surrogates, a byte left over, network and device paths. Files found by the fuzzer that once broke something are
kept beside these under names starting with "crash-"; this script leaves them.

What the model file system does (which files delete, which folders are
links, whether Windows takes a name for the restart, whether the
uninstaller can leave) comes from the input's bytes, so a log leads to one
run only. Logs picked for the run they lead to are kept beside these too,
under names that say what they show (the uninstaller's leaving, folders
removed deepest first, a folder that is a link, read-only files, names a run
cut short set aside ...): a typical log whose first line carries the number
that led there. This script leaves them as well.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")

PRODUCT = "Nolvex文本编辑器".encode("gbk")


def gbk(s):
    return s.encode("gbk")


UNICODE_ENTRIES = "[FILE] \\文本.txt\r\n[FILE] \\data\\词库.dat\r\n[FILE] \\한.txt\r\n[FILE] \\Uninstall.EXE\r\n"


seeds = {
    "typical-crlf": b"".join([
        b"Nolvex install log\r\n",
        b"[DIR] " + PRODUCT + b"\r\n",
        b"[FILE] \\nxedit.exe\r\n",
        b"[FILE] \\data\\keywords.dat\r\n",
        b"[FILE] \\help\\" + gbk("帮助") + b".chm\r\n",
        b"[FILE] \\script\\" + gbk("宏") + b".js\r\n",
        b"[FILE] \\Uninstall.exe\r\n",
        b"[FILE] \\install.log\r\n",
    ]),
    "absolute-and-spaces": b"[FILE] C:\\Program Files\\" + PRODUCT + b"\\My Notes.txt\r\n"
                           b"[FILE]   \\x.txt\t \r\n[FILE] \\\\root.txt\r\n",
    "lf-cr-mix": b"[FILE] \\a.txt\n[FILE] \\b.txt\r[FILE] \\c.txt\r\n\r\n\n\r[FILE] \\d.txt",
    "leading-breaks": b"\r\n\r\n[FILE] \\a.txt\r\n",
    "nul-inside": b"[FILE] \\a.txt\r\n[FILE] \\b\x00.txt\r\n[FILE] \\after-nul.txt\r\n",
    "not-entries": b"[file] \\a.txt\r\nFILE \\a.txt\r\n [FILE] \\a.txt\r\n[FILES] \\a.txt\r\n[FILE]\\a.txt\r\n[FIL\r\n",
    "gbk-5c-and-20-trail": b"[FILE] \\\x81\\\\A.TXT\r\n[FILE]\x81 x y\r\n[FILE] \\\xB1\\.txt\r\n",
    "lone-lead-bytes": b"[FILE] \\a\x81\r\n[FILE] \\a \x81\r\n[FILE] \x81\r\n[FILE] \\b\xFE",
    "full-width": b"[FILE] \\" + gbk("ＡＢＣ") + b".TXT\r\n[FILE] \\\xA2\xF1\xA2\xFC.txt\r\n",
    "uninstaller-spellings": b"[FILE] \\UNINSTALL.EXE\r\n[FILE] \\old\\myuninstall.exe.bak\r\n"
                             b"[FILE] \\\x81 UNINSTALL.EXE\r\n[FILE] \\\x81uninstall.exe\r\n"
                             b"[FILE] \\uninstall.ex\r\n",
    "over-long-line": b"[FILE] \\before.txt\r\n[FILE] \\" + b"L" * 1100 + b".txt\r\n[FILE] \\after.txt\r\n",
    "exactly-1023": b"[FILE] \\" + b"a" * (1023 - 8) + b"\r\n[FILE] \\" + b"b" * (1024 - 8) + b"\n",
    "empty": b"",
    "only-breaks": b"\r\n\n\r",
    "whitespace-only-entries": b"[FILE] \r\n[FILE] \\\r\n[FILE] \\ \t\x0b\x0c\r\n",
    # Found by the fuzzer: a lone lead byte takes the space behind it as its
    # second byte, so the trimmed path may end in 0x20 (the checks once
    # took that for trailing white space).
    "lead-byte-swallows-space": b"[FILE]LE]\x81 \t\x0b\x0c\r ",
    "nul-first-line": b"[FILE] \\a.txt\x00\r\n[FILE] \\b.txt\r\n",
    "network-and-device": b"[FILE] \\\\server\\share\\x.txt\r\n[FILE] \\\\?\\C:\\logs\\q.txt\r\n"
                          b"[FILE] \\\\.\\C:\\logs\\q2.txt\r\n[FILE] \\\\name\r\n[FILE] \\\\\\share\\x\r\n"
                          b"[FILE] \\\\?\\\r\n[FILE] \\\\srv/share\r\n",
    "program-short-name": b"[FILE] \\UNINST~1.EXE\r\n[FILE] \\uninst~1.exe.\r\n[FILE] C:\\Program Files\\Nolvex\\.\\UNINST~1.exe\r\n",
    "bom-utf8": b"\xef\xbb\xbf" + UNICODE_ENTRIES.encode("utf-8") + b"[FILE] \\bad\xed\xa0\x80.txt\r\n",
    "bom-utf16le": b"\xff\xfe" + UNICODE_ENTRIES.encode("utf-16-le"),
    "bom-utf16be": b"\xfe\xff" + UNICODE_ENTRIES.encode("utf-16-be"),
    "utf16-lone-surrogate": b"\xff\xfe" + "[FILE] \\a".encode("utf-16-le") + b"\x00\xd8" + "b.txt\r\n".encode("utf-16-le")
                            + b"\x00\xdc\x3d\xd8\x00\xde",
    "utf16-odd-byte": b"\xfe\xff" + "[FILE] \\a.txt".encode("utf-16-be") + b"\x00",
    "utf16-nul-unit": b"\xff\xfe" + "[FILE] \\a.txt\r\n\x00[FILE] \\b.txt".encode("utf-16-le"),
    # Files that go at the restart are moved aside to "<name>.~nxdel<n>":
    # entries that already have such names, the same file named twice, and
    # an aside name that is itself listed and moved aside again.
    "aside-names": b"".join(b"[FILE] \\%s\r\n" % n for n in [
        b"a.txt.~nxdel1", b"a.txt", b"a.txt", b"a.txt.~nxdel2", b"b.dat", b"b.dat.~nxdel1",
        b"data\\c.js", b"data\\c.js.~nxdel1", b"data\\c.js.~nxdel1.~nxdel1"] + [b"e%d.txt" % i for i in range(24)]),
}


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
    print(f"{len(seeds)} seeds in {OUT}")


if __name__ == "__main__":
    main()
