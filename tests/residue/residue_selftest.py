#!/usr/bin/env python3
"""The zero-residue kit's own test, without Wine: residue.py's snapshot and
comparison over small prefixes made here in Wine's layout (drive_c, a home
that the user's Desktop links to, system.reg, user.reg and userdef.reg as
Wine writes them: key time stamps, escapes, values over several lines).

Each case changes the machine after the install as a faulty uninstall would
(or as Wine itself does) and says whether the comparison must fail and
which lines it must print. A fault must make it fail with a diff that names
it; Wine's noise alone must not.

  residue_selftest.py WORK_FOLDER
"""
import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
RESIDUE = os.path.join(HERE, "residue.py")
NOISE = os.path.join(HERE, "wine-noise")
PRODUCT = "drive_c/Program Files/Nolvex文本编辑器"

SYSTEM_REG = r'''WINE REGISTRY Version 2
;; All keys relative to \\Machine

#arch=win64

[Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts] 1797197265
#time=1dd8b48cb287e30
"Arial (TrueType)"="arial.ttf"

[Software\\Empty] 1797197265
#time=1dd8b48cb287e2f

[System\\CurrentControlSet\\Control\\Class\\{4D36E968-E325-11CE-BFC1-08002BE10318}\\0000] 1797197265
#time=1dd8b48cb7c5a32
"DriverDateData"=hex:27,44,7c,cb,48,8b,dd,01
"InfSection"="wine"

[System\\CurrentControlSet\\Control\\Session Manager] 1797197265
#time=1dd8b48cb7c5a33
"CriticalSectionTimeout"=dword:00278d00

[System\\CurrentControlSet\\Control\\Session Manager\\Environment] 1797197265
#time=1dd8b48cb7c5a34
"PATH"=str(2):"%SystemRoot%\\system32;%SystemRoot%"
"Blob"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19

[System\\CurrentControlSet\\Control\\Print\\Printers] 1797197265
#time=1dd8b48cb7c5a35
#link
"SymbolicLinkValue"=hex(6):5c,00
'''

USER_REG = r'''WINE REGISTRY Version 2
;; All keys relative to \\User\\S-1-5-21-0-0-0-1000

#arch=win64

[Control Panel\\International] 1797197265
#time=1dd8b48cb287e31
"s1159"="\x4e0a\x5348"
"sLongDate"="yyyy\x5e74M\x6708d\x65e5dddd"

[Software\\Wine\\Fonts] 1797197265
#time=1dd8b48cb287e32
"LogPixels"=dword:00000060
'''

USERDEF_REG = r'''WINE REGISTRY Version 2
;; All keys relative to \\User\\.Default

#arch=win64

[Control Panel\\Desktop] 1797197265
#time=1dd8b48cb287e33
"LogPixels"=dword:00000060
'''

MACHINE_FILES = {
    "drive_c/windows/win.ini": b"[windows]\r\n",
    "drive_c/Program Files/Common Files/readme.txt": b"common",
    "drive_c/windows/system32/drivers/etc/networks": b"loopback 127\n",
    "drive_c/windows/system32/kernel32.dll": b"MZ" + bytes(300),
}
INSTALLED_FILES = {
    PRODUCT + "/Uninstall.exe": b"MZ uninstall",
    PRODUCT + "/install.log": "[FILE] \\data\\词库.dat\r\n".encode("gbk"),
    PRODUCT + "/data/词库.dat": b"dict",
    "home/Desktop/Nolvex文本编辑器.lnk": b"L\0\0\0 link",
}


def write(root, files):
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def machine(root):
    """A prefix as wineboot leaves it, with the home beside it."""
    shutil.rmtree(root, ignore_errors=True)
    write(root, MACHINE_FILES)
    os.makedirs(os.path.join(root, "drive_c/users/me"))
    os.makedirs(os.path.join(root, "home/Desktop"))
    os.symlink("../../../home/Desktop", os.path.join(root, "drive_c/users/me/Desktop"))
    for name, text in (("system.reg", SYSTEM_REG), ("user.reg", USER_REG), ("userdef.reg", USERDEF_REG)):
        with open(os.path.join(root, name), "w", encoding="utf-8") as f:
            f.write(text)


def edit(root, name, old, new):
    path = os.path.join(root, name)
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, (name, old)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


def add_key(root, name, text):
    with open(os.path.join(root, name), "a", encoding="utf-8") as f:
        f.write("\n" + text)


def remove(root, rel):
    path = os.path.join(root, rel)
    if os.path.isdir(path):
        shutil.rmtree(path)
    else:
        os.remove(path)


def uninstalled(root):
    """What a right uninstall and restart leave: the machine again, with the
    time stamps of the keys Wine touched and the driver date renewed."""
    remove(root, PRODUCT)
    remove(root, "home/Desktop/Nolvex文本编辑器.lnk")
    edit(root, "system.reg", "0000] 1797197265\n#time=1dd8b48cb7c5a32\n\"DriverDateData\"=hex:27,44,7c,cb,48,8b,dd,01",
         "0000] 1797199999\n#time=1dd8b4a117dca4c\n\"DriverDateData\"=hex:f8,5f,7d,11,4a,8b,dd,01")
    edit(root, "user.reg", "[Software\\\\Wine\\\\Fonts] 1797197265\n#time=1dd8b48cb287e32",
         "[Software\\\\Wine\\\\Fonts] 1797199999\n#time=1dd8b4a10b1eba2")


# Each case: name, what it does to the machine after a right uninstall,
# whether the comparison fails, the lines its output must hold, extra
# arguments for compare.
def plant_file(r):
    write(r, {PRODUCT + "/data/leftover.dat": b"left"})


def plant_value(r):
    add_key(r, "user.reg", '[Software\\\\Nolvex\\x6587\\x672c\\x7f16\\x8f91\\x5668] 1797199999\n'
                           '#time=1dd8b4a10b1eba2\n"InstallDir"="C:\\\\Program Files\\\\Nolvex\\x6587\\x672c\\x7f16\\x8f91\\x5668"\n')


def plant_pending(r):
    edit(r, "system.reg", '"CriticalSectionTimeout"=dword:00278d00',
         '"CriticalSectionTimeout"=dword:00278d00\n"PendingFileRenameOperations"=str(7):'
         '"\\\\??\\\\C:\\\\Program Files\\\\~nxdel-0123\\\\Uninstall.exe\\0\\0\\0"')


def delete_machine_file(r):
    remove(r, "drive_c/windows/system32/drivers/etc/networks")


def change_machine_value(r):
    edit(r, "system.reg", '"PATH"=str(2):"%SystemRoot%\\\\system32;%SystemRoot%"',
         '"PATH"=str(2):"%SystemRoot%\\\\system32"')


def change_continued_value(r):
    edit(r, "system.reg", "  16,17,18,19", "  16,17,18,ff")


def change_machine_file(r):
    # Of the same size: only its content tells.
    write(r, {"drive_c/windows/win.ini": b"[WINDOWS]\r\n"})


def leave_shortcut(r):
    write(r, {"home/Desktop/Nolvex文本编辑器.lnk": b"L\0\0\0 link"})


def leave_own_file(r):
    write(r, {PRODUCT + "/我的笔记.txt": b"notes"})


def leave_own_file_and_more(r):
    write(r, {PRODUCT + "/我的笔记.txt": b"notes", PRODUCT + "/install.log": b"x"})


def machine_key_gets_subkey(r):
    # A key of the machine's own without values, which now holds a subkey:
    # Wine then writes the subkey alone, and the key is not gone.
    edit(r, "system.reg", "[Software\\\\Empty] 1797197265\n", "[Software\\\\Empty\\\\Sub] 1797199999\n\"On\"=dword:00000001\n")


def noise_menubuilder(r):
    os.makedirs(os.path.join(r, "home/.local/share/applications"))
    add_key(r, "user.reg", "[Software\\\\Wine\\\\MenuFiles] 1797199999\n#time=1dd8b4a10b1eba2\n")


def product_in_noise(r):
    # A rule that would take every value of the menu builder's key (see
    # BROAD_NOISE) still leaves one that names the product in the diff.
    add_key(r, "user.reg", "[Software\\\\Wine\\\\MenuFiles] 1797199999\n#time=1dd8b4a10b1eba2\n"
                           '"/home/me/.local/share/applications/wine/x.desktop"="C:\\\\users\\\\me\\\\Desktop\\\\Nolvex.lnk"\n')


# A rule wider than any of wine-noise's, added to them for the case above.
BROAD_NOISE = "value,key HKCU\\\\Software\\\\Wine\\\\MenuFiles.*\n"

OWN = ["--may-remain", r"C:\\Program Files\\Nolvex文本编辑器",
       "--may-remain", r"C:\\Program Files\\Nolvex文本编辑器\\我的笔记\.txt"]

CASES = [
    ("a right uninstall; Wine renewed time stamps and the driver date", None, False,
     ["residue: 0 difference(s) from the machine before the install; 1 of Wine's own left out"], []),
    ("Wine's menu builder made its folders and key", noise_menubuilder, False,
     ["residue: 0 difference(s)"], []),
    ("a planted leftover file", plant_file, True,
     ["Left of the install (installed, still there after the uninstall and the restart): 2",
      "  + dir   C:\\Program Files\\Nolvex文本编辑器",
      "  + file  C:\\Program Files\\Nolvex文本编辑器\\data\\leftover.dat  size=4 sha1=",
      "residue: 3 difference(s)"], []),
    ("a planted registry key and value, named as Wine escapes them", plant_value, True,
     ["New since the install (there after the restart, neither before nor installed): 2",
      "  + key   HKCU\\Software\\Nolvex文本编辑器",
      "  + value HKCU\\Software\\Nolvex文本编辑器\\\"InstallDir\"  \"C:\\Program Files\\Nolvex文本编辑器\"",
      "residue: 2 difference(s)"], []),
    ("an entry for the restart left", plant_pending, True,
     ["  + value HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\\"PendingFileRenameOperations\"  "
      "str(7):\"\\??\\C:\\Program Files\\~nxdel-0123\\Uninstall.exe\\x00\\x00\\x00\""], []),
    ("a file of the machine's own deleted", delete_machine_file, True,
     ["Of the machine's own, gone (there before the install, not after the restart): 1",
      "  - file  C:\\windows\\system32\\drivers\\etc\\networks  size=13 sha1=",
      "residue: 1 difference(s)"], []),
    ("a file of the machine's own changed", change_machine_file, True,
     ["  ~ file  C:\\windows\\win.ini", "    before: size=11 sha1=", "    after:  size=11 sha1="], []),
    ("a registry value of the machine's own changed", change_machine_value, True,
     ["  ~ value HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment\\\"PATH\"",
      "    before: str(2):\"%SystemRoot%\\system32;%SystemRoot%\"",
      "    after:  str(2):\"%SystemRoot%\\system32\""], []),
    ("a value changed on its continuation line", change_continued_value, True,
     ["  ~ value HKLM\\System\\CurrentControlSet\\Control\\Session Manager\\Environment\\\"Blob\""], []),
    ("a key of the machine's own that now holds a subkey", machine_key_gets_subkey, True,
     ["  + key   HKLM\\Software\\Empty\\Sub", "residue: 2 difference(s)"], []),
    ("the desktop shortcut left, in the home the Desktop links to", leave_shortcut, True,
     ["  + file  ~\\Desktop\\Nolvex文本编辑器.lnk  size=9 sha1="], []),
    ("a value naming the product under a key that is noise", product_in_noise, True,
     ["  + value HKCU\\Software\\Wine\\MenuFiles\\\"/home/me/.local/share/applications/wine/x.desktop\"",
      "residue: 1 difference(s)"], ["--noise", "BROAD_NOISE"]),
    ("the person's own file and its folder, meant to remain", leave_own_file, False,
     ["residue: 0 difference(s)"], OWN),
    ("... and a file of the product beside them", leave_own_file_and_more, True,
     ["  + file  C:\\Program Files\\Nolvex文本编辑器\\install.log  size=1 sha1=", "residue: 1 difference(s)"], OWN),
    ("meant to remain, but gone", None, True,
     ["Meant to remain, but not there: 2"], OWN),
]


def run(args):
    done = subprocess.run([sys.executable, RESIDUE] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def main(work):
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = os.path.join(work, "prefix")
    home = os.path.join(prefix, "home")
    machine(prefix)
    code, out = run(["snapshot", prefix, home, os.path.join(work, "before.txt")])
    assert code == 0, out
    write(prefix, INSTALLED_FILES)
    code, out = run(["snapshot", prefix, home, os.path.join(work, "installed.txt")])
    assert code == 0, out
    pristine = os.path.join(work, "installed-prefix")
    shutil.copytree(prefix, pristine, symlinks=True)

    broad = os.path.join(work, "broad-noise")
    with open(NOISE, encoding="utf-8") as f, open(broad, "w", encoding="utf-8") as g:
        g.write(f.read() + BROAD_NOISE)

    failures = 0
    for name, change, fails, lines, extra in CASES:
        shutil.rmtree(prefix)
        shutil.copytree(pristine, prefix, symlinks=True)
        uninstalled(prefix)
        if change is not None:
            change(prefix)
        after = os.path.join(work, "after.txt")
        code, out = run(["snapshot", prefix, home, after])
        assert code == 0, out
        code, out = run(["compare", os.path.join(work, "before.txt"), os.path.join(work, "installed.txt"), after,
                         "--noise", NOISE] + [broad if a == "BROAD_NOISE" else a for a in extra])
        problems = []
        if code != (1 if fails else 0):
            problems.append("exit status %d, expected %d" % (code, 1 if fails else 0))
        printed = out.split("\n")
        for line in lines:
            if not any(p.startswith(line) for p in printed):
                problems.append("no line beginning %r" % line)
        print("%s %s" % ("FAIL" if problems else "ok  ", name))
        if problems:
            failures += 1
            for p in problems:
                print("       " + p)
            print("     its output:\n" + "\n".join("       " + p for p in printed))
    print("%d case(s) failed" % failures if failures else "all cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1]))
