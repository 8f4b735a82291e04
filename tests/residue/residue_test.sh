#!/usr/bin/env bash
# Zero residue: the product installed by a real installer into a fresh Wine
# prefix, uninstalled, the machine restarted, and every file of drive C and
# every registry value compared with the machine as it was before the
# install. Nothing of the product may remain, and nothing of the machine's
# own may be gone or changed; Wine's own noise is named in one place
# (wine-noise beside this script).
#
#   tools/wine-gui-run [--win32] tests/residue/residue_test.sh BUILD_DIR RUN
#
# BUILD_DIR holds Uninstall.exe (the build under test) and nxedit.exe (the
# companion stand-in the installer lays out beside it). The kit's own
# programs, start-wait.exe and hold-file.exe, are the 64-bit build's, found
# beside $WININFO: they start no emulator under the 32-bit Wine.
#
# RUN, and what it demands (the clean runs start the uninstaller in the
# product folder, as its Start-menu shortcut does; the others from
# C:\windows\system32, as a deployment tool run as a service does):
#   clean-silent   Uninstall.exe /S: exit code 0, everything gone at once.
#   clean-dialog   the dialog answered "是", then "卸载成功." answered: exit
#                  code 0, everything gone at once.
#   held-file      /S while another program holds a listed file open without
#                  delete sharing: 3010; the file and the product folder go
#                  at the restart.
#   own-file       /S with a file of the person's own in the product folder:
#                  0; that file and its folder stay, nothing else.
#   held-folders   /S while two programs have the product folder and its data
#                  folder as their current folders: 3010; both folders go at
#                  the restart.
#   running        /S while the product's nxedit.exe runs: the log names it;
#                  its file goes at the restart; 3010.
#   planted        the kit proving itself: clean-silent, then what a faulty
#                  uninstall would leave or take is planted before the
#                  restart (a file in the product's place, a registry key
#                  and value of the product's, a file of the machine's own
#                  deleted): the comparison must name each of them and
#                  nothing else.
#   repeat         a clean /S run without the snapshots and the restart: one
#                  line with the exit code and whether the product folder was
#                  removed (tools/residue-repeat runs it N times).
# Every run but repeat then ends the programs it started, restarts the
# prefix as a reboot would (every process ended, then wineboot -r) and
# compares. On failure the snapshots, the comparison and the uninstaller's
# log are kept in $GUI_ARTIFACTS/residue-RUN.
#
# Each uninstall starts as after a reboot: the install's session (its
# programs, Wine's helpers, the wineserver) is ended first, so no helper that
# the installer started is still up, and the uninstall runs with Wine's
# helpers as on a user's machine (the menu builder too, which the kit
# otherwise turns off). The installer itself saves its shortcuts with a
# folder outside the product current (installer.nsi says why); both, so
# that nothing of the install's can hold the product folder and a folder
# left is the uninstaller's to answer for.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../tools/gui-kit.sh"
. "$here/../../tools/wine-prefix.sh"

build="$(cd "$1" && pwd)"
run="$2"
helpers="$(cd "$(dirname "$WININFO")" && pwd)"
kit="$GUI_RUN_DIR/kit"
mkdir -p "$kit"
artifacts="$GUI_ARTIFACTS/residue-$run"
rm -rf "$artifacts"

product_win='C:\Program Files\Nolvex文本编辑器'
product="$WINEPREFIX/drive_c/Program Files/Nolvex文本编辑器"
drive_c="$WINEPREFIX/drive_c"
title="卸载 Nolvex文本编辑器"
succeeded="卸载成功."

# The kit's own files in drive C while the run needs them (the uninstaller's
# log, the stand-in's record, the holders' release files): at C:\, as a
# deployment tool's log would be, rather than on Wine's Z: drive, whose
# Unix folders may be mount points or links that the uninstaller rightly
# refuses as a log's path. They are moved into the run's kit folder before
# the last snapshot: they are the test's, not the machine's or the product's.
log_win='C:\residue-uninstall.log'
log="$drive_c/residue-uninstall.log"
export NXEDIT_STANDIN_RECORD='C:\residue-nxedit-called.txt'
release_win='C:\residue-release.txt'
release="$drive_c/residue-release.txt"
kit_files=(residue-uninstall.log residue-nxedit-called.txt residue-release.txt)
kit_files_out() {
  local f
  for f in "${kit_files[@]}"; do [ -e "$drive_c/$f" ] && mv "$drive_c/$f" "$kit/"; done
  return 0
}

# Where the run is, and how long it has taken: a slow run shows where.
step() { echo "residue: $* (at $SECONDS s)"; }

# A fault of the kit, not of the product: said so, and the run stops.
kit_fault() { echo "KIT FAULT (not the product's): $*" >&2; keep_artifacts; exit 2; }

keep_artifacts() {
  local f
  mkdir -p "$artifacts"
  cp -a "$kit"/. "$artifacts"/ 2>/dev/null
  for f in "${kit_files[@]}"; do [ -e "$drive_c/$f" ] && cp "$drive_c/$f" "$artifacts/"; done
  echo "residue: artifacts in $artifacts" >&2
}

# The end of a run: on failure, the uninstaller's log on the output and the
# artifacts kept.
show_log_and_finish() {
  if [ "$GUI_FAILURES" -ne 0 ]; then
    echo "--- the uninstaller's log:"
    if [ -f "$log" ]; then tr -d '\r' <"$log"; else tr -d '\r' <"$kit/residue-uninstall.log" 2>/dev/null; fi
    keep_artifacts
  fi
  gui_finish
}

# Every process of the prefix and its wineserver ended; the registry is
# then written to its files.
end_session() { wine_end_server "$WINEPREFIX"; }

# (The repeat run takes none: it only counts.)
snapshot() {
  [ "$run" = repeat ] && return 0
  python3 "$here/residue.py" snapshot "$WINEPREFIX" "$HOME" "$kit/$1.txt" || kit_fault "snapshot $1 failed"
}

# ---- The install ------------------------------------------------------------

for f in "$helpers/start-wait.exe" "$helpers/hold-file.exe" "$build/Uninstall.exe" "$build/nxedit.exe"; do
  [ -f "$f" ] || kit_fault "no $f (build the win64 preset, and this one)"
done
command -v makensis >/dev/null || kit_fault "no makensis (Debian's nsis: run tools/setup.sh as root)"

installer="$kit/nolvex-1.0-x64.exe"
makensis -V1 -INPUTCHARSET UTF8 -DOUTFILE="$installer" -DPAYLOAD="$here/product" -DNXEDIT="$build/nxedit.exe" \
  -DUNINSTALLER="$build/Uninstall.exe" "$here/installer.nsi" >"$kit/makensis.log" 2>&1 ||
  { cat "$kit/makensis.log" >&2; kit_fault "makensis failed"; }

# wine-gui-run opened the virtual desktop: the machine before the install is
# the prefix with that session ended.
end_session
snapshot before
step "the machine before the install taken"

# The installer runs from the kit's folder (Z:), with the kit's usual
# environment: Wine's menu builder off, so that the install does not add
# Linux menu entries and a Linux desktop file that lands in the Windows
# desktop folder too (the user's Desktop is the Unix one); the uninstaller
# has no business with those.
(cd "$kit" && "$WINE" "$installer" /S) || kit_fault "the installer exited with $?"
end_session
step "installed, the install's session ended"

# The layout is what the runs take for granted.
listed=(nxedit.exe Uninstall.exe readme.txt nxedit.ini license.txt data/dict.dat data/词库.dat data/default.theme
        help/manual.chm help/index.html script/macros.js script/util.js install.log)
for f in "${listed[@]}"; do [ -f "$product/$f" ] || kit_fault "the installer did not lay out $f"; done
desktop_link="$HOME/Desktop/Nolvex文本编辑器.lnk"
menu="$(ls -d "$drive_c"/users/*/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs | grep -v /Public/ | head -1)/Nolvex文本编辑器"
for l in "$desktop_link" "$menu/Nolvex文本编辑器.lnk" "$menu/卸载.lnk"; do
  # A shell link begins with its header size, 0x4C, and its class id.
  [ "$(head -c 4 "$l" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 4c000000 ] || kit_fault "no shell link $l"
done
# install.log in code page 936: every file it installed, itself last.
expected_log="$(printf '[INFO] Nolvex文本编辑器 1.0\r\n[DIR] %s\r\n' "$product_win"
  for f in "${listed[@]}"; do printf '[FILE] \\%s\r\n' "${f//\//\\}"; done)"
[ "$(iconv -f GBK -t UTF-8 "$product/install.log" 2>/dev/null)" = "$expected_log" ] &&
  grep -q $'\xb4\xca\xbf\xe2' "$product/install.log" ||
  kit_fault "install.log is not the expected code page 936 text: $(od -c "$product/install.log" | head -5)"
snapshot installed
step "the installed machine taken"

# ---- The uninstall ----------------------------------------------------------

# Wine's helpers as on a user's machine: the menu builder back on. (Mono and
# Gecko stay off: they are no helpers but installers that wineboot would
# offer; the crash debugger stays off where the kit turns it off, for a
# crash already fails the run.)
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES//;winemenubuilder.exe=d/}"

# Starts the installed uninstaller with ARGS through start-wait.exe, in the
# background, its whole exit code read by uninstall_wait. start-wait's own
# current folder is C:\windows\system32, a service's. The uninstaller's is
# that too, as a deployment tool gives it; with --in-product first, it is
# the product folder, as the uninstaller's Start-menu shortcut gives it (its
# working folder) and as a script that changes into the folder first does:
# the uninstaller must then leave the folder itself before anything it
# starts could take it over.
uninstall_start() {
  local in=()
  [ "$1" = --in-product ] && { in=(/D "$product_win"); shift; }
  rm -f "$kit/exit.txt"
  (cd "$drive_c/windows/system32" &&
    exec "$WINE" "$helpers/start-wait.exe" "${in[@]}" "$product_win\\Uninstall.exe" "$@" \
      >"$kit/exit.txt" 2>"$kit/start-wait.err") &
  uninstall_pid=$!
}
# Waits for it (at most $GUI_WAIT s) and sets uninstall_exit. An uninstaller
# still running then is the product's failure; the run ends there.
uninstall_wait() {
  if ! gui_wait_exit "$uninstall_pid"; then
    gui_check "the uninstaller ended" ended "still running after $GUI_WAIT s"
    show_log_and_finish
  fi
  uninstall_exit="$(tr -d '\r' <"$kit/exit.txt" 2>/dev/null | sed -n 's/^exit code //p')"
  step "the uninstaller ended"
  [ -n "$uninstall_exit" ] || kit_fault "start-wait told no exit code ($GUI_EXIT): $(cat "$kit/start-wait.err" 2>/dev/null)"
}

# Another program of the machine, from FOLDER as its current folder, holding
# FILE open with sharing SHARE (hold-file.exe) until release_all: returns
# once it holds the file.
holders=()
hold() {
  local folder="$1" share="$2" file="$3" out="$kit/hold-${#holders[@]}.out"
  rm -f "$release"
  (cd "$folder" && exec "$WINE" "$helpers/hold-file.exe" "$file" "$share" - "$release_win" >"$out" 2>"$out.err") &
  holders+=($!)
  gui_wait_for "hold-file to hold $file from $folder" held sh -c "tr -d '\r' <'$out'" >/dev/null ||
    kit_fault "hold-file did not hold $file: $(cat "$out" "$out.err")"
}
release_all() { : >"$release"; local p; for p in "${holders[@]}"; do wait "$p"; done; holders=(); }
# The run's other programs were there all through the uninstall, or the run
# did not show what it is meant to.
holders_ran_through() {
  local p
  for p in "${holders[@]}"; do kill -0 "$p" 2>/dev/null || kit_fault "a program the run started ended before the uninstaller did"; done
}

# The log's lines without their time.
log_lines() { tr -d '\r' <"$log" 2>/dev/null | cut -c25-; }
log_has() { log_lines | grep -qxF -- "$1" && echo yes || echo "no line \"$1\""; }

# Whether the product folder is there, and what it holds.
product_state() { [ -e "$product" ] && echo "there: $(cd "$product" && find . -mindepth 1 | sort | paste -sd' ')" || echo gone; }

case "$run" in
  clean-silent | planted | repeat)
    uninstall_start --in-product /S "/LOG=$log_win"
    uninstall_wait
    if [ "$run" = repeat ]; then
      echo "repeat: exit code $uninstall_exit; product folder removed: $([ -e "$product" ] && echo no || echo yes)"
      [ -e "$product" ] && { log_lines | grep -F 'folder left'; keep_artifacts; }
      exit 0
    fi
    gui_check "exit code" 0 "$uninstall_exit"
    gui_check "log's last line" "result: everything removed; exit code 0" "$(log_lines | tail -1)"
    gui_check "the product folder gone at once" gone "$(product_state)"
    ;;

  clean-dialog)
    # A person's session: the desktop is up before the uninstaller starts
    # (explorer.exe with a folder of its own current, as on every machine),
    # from a process that stays while the dialog is shown.
    (cd "$kit" && exec "$WINE" "$WININFO" hold >"$kit/holder.log" 2>&1) &
    gui_wait_for "the virtual desktop" yes \
      sh -c 'xdotool search --name "Default - Wine desktop" >/dev/null 2>&1 && echo yes || echo no' >/dev/null ||
      kit_fault "the virtual desktop did not open"
    uninstall_start --in-product "/LOG=$log_win"
    gui_wait_window "$title" >/dev/null || { gui_check "dialog shown" shown "not shown"; show_log_and_finish; }
    gui_click_control "$title" "是"
    gui_check "message" "$succeeded" "$(gui_wait_for "the completion message" "$succeeded" \
      sh -c "WINEDEBUG=-all '$WINE' '$WININFO' show Uninstall 2>/dev/null | tr -d '\r' | awk -F'\t' '\$1 == \"control\" && \$4 == \"Static\" && \$8 != \"\" { print \$8 }'")"
    gui_key Uninstall Return
    uninstall_wait
    gui_check "exit code" 0 "$uninstall_exit"
    gui_check "log's last line" "result: everything removed; exit code 0" "$(log_lines | tail -1)"
    gui_check "the product folder gone at once" gone "$(product_state)"
    ;;

  held-file)
    # Held open for reading, sharing reading alone: neither deleted nor
    # renamed while held; it and the product folder go at the restart.
    hold "$kit" 1 "$product_win\\readme.txt"
    uninstall_start /S "/LOG=$log_win"
    uninstall_wait
    holders_ran_through
    gui_check "exit code" 3010 "$uninstall_exit"
    gui_check "log: the held file goes at the restart" yes \
      "$(log_has "scheduled for removal at restart: $product_win\\readme.txt")"
    gui_check "log: the product folder goes at the restart" yes \
      "$(log_has "scheduled for removal at restart: $product_win")"
    gui_check "log's last line" "result: 2 items scheduled for removal at restart; exit code 3010" "$(log_lines | tail -1)"
    gui_check "only the held file left until the restart" "there: ./readme.txt" "$(product_state)"
    ;;

  own-file)
    # The person's own notes, made after the install: not in install.log.
    own="$product/我的笔记.txt"
    printf '我的笔记\r\n' | iconv -f UTF-8 -t GBK >"$own"
    cp "$own" "$kit/own-file.txt"
    uninstall_start /S "/LOG=$log_win"
    uninstall_wait
    gui_check "exit code" 0 "$uninstall_exit"
    gui_check "log's last line" "result: everything removed; exit code 0" "$(log_lines | tail -1)"
    gui_check "the person's file and its folder stay, nothing else" "there: ./我的笔记.txt" "$(product_state)"
    ;;

  held-folders)
    # Two other programs (a command prompt, a file window, say) whose current
    # folders are the product folder and its data folder. They hold a file
    # of the machine's own, shared for everything, so that only their
    # current folders are in the uninstaller's way.
    hold "$product" 7 'C:\windows\win.ini'
    hold "$product/data" 7 'C:\windows\win.ini'
    uninstall_start /S "/LOG=$log_win"
    uninstall_wait
    holders_ran_through
    gui_check "exit code" 3010 "$uninstall_exit"
    gui_check "log: the data folder goes at the restart" yes \
      "$(log_has "scheduled for removal at restart: $product_win\\data")"
    gui_check "log: the product folder goes at the restart" yes \
      "$(log_has "scheduled for removal at restart: $product_win")"
    gui_check "log's last line" "result: 2 items scheduled for removal at restart; exit code 3010" "$(log_lines | tail -1)"
    gui_check "only the held folders left until the restart" "there: ./data" "$(product_state)"
    ;;

  running)
    # The product's program running, started as its shortcut starts it
    # (the product folder its current folder), until the kit lets go; its
    # file is mapped as its image and not otherwise held.
    rm -f "$release"
    (cd "$product" && NXEDIT_STANDIN_RUN_UNTIL="$release_win" exec "$WINE" "$product_win\\nxedit.exe") &
    holders+=($!)
    record="$drive_c/residue-nxedit-called.txt"
    gui_wait_for "the product's program to start" yes \
      sh -c "grep -q '^pid=' '$record' 2>/dev/null && echo yes || echo no" >/dev/null || kit_fault "nxedit.exe did not start"
    product_id="$(sed -n 's/^pid=//p' "$record" | head -1 | tr -d '\r')"
    uninstall_start /S "/LOG=$log_win"
    uninstall_wait
    holders_ran_through
    gui_check "exit code" 3010 "$uninstall_exit"
    gui_check "log: names the running program" yes "$(log_has "running (process $product_id): $product_win\\nxedit.exe")"
    gui_check "log: goes on" yes "$(log_has "going on while they run; their files go at the next restart")"
    gui_check "log: its file goes at the restart" yes \
      "$(log_has "scheduled for removal at restart: $product_win\\nxedit.exe.~nxdel1")"
    gui_check "log: the product folder goes at the restart" yes \
      "$(log_has "scheduled for removal at restart: $product_win")"
    gui_check "log's last line" "result: 2 items scheduled for removal at restart; exit code 3010" "$(log_lines | tail -1)"
    gui_check "only its file left until the restart" "there: ./nxedit.exe.~nxdel1" "$(product_state)"
    ;;

  *)
    echo "unknown run $run" >&2
    exit 2
    ;;
esac

# Every run leaves nothing for the person (0 or 3010): the uninstaller's own
# file has left the product folder into a private folder beside it, and that
# file and then that folder are handed to the restart, in that order; its
# own name in the product folder never is (a reinstall before the restart
# would lose its new Uninstall.exe). The comparison after the restart then
# shows that the restart took both.
uninstaller_way_out() {
  local head="uninstaller moved out of the product folder: $product_win\\Uninstall.exe -> C:\\Program Files\\~nxdel-"
  local line rest moved own lines aside
  line="$(log_lines | grep -F "uninstaller moved out of the product folder: ")"
  rest="${line#"$head"}"
  [[ "$line" != "$rest" && "$rest" =~ ^[0-9a-fA-F]{32}\\Uninstall\.exe$ ]] ||
    { echo "not moved out once into C:\\Program Files\\~nxdel-<32 hex>: [$line]"; return; }
  moved="C:\\Program Files\\~nxdel-${rest%%\\*}"
  lines="$(log_lines | grep -F "scheduled for removal at restart: $moved" | paste -sd'|')"
  [ "$lines" = "scheduled for removal at restart: $moved\\Uninstall.exe|scheduled for removal at restart: $moved" ] ||
    { echo "$moved and its Uninstall.exe not handed to the restart, file first: [$lines]"; return; }
  own="$(log_lines | grep -ixF "scheduled for removal at restart: $product_win\\Uninstall.exe")"
  [ -z "$own" ] || { echo "its own name handed to the restart: $own"; return; }
  aside="$drive_c/Program Files/${moved##*\\}"
  [ "$(cd "$aside" 2>/dev/null && find . -mindepth 1 | paste -sd' ')" = ./Uninstall.exe ] ||
    { echo "$moved does not hold Uninstall.exe alone until the restart"; return; }
  echo yes
}
gui_check "the uninstaller left the product folder into a private folder, both handed to the restart" yes "$(uninstaller_way_out)"

# ---- The restart and the comparison -------------------------------------------

if [ "$run" = planted ]; then
  mkdir -p "$product/data" && printf 'left\r\n' >"$product/data/leftover.dat" || kit_fault "could not plant a file"
  "$WINE" reg add 'HKLM\Software\Nolvex文本编辑器' /v InstallDir /t REG_SZ /d "$product_win" /f >/dev/null 2>&1 ||
    kit_fault "could not plant a registry value"
  rm "$drive_c/windows/system32/drivers/etc/networks" || kit_fault "could not delete a file of the machine's"
fi

# The programs the run started end, as a reboot ends them; then every other
# process of the session (Wine's helpers among them) and the wineserver,
# and the prefix boots again: Wine carries out the removals handed to the
# restart.
release_all
kit_files_out
end_session
"$WINE" wineboot -r >"$kit/wineboot.log" 2>&1 || kit_fault "wineboot -r exited with $?"
end_session
kit_files_out
snapshot after
step "restarted, the machine after taken"

may_remain=()
if [ "$run" = own-file ]; then
  may_remain=(--may-remain 'C:\\Program Files\\Nolvex文本编辑器' --may-remain 'C:\\Program Files\\Nolvex文本编辑器\\我的笔记\.txt')
  gui_check "the person's file unchanged" yes "$(cmp -s "$kit/own-file.txt" "$product/我的笔记.txt" && echo yes || echo no)"
fi
python3 "$here/residue.py" compare "$kit/before.txt" "$kit/installed.txt" "$kit/after.txt" --noise "$here/wine-noise" \
  --report "$kit/comparison.txt" "${may_remain[@]}"
compared=$?
[ $compared -le 1 ] || kit_fault "the comparison failed to run"
if [ "$run" = planted ]; then
  gui_check "the comparison fails" 1 "$compared"
  planted=("+ dir   C:\\Program Files\\Nolvex文本编辑器" "+ dir   C:\\Program Files\\Nolvex文本编辑器\\data"
           "+ file  C:\\Program Files\\Nolvex文本编辑器\\data\\leftover.dat  size=6 sha1=$(printf 'left\r\n' | sha1sum | cut -c1-40)"
           "+ key   HKLM\\Software\\Nolvex文本编辑器"
           "+ value HKLM\\Software\\Nolvex文本编辑器\\\"InstallDir\"  \"$product_win\""
           "- file  C:\\windows\\system32\\drivers\\etc\\networks  size=")
  for line in "${planted[@]}"; do
    gui_check "the comparison names: $line" yes "$(grep -qF -- "  $line" "$kit/comparison.txt" && echo yes || echo no)"
  done
  gui_check "and nothing else" "residue: ${#planted[@]} difference(s)" \
    "$(tail -1 "$kit/comparison.txt" | sed 's/ from the machine.*//')"
else
  gui_check "nothing of the product remains, nothing of the machine's own gone or changed (after the restart)" 0 "$compared"
fi
show_log_and_finish
