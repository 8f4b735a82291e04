#!/usr/bin/env bash
# tools/setup.sh waiting for another package installation, without root,
# network or apt: the whole script runs with stand-ins first in PATH (id says
# root, dpkg-query says "make" is missing, locale lists the locales, and
# apt-get takes the locks that apt 2.6 takes for the command, in the same
# folders' shape under a folder of its own, failing as apt does when one is
# held). A helper process holds one lock until the set-up's first attempt has
# failed on it, or for good. The cases run side by side: each waits a few
# seconds between attempts. The Python helpers run under Debian's python3 (the
# set-up installs it) by its path: a version manager's python3 first in PATH
# can take a second to start, and the stand-ins start many times.
#   tests/setup_wait_test.sh SETUP_SH WORK_DIR
set -uo pipefail
setup="$1"; work="$2"
status=0
fail() { echo "FAIL $*"; status=1; }

rm -rf "$work" && mkdir -p "$work/bin"
holders=()
end_holders() { local p; for p in "${holders[@]}"; do kill "$p" 2>/dev/null; done; }
trap end_holders EXIT

cat >"$work/bin/id" <<'EOF'
#!/bin/sh
echo 0
EOF
cat >"$work/bin/dpkg-query" <<'EOF'
#!/bin/sh
# dpkg-query -W -f='${Status}' PACKAGE
for p; do :; done
[ "$p" = make ] && exit 1
printf 'install ok installed'
EOF
cat >"$work/bin/locale" <<'EOF'
#!/bin/sh
printf 'C.utf8\nen_US.utf8\nja_JP.utf8\nzh_CN.utf8\n'
EOF
cat >"$work/bin/apt-get" <<'EOF'
#!/usr/bin/python3
# apt-get over the locks of one case (STUB_DIR/locks/...): apt 2.6 takes the
# lists lock for update; the dpkg front-end lock, the dpkg lock and the
# archives lock for install; none for download. Each attempt is logged.
import fcntl, os, struct, sys
d = os.environ["STUB_DIR"]
cmd = next(a for a in sys.argv[1:] if a in ("update", "install", "download"))
locks = {"update": ["lists/lock"], "install": ["dpkg/lock-frontend", "dpkg/lock", "archives/lock"],
         "download": []}[cmd]
def log(what):
    with open(os.path.join(d, "log"), "a") as f:
        f.write(f"{cmd} {what}\n")
if os.environ.get("STUB_FAIL") == cmd:
    log("fail-other")
    print("E: Unable to locate package make", file=sys.stderr)
    sys.exit(100)
for name in locks:
    path = os.path.join(d, "locks", name)
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o640)
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        # Who holds it, as apt asks (struct flock of 64-bit Linux).
        fl = fcntl.fcntl(fd, fcntl.F_GETLK, struct.pack("hhqqi", fcntl.F_WRLCK, 0, 0, 0, 0))
        pid = struct.unpack("hhqqi", fl)[4]
        comm = open(f"/proc/{pid}/comm").read().strip()
        log("fail")
        print(f"E: Could not get lock {path}. It is held by process {pid} ({comm})", file=sys.stderr)
        print("N: Be aware that removing the lock file is not a solution and may break your system.", file=sys.stderr)
        print(f"E: Unable to lock directory {os.path.dirname(path)}/", file=sys.stderr)
        sys.exit(100)
log("ok")
print(f"stub {cmd} done")
if os.environ.get("STUB_WARN"):
    print(f"W: stub warning from {cmd}", file=sys.stderr)
EOF
cat >"$work/hold.py" <<'EOF'
# hold.py READY LOG LINE LOCK: holds LOCK (fcntl, as apt and dpkg lock) and
# writes READY; lets it go once LOG has the line LINE, or after 60 s.
import fcntl, os, sys, time
ready, log, line, lock = sys.argv[1:]
fd = os.open(lock, os.O_RDWR | os.O_CREAT, 0o640)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
open(ready, "w").write("held\n")
end = time.monotonic() + 60
while time.monotonic() < end:
    try:
        if line in open(log).read().splitlines():
            break
    except FileNotFoundError:
        pass
    time.sleep(0.05)
EOF
chmod +x "$work/bin/"*

# name | lock held (under locks/) | the log line on which the holder lets go
# ("never": it holds on) | NX_SETUP_LOCK_WAIT | stand-in's environment
cases=(
  "lists|lists/lock|update fail|600|"
  "frontend|dpkg/lock-frontend|install fail|600|"
  "dpkg|dpkg/lock|install fail|600|"
  "archives|archives/lock|install fail|600|"
  "bound|dpkg/lock-frontend|never|1|"
  "nowait|lists/lock|never|0|"
  "other|-||600|STUB_FAIL=install"
  "free|-||600|STUB_WARN=1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name lock release bound env <<<"$c"
  d="$work/$name"
  mkdir -p "$d/locks/dpkg" "$d/locks/lists" "$d/locks/archives"
  if [ "$lock" != - ]; then
    /usr/bin/python3 "$work/hold.py" "$d/ready" "$d/log" "$release" "$d/locks/$lock" &
    echo $! >"$d/holder"; holders+=($!)
    until [ -s "$d/ready" ] || ! kill -0 "$(cat "$d/holder")" 2>/dev/null; do sleep 0.05; done
  fi
  ( env STUB_DIR="$d" NX_SETUP_LOCK_WAIT="$bound" PATH="$work/bin:$PATH" $env bash "$setup" >"$d/out" 2>"$d/err"
    echo $? >"$d/rc" ) &
done
count() { grep -cx "$1" <<<"$log"; }
for c in "${cases[@]}"; do
  IFS='|' read -r name lock release bound env <<<"$c"
  d="$work/$name"
  until [ -s "$d/rc" ]; do sleep 0.1; done
  rc=$(cat "$d/rc"); err=$(cat "$d/err"); log=$(cat "$d/log" 2>/dev/null)
  before=$status; status=0
  what="$name ($lock held, NX_SETUP_LOCK_WAIT=$bound)"
  [ "$lock" = - ] || holder=$(cat "$d/holder")
  case "$name" in
    lists|frontend|dpkg|archives)
      cmd=${release% fail}
      [ "$rc" = 0 ] || fail "$what: exit status $rc"
      grep -qxF "setup: waiting up to 600 s (NX_SETUP_LOCK_WAIT) for another package installation to finish: Could not get lock $d/locks/$lock. It is held by process $holder (python3)" <<<"$err" ||
        fail "$what: no word of the lock and its holder on standard error"
      ! grep -q '^E: ' <<<"$err" || fail "$what: a failed attempt's errors are shown"
      [ "$(count "$cmd fail")" -ge 1 ] || fail "$what: $cmd never met the lock"
      [ "$(count "update ok")" = 1 ] && [ "$(count "install ok")" = 1 ] || fail "$what: update and install did not each succeed once"
      ;;
    bound|nowait)
      cmd=${lock%%/*}; [ "$cmd" = lists ] && cmd=update || cmd=install
      [ "$rc" = 1 ] || fail "$what: exit status $rc, not 1"
      grep "^setup: another package installation still holds a lock after [0-9]* s: " <<<"$err" |
        grep -qF " s: Could not get lock $d/locks/$lock. It is held by process $holder (python3)" ||
        fail "$what: no word that the lock is still held, and by whom"
      grep -q "wait longer with NX_SETUP_LOCK_WAIT=" <<<"$err" || fail "$what: no word of what to do"
      [ "$(count "$cmd ok")" = 0 ] || fail "$what: $cmd ran with the lock held"
      kill -0 "$holder" 2>/dev/null || fail "$what: the set-up outlasted the holder instead of giving up"
      # (Whether a 1 s bound leaves room for a second attempt depends on how
      # long the first took: not checked.)
      if [ "$bound" = 0 ]; then
        [ "$(count "$cmd fail")" = 1 ] || fail "$what: $(count "$cmd fail") attempts, not 1"
        ! grep -q 'setup: waiting' <<<"$err" || fail "$what: it waited"
      fi
      ;;
    other)
      [ "$rc" = 100 ] || fail "$what: exit status $rc, not apt-get's 100"
      grep -qx "E: Unable to locate package make" <<<"$err" || fail "$what: apt-get's error is not shown"
      [ "$(count "install fail-other")" = 1 ] || fail "$what: $(count "install fail-other") attempts, not 1"
      ! grep -q 'setup: waiting' <<<"$err" || fail "$what: it waited for a failure that is no lock's"
      ;;
    free)
      [ "$rc" = 0 ] || fail "$what: exit status $rc"
      grep -qx "setup: installing make" "$d/out" || fail "$what: did not install"
      grep -qx "W: stub warning from update" <<<"$err" && grep -qx "W: stub warning from install" <<<"$err" ||
        fail "$what: apt-get's warnings are not shown"
      ! grep -q 'setup: waiting' <<<"$err" || fail "$what: it waited"
      [ "$(count "update ok")" = 1 ] && [ "$(count "install ok")" = 1 ] || fail "$what: update and install did not each run once"
      ;;
  esac
  if [ $status -eq 0 ]; then
    echo "ok   $what"
  else
    echo "--- $name: standard error"; cat "$d/err"; echo "--- $name: apt-get's attempts"; echo "$log"
  fi
  [ $before -eq 0 ] || status=1
done

# Every apt-get that the script runs (not one it only prints) goes through
# when_free: the --win32 part's as well, which the cases above do not reach.
bare=$(grep -n 'apt-get' "$setup" | grep -vE '^[0-9]+:\s*#' | grep -v 'echo ' | grep -v 'when_free apt-get')
[ -z "$bare" ] && echo "ok   every apt-get runs through when_free" || fail "apt-get run without when_free: $bare"

[ $status -eq 0 ] && rm -rf "$work"
exit $status
