#!/usr/bin/env bash
# Makes sure this Debian machine has what the build and the tests need.
# As root it installs whatever is missing; otherwise it prints the command to run.
#
#   tools/setup.sh          the build, the 64-bit and native tests, the demo
#   tools/setup.sh --win32  also what runs the 32-bit (shipped) programs
#
# The 32-bit part: this x86_64 kernel refuses 32-bit code, so i686 Windows
# programs run under Debian's 32-bit Wine loader, itself run by qemu-i386
# user-mode emulation through binfmt_misc. Debian's wine32:i386 package is
# not installed: its loader would become the default "wine" and send every
# 64-bit run through the emulator. Its loader is unpacked instead into a
# folder of its own ($NX_WINE32_ROOT, see tools/wine-prefix.sh) beside a copy
# of wine64, so that each loader finds the other; the 32-bit Wine libraries
# (libwine:i386) are installed as usual. Everything comes from Debian's archive.
# Where binfmt_misc cannot be used (a container without the right), the 32-bit
# part fails and says why: it never passes without running.
set -euo pipefail

# ---- Another package installation --------------------------------------------
# On a freshly started Debian machine the system's own unattended upgrades
# install packages for some minutes, and an apt-get started meanwhile fails at
# once on the locks they hold. Every apt-get here runs through when_free,
# which waits for them, up to NX_SETUP_LOCK_WAIT seconds for each apt-get (600
# unless set; 0: not at all). apt's own wait does not do: with -o DPkg::Lock::Timeout, apt
# 2.6 waits for the dpkg locks (/var/lib/dpkg/lock-frontend and lock), and
# silently under -qq, but apt-get update still fails at once on
# /var/lib/apt/lists/lock, and apt-get install on /var/cache/apt/archives/lock
# even with nothing to fetch. apt-get download and dpkg --add-architecture
# take no lock (nor does dpkg -x).
lock_wait="${NX_SETUP_LOCK_WAIT:-600}"
[[ "$lock_wait" =~ ^[0-9]+$ ]] || { echo "setup: NX_SETUP_LOCK_WAIT must be a number of seconds, not '$lock_wait'" >&2; exit 2; }
lock_poll=5

# when_free APT-GET-COMMAND...: runs it; while it fails for a lock that another
# process holds, says which lock and which process, and runs it again every few
# seconds until lock_wait seconds have gone. apt itself names whichever of its
# locks it could not get and that lock's holder, so its word decides (in
# English: run under C.UTF-8, which also spares a not yet generated locale's
# warnings). A failed attempt's errors are not shown; the last attempt's are.
when_free() {
  local start=$SECONDS said="" said_at=0 err rc held waited
  while :; do
    rc=0
    { err="$(LC_ALL=C.UTF-8 "$@" 2>&1 1>&3 3>&-)" || rc=$?; } 3>&1
    held="$(sed -n '/^E: Could not get lock /{s/^E: //p;q}' <<<"$err")"
    if [ $rc -eq 0 ] || [ -z "$held" ]; then
      [ -z "$err" ] || printf '%s\n' "$err" >&2
      return $rc
    fi
    waited=$((SECONDS - start))
    if [ $waited -ge "$lock_wait" ]; then
      echo "setup: another package installation still holds a lock after $waited s: $held" >&2
      echo "setup: let it finish and run this again (on a freshly started machine the system's unattended upgrades take some minutes: systemctl status apt-daily.service apt-daily-upgrade.service unattended-upgrades.service), or wait longer with NX_SETUP_LOCK_WAIT=<seconds>; never remove a lock file" >&2
      return 1
    fi
    if [ "$held" != "$said" ] || [ $((SECONDS - said_at)) -ge 60 ]; then
      if [ -z "$said" ]; then
        echo "setup: waiting up to $lock_wait s (NX_SETUP_LOCK_WAIT) for another package installation to finish: $held" >&2
      else
        echo "setup: still waiting ($waited s): $held" >&2
      fi
      said="$held" said_at=$SECONDS
    fi
    sleep $((lock_wait - waited < lock_poll ? lock_wait - waited : lock_poll))
  done
}

win32=0
[ "${1:-}" = "--win32" ] && win32=1

packages=(
  cmake make g++ googletest locales
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-win32 g++-mingw-w64-i686-win32 binutils-mingw-w64
  wine wine64
  xvfb xdotool x11-utils imagemagick fonts-wqy-microhei fonts-wine
  clang libclang-rt-14-dev
  nsis python3
  openssl osslsigncode
)

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

missing=()
for p in "${packages[@]}"; do installed "$p" || missing+=("$p"); done

# Wine takes a program's ANSI code page from its locale: Chinese (936) for
# the tests; English (1252) and Japanese (932) to show the interface on
# systems set to other languages. A locale not generated silently gives 1252.
locales=(zh_CN en_US ja_JP)
missing_locales=()
for l in "${locales[@]}"; do
  locale -a 2>/dev/null | grep -qi "^$l\.utf-\?8$" || missing_locales+=("$l")
done

if [ ${#missing[@]} -gt 0 ] || [ ${#missing_locales[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Some things this project needs are missing. Run as root:" >&2
    [ ${#missing[@]} -gt 0 ] && echo "  apt-get update && apt-get install -y --no-install-recommends ${missing[*]}" >&2
    for l in "${missing_locales[@]}"; do
      echo "  sed -i 's/^# *$l.UTF-8/$l.UTF-8/' /etc/locale.gen" >&2
    done
    [ ${#missing_locales[@]} -gt 0 ] && echo "  locale-gen --keep-existing" >&2
    exit 1
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    when_free apt-get update -qq
    when_free apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
  if [ ${#missing_locales[@]} -gt 0 ]; then
    echo "setup: generating the locales ${missing_locales[*]/%/.UTF-8}"
    for l in "${missing_locales[@]}"; do
      grep -q "^$l.UTF-8 UTF-8" /etc/locale.gen || echo "$l.UTF-8 UTF-8" >> /etc/locale.gen
    done
    # Keeping those already there: without it locale-gen first removes them
    # all, and a Wine test starting meanwhile would get code page 1252.
    locale-gen --keep-existing >/dev/null
  fi
fi

[ $win32 -eq 1 ] || exit 0

# ---- The 32-bit part ----------------------------------------------------------
NX_WINE32_ROOT_SET="${NX_WINE32_ROOT:+1}"
. "$(dirname "$0")/wine-prefix.sh"   # NX_WINE32_ROOT, wine_i386_native
root="$NX_WINE32_ROOT"
lib="$root/usr/lib/wine"
binfmt=/proc/sys/fs/binfmt_misc
# i386 ELF executables and shared objects (e_machine 3) go to qemu-i386. The
# F flag opens the emulator when registering, so that it is found inside
# any mount namespace or chroot later.
rule=':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386-static:F'

fail() {
  echo "setup: the 32-bit Windows programs cannot be run on this machine: $*" >&2
  exit 1
}

# The wine64 version that everything 32-bit must match.
wine_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || true; }

binfmt_ready() { [ -f "$binfmt/qemu-i386" ] && head -1 "$binfmt/qemu-i386" | grep -qx enabled; }

# Some machines of this kind run 32-bit code natively, some refuse it: the
# emulator is used only where the kernel refuses. Where it runs natively, an
# emulator rule left by an earlier set-up is switched off, for it would take
# every 32-bit program (several times slower) although the kernel can run it.
native=0
wine_i386_native && native=1

runner_ready() {
  if [ $native -eq 1 ]; then ! binfmt_ready; else installed qemu-user-static && binfmt_ready; fi
}

ready() {
  installed "libwine:i386" &&
    [ "$(wine_version libwine:i386)" = "$(wine_version wine64)" ] &&
    [ -x "$lib/wine" ] && [ "$(cat "$root/.version" 2>/dev/null)" = "$(wine_version wine64)" ] &&
    cmp -s /usr/lib/wine/wine64 "$lib/wine64" && runner_ready
}

# The loader starts and reports its version: the proof.
works() {
  local out
  out="$(QEMU_RESERVED_VA=$NX_QEMU_RESERVED_VA timeout 120 "$lib/wine" --version 2>&1)" && [[ "$out" == wine-* ]] && return 0
  echo "$out" >&2
  return 1
}

if ready; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  if [ $native -eq 1 ]; then
    echo "The 32-bit Windows programs need Debian's 32-bit Wine loader (this kernel runs 32-bit code itself)." >&2
  else
    echo "The 32-bit Windows programs need qemu-i386 (binfmt_misc) and Debian's 32-bit Wine loader." >&2
  fi
  echo "Run as root:" >&2
  echo "  ${NX_WINE32_ROOT_SET:+NX_WINE32_ROOT=$root }$(cd "$(dirname "$0")" && pwd)/setup.sh --win32" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
# Packages: the 32-bit Wine libraries at the version of the installed wine64
# (wine64 comes along, so that apt moves the two together), and the emulator
# where the kernel needs it.
wanted=("libwine:i386" wine64)
[ $native -eq 1 ] || wanted+=(qemu-user-static)
if { [ $native -eq 0 ] && ! installed qemu-user-static; } || ! installed "libwine:i386" ||
   [ "$(wine_version libwine:i386)" != "$(wine_version wine64)" ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "setup: adding the i386 architecture"
    dpkg --add-architecture i386
  fi
  echo "setup: installing ${wanted[*]} (the first time brings many i386 libraries)"
  when_free apt-get update -qq
  when_free apt-get install -y -qq --no-install-recommends "${wanted[@]}" >/dev/null
fi
version="$(wine_version wine64)"
[ "$(wine_version libwine:i386)" = "$version" ] ||
  fail "libwine:i386 $(wine_version libwine:i386) does not match wine64 $version"

# The loader folder: Debian's 32-bit loader (from the wine32 package, never
# installed) and a copy of wine64 side by side; the rest links to the
# installed Wine, whose 32-bit and 64-bit libraries the loaders find from here.
if [ ! -x "$lib/wine" ] || [ "$(cat "$root/.version" 2>/dev/null)" != "$version" ]; then
  echo "setup: unpacking the 32-bit Wine loader $version into $root"
  tmp="$(mktemp -d)"
  (cd "$tmp" && when_free apt-get download -qq -o APT::Sandbox::User=root "wine32:i386=$version") || { rm -rf "$tmp"; fail "could not download wine32:i386 $version"; }
  rm -rf "$root"
  mkdir -p "$root"
  dpkg -x "$tmp"/wine32_*_i386.deb "$root"
  rm -rf "$tmp"
  mkdir -p "$root/usr/share"
  ln -sfn /usr/lib/wine/wineserver64 "$lib/wineserver"
  ln -sfn /usr/lib/i386-linux-gnu "$root/usr/lib/i386-linux-gnu"
  ln -sfn /usr/lib/x86_64-linux-gnu "$root/usr/lib/x86_64-linux-gnu"
  ln -sfn /usr/share/wine "$root/usr/share/wine"
  echo "$version" > "$root/.version"
fi
# A copy, not a link: Wine finds its partner loader beside its own real path.
cmp -s /usr/lib/wine/wine64 "$lib/wine64" || cp /usr/lib/wine/wine64 "$lib/wine64"

if [ $native -eq 1 ]; then
  if binfmt_ready; then
    echo "setup: this kernel runs 32-bit code itself; switching off the qemu-i386 rule of binfmt_misc"
    echo 0 > "$binfmt/qemu-i386" 2>/dev/null || fail "the qemu-i386 rule of binfmt_misc could not be switched off"
  fi
  works || fail "the 32-bit Wine loader did not start (see above)"
  echo "setup: 32-bit Wine ready ($lib/wine, run natively, wine $version)"
  exit 0
fi

# binfmt_misc: mounted, and i386 ELF registered.
if ! mountpoint -q "$binfmt"; then
  mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
    fail "this kernel refuses 32-bit code, and binfmt_misc is not mounted at $binfmt and mounting it was refused (a container needs the right to mount it, or the host must mount it)"
fi
if [ -f "$binfmt/qemu-i386" ] && ! binfmt_ready; then
  echo 1 > "$binfmt/qemu-i386" 2>/dev/null || fail "the qemu-i386 entry of binfmt_misc is disabled and could not be enabled"
fi
if [ ! -f "$binfmt/qemu-i386" ]; then
  echo "setup: registering qemu-i386 with binfmt_misc"
  printf '%s' "$rule" > "$binfmt/register" 2>/dev/null ||
    fail "registering qemu-i386 in $binfmt/register was refused"
fi

works || fail "the 32-bit Wine loader did not start under qemu-i386 (see above)"
echo "setup: 32-bit Wine ready ($lib/wine under qemu-i386, wine $version)"
