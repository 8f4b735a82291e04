# Wine prefixes for tests, shared by tools/wine-run and tools/wine-gui-run
# (source it). Creating a prefix with wineboot takes seconds, so one pristine
# template is booted once per root folder and every run gets a hard-linked
# copy of it.

# 32-bit programs (the shipped build) run under Debian's 32-bit Wine loader,
# which some x86_64 kernels start only through qemu-i386 user-mode emulation
# (others run it themselves: wine_i386_native); tools/setup.sh --win32
# unpacks it into this folder beside a copy of wine64, so that the system's
# "wine" stays the 64-bit one.
NX_WINE32_ROOT="${NX_WINE32_ROOT:-/opt/nx-wine32}"
NX_TOOLS="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# qemu-i386 reserves a 4 GiB guest address space by default; Wine's start-up
# reservation of everything above 2 GiB then costs about 50 s of CPU per
# process (qemu 7.2). 2 GiB + 32 MiB brings it to a few seconds.
NX_QEMU_RESERVED_VA="${NX_QEMU_RESERVED_VA:-0x82000000}"

# wine_i386_native: whether this kernel runs 32-bit x86 code itself. Some
# machines of one kind do and some refuse it ("Exec format error"). The probe
# is a 96-byte i386 program that exits with 42; one padding byte of its header
# is set, so that binfmt_misc's emulator rule (which wants those bytes zero)
# never takes it and the kernel's own answer is seen.
wine_i386_native() {
  local probe rc
  probe="$(mktemp "${TMPDIR:-/tmp}/i386-probe.XXXXXX")" || return 1
  printf '\x7fELF\x01\x01\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' >"$probe"
  printf '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00' >>"$probe"
  printf '\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' >>"$probe"
  # mov eax, 1 (exit); mov ebx, 42; int 0x80
  printf '\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >>"$probe"
  chmod +x "$probe"
  "$probe" 2>/dev/null
  rc=$?
  rm -f "$probe"
  [ $rc -eq 42 ]
}

# wine_environment [win64|win32]: the environment every run has. The Chinese
# locale makes the ANSI code page 936; no debug output, no Mono or Gecko
# prompts, no menu entries. WINE runs the programs: the loader
# (NX_WINE_LOADER) through tools/wine-fixed-layout, which starts it with the
# address-space layout fixed. WINESERVER is its server.
#   win64 (default): the system's wine64; WINE may name another loader.
#   win32: the loader folder above. The loader is its wine64, which runs
#     64-bit programs (the test helpers) at full speed and hands 32-bit ones
#     to the 32-bit loader beside it. Wine's crash debugger is off:
#     "winedbg --auto" under the emulator has held a wineserver for many
#     minutes; a crash is still reported on standard error and in the exit
#     status.
wine_environment() {
  export LC_ALL=zh_CN.UTF-8
  export WINEDEBUG="${WINEDEBUG:--all}"
  NX_START="${EPOCHREALTIME/[.,]/}"
  if [ "${1:-win64}" = win32 ]; then
    local lib="$NX_WINE32_ROOT/usr/lib/wine"
    [ -x "$lib/wine" ] && [ -x "$lib/wine64" ] ||
      { echo "wine: no 32-bit Wine in $NX_WINE32_ROOT (run tools/setup.sh --win32 as root)" >&2; exit 2; }
    head -1 /proc/sys/fs/binfmt_misc/qemu-i386 2>/dev/null | grep -qx enabled || wine_i386_native ||
      { echo "wine: this kernel refuses 32-bit code and qemu-i386 is not registered with binfmt_misc (run tools/setup.sh --win32 as root)" >&2; exit 2; }
    NX_WINE_LOADER="$lib/wine64"
    export WINESERVER="$lib/wineserver"
    export QEMU_RESERVED_VA="$NX_QEMU_RESERVED_VA"
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
  else
    # wine64 itself, not Debian's "wine" script: that script picks a loader
    # at every start and talks about wine32 whenever the debug channels are on.
    # (Called again, WINE is already the starter below, not a loader.)
    [ "${WINE:-}" = "$NX_TOOLS/wine-fixed-layout" ] || NX_WINE_LOADER="${WINE:-/usr/lib/wine/wine64}"
    export WINESERVER="${WINESERVER:-wineserver}"
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  fi
  # Every start with the address-space layout fixed (see there).
  export NX_WINE_LOADER WINE="$NX_TOOLS/wine-fixed-layout"
}

# wine_end_server PREFIX: ends every process of the prefix and its wineserver,
# within a minute whatever happens: a wineserver that outlives that is killed
# by its process id, found by its working folder, which Wine names
# "server-DEV-INODE" after the prefix (in hexadecimal).
wine_end_server() {
  local prefix="$1" dir pid private
  [ -d "$prefix" ] || return 0
  WINEPREFIX="$prefix" timeout 30 "$WINESERVER" -k >/dev/null 2>&1
  if ! WINEPREFIX="$prefix" timeout 30 "$WINESERVER" -w >/dev/null 2>&1; then
    dir="$(printf 'server-%x-%x' "$(stat -c %d "$prefix")" "$(stat -c %i "$prefix")")"
    for pid in $(ls /proc | grep -E '^[0-9]+$'); do
      [ "$(basename "$(readlink "/proc/$pid/cwd" 2>/dev/null)")" = "$dir" ] || continue
      echo "wine: wineserver $pid of $prefix still running after 60 s; killing it" >&2
      kill -9 "$pid" 2>/dev/null
    done
  fi
  # The prefix's own private folder for the server (see wine_copy_prefix);
  # a kept prefix then makes a new one when it is used again.
  private="$(cat "$prefix/wineserver" 2>/dev/null)"
  [[ "$private" =~ ^wine-[A-Za-z0-9]{6}$ ]] && rm -rf "${TMPDIR:-/tmp}/$private"
  rm -f "$prefix/wineserver"
  return 0
}

# wine_template ROOT: boots ROOT/template/prefix once (under a lock, so that
# parallel runs wait for the first) and leaves its path in $template.
wine_template() {
  template="$1/template"
  (
    flock 9
    if [ ! -f "$template/.ready" ]; then
      rm -rf "$template"
      mkdir -p "$template/home"
      WINEPREFIX="$template/prefix" HOME="$template/home" DISPLAY='' "$WINE" wineboot -i >/dev/null 2>&1
      WINEPREFIX="$template/prefix" timeout 300 "$WINESERVER" -w
      touch "$template/.ready"
    fi
  ) 9>"$1/.template.lock"
}

# wine_copy_prefix FROM TO: hard links, but real copies of the registry
# files, the only ones Wine rewrites in place, so no run changes FROM.
# Debian's Wine keeps its server's socket folder in a private folder below
# $TMPDIR, named in the prefix's "wineserver" file, and names the socket
# folder after the prefix's device and inode. Copies that share that file
# share the private folder, and a new prefix soon gets the inode of a removed
# one: its first process would then meet what the old prefix's server left.
# Without the file, the copy's first process makes a private folder of its
# own (wine_end_server removes it).
wine_copy_prefix() {
  cp -al "$1" "$2"
  for f in "$2"/*.reg; do cp --remove-destination "$1/$(basename "$f")" "$f"; done
  rm -f "$2/wineserver"
}

# wine_own_home RUN: gives the prefix RUN/prefix the HOME RUN/home. Wine links
# the user's Desktop, Documents and the like to the HOME it booted with
# (Desktop to $HOME/Desktop when that exists); in a copy those links still
# point at the template's HOME, which every run would share. They are
# pointed at this run's, relatively, so that a kept run can be moved.
wine_own_home() {
  local run="$1" link
  mkdir -p "$run/home/Desktop"
  for link in "$run"/prefix/drive_c/users/*/*; do
    [ -L "$link" ] || continue
    case "$(readlink "$link")" in
      "$run"/* | ../*) ;;
      *) if [ "$(basename "$link")" = Desktop ]; then ln -sfn ../../../../home/Desktop "$link"
         else ln -sfn ../../../../home "$link"; fi ;;
    esac
  done
}

# What Wine itself says about a run, kept apart from the program's output.
# The program runs with Wine's error and warning channels on and its standard
# error (where Wine writes them, for this process and every Windows process it
# starts) going to a file of the run. Afterwards the file's other lines, the
# program's own standard error and Wine's fatal messages, are passed on as
# usual; the channel lines are shown only when the run failed, with its exit
# code and how long it took. A start that fails inside Wine, before the
# program runs, then says why.
NX_WINE_CHANNELS="${NX_WINE_CHANNELS:-err+all,warn+all,fixme-all}"
NX_CHANNEL_LINE='^[0-9a-f]{4,8}:(err|warn|fixme|trace):'

# NX_WINE_STRACE=1 also traces the run's system calls (strace -f) into
# LOG.strace, for a failure that the channels do not explain; a failed run
# then shows the trace's last lines too.
# wine_logged LOG COMMAND...: runs COMMAND so; its exit status is COMMAND's.
wine_logged() {
  local log="$1" rc
  shift
  if [ -n "${NX_WINE_STRACE:-}" ]; then
    set -- strace -f -tt -o "$log.strace" "$@"
  fi
  WINEDEBUG="$NX_WINE_CHANNELS" "$@" 2>"$log"
  rc=$?
  grep -avE "$NX_CHANNEL_LINE" "$log" >&2
  return $rc
}

# wine_report LOG RC WHAT: when RC is not 0, says how WHAT ended and what
# Wine's channels said (the first 60 and the last 240 of them).
wine_report() {
  local log="$1" rc="$2" what="$3" now="${EPOCHREALTIME/[.,]/}" lines
  [ "$rc" -eq 0 ] && return 0
  lines="$(grep -acE "$NX_CHANNEL_LINE" "$log" 2>/dev/null)"
  printf '%s: %s ended with exit code %s after %d.%03d s; Wine said (%s channel lines):\n' \
    "${0##*/}" "$what" "$rc" $(( (now - NX_START) / 1000000 )) $(( (now - NX_START) / 1000 % 1000 )) "${lines:-0}" >&2
  grep -aE "$NX_CHANNEL_LINE" "$log" 2>/dev/null |
    awk -v n="${lines:-0}" 'NR <= 60 || NR > n - 240 { print } NR == 61 && n > 300 { print "[...]" }' >&2
  if [ -f "$log.strace" ]; then
    echo "${0##*/}: the last system calls (strace -f):" >&2
    tail -n 150 "$log.strace" >&2
  fi
  return 0
}
