#!/usr/bin/env bash
# The real Uninstall.exe, end to end, as a person uses it: a product laid out
# by sample-install.exe in the Wine user's C:\Program Files (files listed in
# install.log, the data, help and script folders, real desktop and Start-menu
# shortcuts, the nxedit.exe stand-in), driven with real keyboard and mouse
# input on the virtual display, and checked on screen and on disk.
#
#   tools/wine-gui-run [--win32] tests/gui/uninstall_e2e_test.sh BUILD_DIR SCENARIO
#
# BUILD_DIR holds the programs: Uninstall.exe, Uninstall-faults.exe,
# nxedit.exe, sample-install.exe and hold-file.exe of one build (build/win64,
# or build/win32 with --win32: the shipped 32-bit file).
# SCENARIO: confirm, renamed, decline, about, nolog, partial, held, oom,
# help, broadcast, busy, wide, silent, english, japanese, dpi96, dpi144,
# dpi192, running, running-on, twice, allusers.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../tools/gui-kit.sh"

build="$1"
scenario="$2"

product_win='C:\Program Files\Nolvex文本编辑器'
product="$WINEPREFIX/drive_c/Program Files/Nolvex文本编辑器"
title="卸载 Nolvex文本编辑器"
about="关于 Uninstall"
question="你真的要卸载 Nolvex文本编辑器 吗？"
succeeded="卸载成功."
desktop_link="$HOME/Desktop/Nolvex文本编辑器.lnk"
menu="$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Microsoft/Windows/'Start Menu'/Programs | grep -v /Public/ | head -1)/Nolvex文本编辑器"
listed=(nxedit.exe readme.txt nxedit.ini license.txt data/dict.dat data/词库.dat data/default.theme
        help/manual.chm help/index.html script/macros.js script/util.js install.log)

install() {
  "$WINE" "$build/sample-install.exe" "$product_win" "$@" >/dev/null ||
    { gui_check "sample product installed" 0 1; gui_finish; }
}

# How many of the listed files, folders and shortcuts are still there.
remaining() {
  local n=0 f
  for f in "${listed[@]}" data help script; do [ -e "$product/$f" ] && n=$((n + 1)); done
  [ -e "$desktop_link" ] && n=$((n + 1))
  [ -e "$menu" ] && n=$((n + 1))
  echo "$n"
}
everything=$(( ${#listed[@]} + 5 ))

# The stand-in companion keeps its record outside the product folder, which
# then holds nothing of the test's and goes once empty.
record="$WINEPREFIX/drive_c/nxedit-called.txt"
export NXEDIT_STANDIN_RECORD='C:\nxedit-called.txt'

# The folders made for the uninstaller beside the product folder, and whether
# Windows' list for the restart names one.
own_folders() { find "$(dirname "$product")" -maxdepth 1 -name '~nxdel-*' | wc -l; }
own_pending() {
  "$WINE" reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v PendingFileRenameOperations 2>/dev/null |
    grep -q '~nxdel-[0-9a-f]*\\Uninstall.exe' && echo yes || echo no
}

companion_called() { [ -f "$record" ] && grep -q ' unreg' "$record" && echo yes || echo no; }

# The companion stand-in, once started, holds the run until released: a test
# can then act while the run is known to be waiting.
release="$WINEPREFIX/drive_c/companion-release.txt"
hold_companion() { export NXEDIT_STANDIN_UNTIL='C:\companion-release.txt'; rm -f "$release"; }
release_companion() { : >"$release"; }

# Whether the dialog is minimised: WS_MINIMIZE in its style.
minimised() {
  local style
  style="$(gui_show "$title" | awk -F'\t' '$1 == "window" { print $6 }')"
  [ -n "$style" ] || { echo "<no window>"; return; }
  (( style & 0x20000000 )) && echo yes || echo no
}

# How many menus are open (Wine's popup menu class).
menus_shown() { gui_list | awk -F'\t' '$1 == "window" && $4 == "#32768"' | wc -l; }

# Another process holding files open without delete sharing (hold-file.exe),
# until the test lets go; once release_holder has returned, none is held.
holder_release="$WINEPREFIX/drive_c/holder-release.txt"
hold_files() {
  rm -f "$holder_release"
  : >"$GUI_RUN_DIR/hold.out"
  "$WINE" "$build/hold-file.exe" "$1" 1 - 'C:\holder-release.txt' "${@:2}" >"$GUI_RUN_DIR/hold.out" &
  holder=$!
}
release_holder() { : >"$holder_release"; wait "$holder"; }

# What hold-file.exe has said so far.
held_output() { tr -d '\r' < "$GUI_RUN_DIR/hold.out" 2>/dev/null; }

# The texts of the message box's buttons.
message_buttons() { gui_show "$1" | awk -F'\t' '$1 == "control" && $4 == "Button" { print $8 }' | paste -sd'|'; }

# How many windows name the help file that F1 asks for.
help_named() { gui_list | grep -c -F "$product_win\\Uninstall.HLP"; }

# The centre of a window on the screen, "x y".
centre() {
  gui_show "$1" | awk -F'\t' '$1 == "window" { split($5, r, ","); print int((r[1] + r[3]) / 2), int((r[2] + r[4]) / 2); exit }'
}

# Whether two centres lie within a pixel of each other.
near() {
  local a=($1) b=($2)
  [ ${#a[@]} -eq 2 ] && [ ${#b[@]} -eq 2 ] && (( ${a[0]} - ${b[0]} <= 1 && ${b[0]} - ${a[0]} <= 1 &&
    ${a[1]} - ${b[1]} <= 1 && ${b[1]} - ${a[1]} <= 1 )) && echo yes || echo "no: $1 vs $2"
}

# Starts the installed program and waits for the question.
start() {
  gui_start "$product_win\\${1:-Uninstall.exe}"
  gui_wait_window "$title" >/dev/null ||
    { gui_check "dialog shown" shown "not shown; windows: $(gui_list | awk -F'\t' '$1 == "window" { print $8 }' | paste -sd'|')"
      gui_finish; }
}

# The message box's text (line breaks shown as " |") once it is up. A box
# can be found before its text can be read (seen once, on a busy machine: the
# text came back empty, and the screenshot taken right after showed it):
# it is read until it has one, for at most ten seconds.
message_text() {
  local box="$1" text tries=0
  gui_wait_window "$box" >/dev/null || { echo "<no message box \"$box\">"; return; }
  while text="$(gui_show "$box" | awk -F'\t' '$1 == "control" && $4 == "Static" && $8 != "" { print $8 }')"
        [ -z "$text" ] && (( tries++ < 50 )); do
    sleep 0.2
  done
  printf '%s\n' "$text"
}

# The About box opened from the system menu's last item, its texts checked
# and a screenshot taken; closed with Esc.
about_from_menu() {
  local shot="$1"
  gui_key "$title" alt+space
  gui_wait_for "the system menu to open" 1 menus_shown >/dev/null
  gui_screenshot "$shot-system-menu"
  xdotool key Up   # from the first item up to the last: the About entry
  sleep 0.5
  xdotool key Return
  if ! gui_wait_window "$about" >/dev/null; then
    gui_check "the menu's last item opens About" shown "not shown"
    return
  fi
  gui_screenshot_window "$about" "$shot-about-box"
  # The icon control comes first; its text is the resource ordinal.
  gui_check "About texts" "Uninstall 1.0 版|版权所有 (C) 2026|确定" \
    "$(gui_texts "$about" | tail -n +2 | paste -sd'|')"
  gui_key "$about" Escape
  gui_check "About closed" gone "$(gui_wait_gone "$about" && echo gone || echo shown)"
  sleep 0.5
}

# The interface on a Windows whose language for non-Unicode programs is
# another: the program runs in that locale (its ANSI code page another),
# the kit reads its windows as UTF-16 in its own. Every text reads as on a
# Chinese system: the dialog's, the About box's, a left-behind file in the
# product's folder, and "卸载成功.".
other_language() {
  local locale="$1" code_page="$2" name="$3"
  gui_check "a program in $locale has code page $code_page" "$code_page" "$(gui_code_page "$locale")"
  export GUI_LOCALE="$locale"
  install
  # Held, and its removal at the restart refused: left for the user.
  cp "$build/Uninstall-faults.exe" "$product/Uninstall.exe"
  export NX_REFUSE_RESTART_REMOVALS=readme.txt
  hold_files "$product_win\\readme.txt"
  gui_check "file held" held "$(gui_wait_for "hold-file to hold readme.txt" held held_output)"
  start
  gui_screenshot_window "$title" "uninstall-dialog-$name"
  gui_check "dialog title" "$title" "$(gui_show "$title" | awk -F'\t' '$1 == "window" { print $8 }')"
  gui_check "dialog texts" "是|否|$question|请确认:" "$(gui_texts "$title" | paste -sd'|')"
  about_from_menu "$name"
  gui_key "$title" Return
  gui_check "message names the held file" "卸载完成，但以下项目未能删除，请手动删除： |$product_win\\readme.txt" \
    "$(message_text Uninstall)"
  gui_screenshot_window Uninstall "uninstall-left-behind-$name"
  dismiss_and_end Uninstall
  release_holder
  unset NX_REFUSE_RESTART_REMOVALS
  # A fresh product, everything removed.
  install
  start
  gui_key "$title" Return
  gui_check "message" "$succeeded" "$(message_text Uninstall)"
  gui_screenshot_window "$title" "uninstall-succeeded-$name"
  dismiss_and_end Uninstall
  gui_check "everything removed" 0 "$(remaining)"
  # The product's program running: the message names it as on a Chinese
  # system; cancelled, nothing is done.
  install
  start_product
  start
  gui_key "$title" Return
  gui_check "message names the running program" "$(running_text "$product_id")" "$(message_text Uninstall)"
  gui_screenshot_window Uninstall "uninstall-running-programs-$name"
  gui_key Uninstall Escape
  gui_wait_exit "$GUI_PID"
  gui_check "cancelled: program ended" 0 "$GUI_EXIT"
  gui_check "cancelled: nothing removed" "$everything" "$(remaining)"
  end_product
}

# ---- Programs of the product running; another uninstaller; all users ----------

# The product's own program (the nxedit.exe stand-in) running from the product
# folder until the test ends it; its Windows process id from its record.
product_release="$WINEPREFIX/drive_c/product-release.txt"
start_product() {
  rm -f "$product_release" "$record"
  NXEDIT_STANDIN_UNTIL='C:\product-release.txt' "$WINE" "$product_win\\nxedit.exe" &
  product_pid=$!
  gui_wait_for "the product's program to start" yes \
    sh -c "grep -q '^pid=' '$record' 2>/dev/null && echo yes || echo no" >/dev/null
  product_id="$(sed -n 's/^pid=//p' "$record" | head -1 | tr -d '\r')"
}
end_product() { : >"$product_release"; wait "$product_pid"; }

running_text() {
  echo "以下 Nolvex文本编辑器 程序正在运行： |nxedit.exe（进程 $1） | |请关闭这些程序，然后再试一次。 |选择“继续”则仍然卸载， |它们的文件将在 Windows 下次重新启动时删除； |选择“取消”则不卸载。"
}
already_running="Nolvex文本编辑器 的卸载程序已在运行，请等待它完成。"

# The handle of the window with the title, empty when none; "yes" once
# another window than the one given has it (a message shown afresh).
window_handle() { gui_show "$1" 2>/dev/null | awk -F'\t' '$1 == "window" { print $2; exit }'; }
shown_afresh() { local h; h="$(window_handle "$1")"; [ -n "$h" ] && [ "$h" != "$2" ] && echo yes || echo no; }

# How many windows have the title.
windows_titled() { gui_list | awk -F'\t' -v t="$1" '$1 == "window" && $8 == t' | wc -l; }

# The last line of a log the program wrote, without its time.
log_tail() { tail -1 "$1" | tr -d '\r' | cut -c25-; }

# Waits until one of the two processes has ended: its process id.
first_to_end() {
  local start=$SECONDS
  while kill -0 "$1" 2>/dev/null && kill -0 "$2" 2>/dev/null && (( SECONDS - start < GUI_WAIT )); do sleep 0.1; done
  kill -0 "$1" 2>/dev/null && echo "$2" || echo "$1"
}

# Twenty-two listed files held open by another process, each with a path of
# about a thousand bytes: for the eleven named keep*.txt Windows refuses the
# removal at the restart (Uninstall-faults.exe), so they are left for the
# person; the eleven named 文件*.txt go at the next restart.
hold_long_paths() {
  cp "$build/Uninstall-faults.exe" "$product/Uninstall.exe"
  export NX_REFUSE_RESTART_REMOVALS=keep
  local part deep i name files=()
  part="$(printf '长路径%.0s' $(seq 25))"   # 75 characters, 150 bytes in code page 936
  deep="深/$part/$part/$part/$part/$part"
  mkdir -p "$product/$deep"
  for i in $(seq 11); do
    for name in "文件$i.txt" "keep$i.txt"; do
      touch "$product/$deep/$name"
      printf '[FILE] \\%s\r\n' "${deep//\//\\}\\$name" | iconv -f UTF-8 -t GBK >>"$product/install.log"
      files+=("$product_win\\${deep//\//\\}\\$name")
    done
  done
  hold_files "${files[@]}"
  gui_check "files held" held "$(gui_wait_for "hold-file to hold the files" held held_output)"
}

# Per part of a completion message (the items below each heading): what it
# lists, of the files hold_long_paths laid out.
listed_parts() {
  tr '|' '\n' <<<"$1" | awk '
    /未能删除/ { part = "left" } /重新启动/ { part = "restart" }
    / ?C:.*keep/ { n[part, "keep"]++ } / ?C:.*文件/ { n[part, "文件"]++ } /^ ?……/ { n[part, "……"]++ }
    END { printf "left: %d keep, %d ……; restart: %d 文件, %d ……", n["left", "keep"], n["left", "……"],
          n["restart", "文件"], n["restart", "……"] }'
}

# ---- Resolution ---------------------------------------------------------------
# The display at 96, 144 or 192 DPI (Wine reads it when a process starts, so
# it is set before the program starts). The program declares itself
# per-monitor aware: Windows lays its dialogs out from their templates at
# that resolution, and what the program measures itself (how many items the
# completion message lists, how wide each may be) follows it.

# dpi_window LABEL TITLE SHOT: the window is shown at the resolution set (as
# its own program sees it) and is laid out right (gui_layout_problems: on the
# screen, every control inside it, none overlapping, each text fitting its
# control in the control's own font); at 144 DPI its screenshot goes to
# GUI_ARTIFACTS as dpi144-SHOT.png (README shows them from docs/). Each window
# the program shows gets one such line in dpi_scenario.
dpi_window() {
  gui_check "$1 at $dpi DPI: shown at that resolution" "$dpi" "$(gui_window_dpi "$2")"
  gui_check "$1 at $dpi DPI: laid out" "" "$(gui_layout_problems "$2")"
  [ "$dpi" != 144 ] || gui_screenshot_window "$2" "dpi144-$3"
}

# The dialog, the About box, the message that names the product's running
# program and the completion message with two long lists (hold_long_paths),
# each laid out right; every button clicked does its work.
dpi_scenario() {
  dpi="$1"
  gui_set_dpi "$dpi"
  install
  hold_long_paths
  start
  dpi_window "the dialog" "$title" dialog
  gui_syscommand "$title" 0x10
  gui_wait_window "$about" >/dev/null || gui_check "About shown" shown "not shown"
  dpi_window "the About box" "$about" about-box
  gui_click_control "$about" "确定"
  gui_check "About closed by 确定" gone "$(gui_wait_gone "$about" && echo gone || echo shown)"
  sleep 0.5
  # The product's program running: its message first, then "继续".
  start_product
  gui_click_control "$title" "是"
  gui_check "the running program named at $dpi DPI" "$(running_text "$product_id")" "$(message_text Uninstall)"
  dpi_window "the running-programs message" Uninstall running-programs-message
  local asked text
  asked="$(window_handle Uninstall)"
  gui_click_control Uninstall "继续(&C)"
  gui_wait_for "the completion message" yes shown_afresh Uninstall "$asked" >/dev/null
  text="$(message_text Uninstall)"
  dpi_window "the completion message" Uninstall completion-message
  # As many items as the screen holds at this resolution: ten of each up to
  # 144 DPI; at 192 DPI 1024x768 holds fewer, as many of each, and "……"
  # says there is more. The running program's file (which the stand-in
  # holds open) is the first of those that go at the restart.
  local shown
  shown="$(listed_parts "$text" | sed -n 's/^left: \([0-9]*\) keep.*/\1/p')"
  gui_check "the running program's file goes at the restart" yes \
    "$(tr '|' '\n' <<<"$text" | grep -q '\\nxedit\.exe $' && echo yes || echo no)"
  if [ "$dpi" -le 144 ]; then
    gui_check "ten and an ellipsis of each at $dpi DPI" "left: 10 keep, 1 ……; restart: 9 文件, 1 ……" "$(listed_parts "$text")"
  else
    gui_check "fewer of each at $dpi DPI, as many in both lists" \
      "left: $shown keep, 1 ……; restart: $((shown - 1)) 文件, 1 ……" "$(listed_parts "$text")"
    gui_check "fewer than ten at $dpi DPI, at least one" yes "$( (( shown >= 1 && shown < 10 )) && echo yes || echo "no: $shown")"
  fi
  gui_click_control Uninstall "确定"
  gui_wait_exit "$GUI_PID"
  gui_check "program ended after the message" 0 "$GUI_EXIT"
  gui_check "no window left" gone "$(gui_wait_gone "$title" && echo gone || echo shown)"
  end_product
  release_holder
}

# Answers the message box with Enter and waits for the program to end.
dismiss_and_end() {
  gui_key "$1" Return
  gui_wait_exit "$GUI_PID"
  gui_check "program ended after the message" 0 "$GUI_EXIT"
  gui_check "no window left" gone "$(gui_wait_gone "$title" && echo gone || echo shown)"
}

case "$scenario" in
  confirm)
    # Enter right away: "是" is the default button and has the focus.
    install
    gui_check "everything installed" "$everything" "$(remaining)"
    start
    gui_screenshot uninstall-dialog
    gui_check "dialog texts" "是|否|$question|请确认:" "$(gui_texts "$title" | paste -sd'|')"
    # Placed at 0,0 in its template: centred on the 1024x768 screen.
    gui_check "dialog centred on the screen" yes "$(near "$(centre "$title")" "512 384")"
    gui_key "$title" Return
    gui_check "message" "$succeeded" "$(message_text Uninstall)"
    gui_screenshot uninstall-succeeded
    dismiss_and_end Uninstall
    gui_check "listed files, folders and shortcuts removed" 0 "$(remaining)"
    gui_check "companion started with unreg" yes "$(companion_called)"
    # The uninstaller has left for a folder of its own, which goes with it at
    # the restart; the product folder is gone.
    gui_check "product folder gone" no "$([ -e "$product" ] && echo yes || echo no)"
    gui_check "the uninstaller in a folder of its own" 1 "$(own_folders)"
    gui_check "the uninstaller in Windows' list for the restart" yes "$(own_pending)"
    "$WINE" wineboot -r
    gui_check "the uninstaller's folder gone after the restart" 0 "$(own_folders)"
    ;;

  renamed)
    # A copy saved as remove.exe titles its message "remove"; "是" clicked.
    install --uninstaller remove.exe
    start remove.exe
    gui_click_control "$title" "是"
    gui_check "message titled remove" "$succeeded" "$(message_text remove)"
    dismiss_and_end remove
    gui_check "everything removed" 0 "$(remaining)"
    ;;

  decline)
    # "否", Esc, the close box and Alt+F4: nothing deleted, nothing started.
    install
    for how in "click 否" "key Escape" "close" "key alt+F4"; do
      start
      case "$how" in
        key\ *) gui_key "$title" ${how#key } ;;
        click\ *) gui_click_control "$title" "${how#click }" ;;
        close) gui_click_close "$title" ;;
      esac
      gui_wait_exit "$GUI_PID"
      gui_check "$how: program ended" 0 "$GUI_EXIT"
      gui_check "$how: dialog gone" gone "$(gui_wait_gone "$title" && echo gone || echo shown)"
      gui_check "$how: nothing removed" "$everything" "$(remaining)"
      gui_check "$how: companion not started" no "$(companion_called)"
    done
    ;;

  about)
    # The system menu's last item, chosen with the keyboard, opens the About
    # box; so do the commands 0x10-0x1F. Enter, Esc, "确定" and the close box
    # each close it and return to the dialog; nothing else happens.
    install
    start
    # opened by | closed by
    cases=("menu|key Return" "0x10|key Escape" "0x1F|click 确定" "0x15|close")
    for c in "${cases[@]}"; do
      IFS='|' read -r opener closer <<<"$c"
      if [ "$opener" = menu ]; then
        gui_key "$title" alt+space
        gui_wait_for "the system menu to open" 1 menus_shown >/dev/null
        gui_screenshot uninstall-system-menu
        xdotool key Up   # from the first item up to the last: the About entry
        sleep 0.5
        xdotool key Return
      else
        gui_syscommand "$title" "$opener"
      fi
      if ! gui_wait_window "$about" >/dev/null; then
        gui_check "$opener opens About" shown "not shown"
        continue
      fi
      if [ "$opener" = menu ]; then
        gui_screenshot about-box
        # The icon control comes first; its text is the resource ordinal.
        gui_check "About texts" "Uninstall 1.0 版|版权所有 (C) 2026|确定" \
          "$(gui_texts "$about" | tail -n +2 | paste -sd'|')"
        gui_check "About centred over the dialog" yes "$(near "$(centre "$about")" "$(centre "$title")")"
      fi
      case "$closer" in
        key\ *) gui_key "$about" "${closer#key }" ;;
        click\ *) gui_click_control "$about" "${closer#click }" ;;
        close) gui_click_close "$about" ;;
      esac
      gui_check "$opener, $closer: About closed" gone "$(gui_wait_gone "$about" && echo gone || echo shown)"
      gui_check "$opener, $closer: dialog still shown" shown \
        "$(gui_wait_window "$title" >/dev/null && echo shown || echo gone)"
      sleep 0.5
    done
    # Other commands keep their standard effect: minimise and restore.
    # SC_MINIMIZE is posted behind 0x20, so once the dialog is minimised
    # 0x20 has been handled too (a modal About box would have handled the
    # minimise in its own loop): then no About box may be there.
    gui_syscommand "$title" 0x20
    gui_syscommand "$title" 0xF020
    gui_check "SC_MINIMIZE minimises" yes "$(gui_wait_for "the dialog to be minimised" yes minimised)"
    gui_check "command 0x20 opens nothing" "" "$(gui_list | grep -F "$about")"
    gui_syscommand "$title" 0xF120
    gui_check "SC_RESTORE restores" no "$(gui_wait_for "the dialog to be restored" no minimised)"
    sleep 0.5
    gui_key "$title" Escape
    gui_wait_exit "$GUI_PID"
    gui_check "ended by Esc" 0 "$GUI_EXIT"
    gui_check "nothing removed" "$everything" "$(remaining)"
    gui_check "companion not started" no "$(companion_called)"
    ;;

  nolog)
    # No install.log: still "卸载成功."; the shortcuts go, the listed files stay.
    install --no-log
    start
    gui_key "$title" Return
    gui_check "message" "$succeeded" "$(message_text Uninstall)"
    dismiss_and_end Uninstall
    gui_check "shortcuts removed" no "$([ -e "$desktop_link" ] || [ -e "$menu" ] && echo yes || echo no)"
    gui_check "product files kept" yes "$([ -f "$product/readme.txt" ] && [ -f "$product/data/dict.dat" ] && echo yes || echo no)"
    ;;

  partial)
    # install.log cut short by a NUL byte: the entries before it go, those
    # behind it are never seen, and the message says that the product may
    # not be fully removed instead of "卸载成功.".
    install
    log="$product/install.log"
    { head -n 5 "$log"; printf '\0'; tail -n +6 "$log"; } >"$log.cut" && mv "$log.cut" "$log"
    start
    gui_key "$title" Return
    gui_check "message" "install.log 未能完整读取，Nolvex文本编辑器 可能未被完全删除。" "$(message_text Uninstall)"
    gui_screenshot uninstall-not-read-whole
    dismiss_and_end Uninstall
    gui_check "entries before the NUL removed" no \
      "$([ -e "$product/nxedit.exe" ] || [ -e "$product/readme.txt" ] && echo yes || echo no)"
    gui_check "entries behind it kept" yes \
      "$([ -f "$product/nxedit.ini" ] && [ -f "$product/data/dict.dat" ] && [ -f "$product/install.log" ] && echo yes || echo no)"
    ;;

  held)
    # A listed file that another process holds open without delete sharing:
    # "卸载成功.", and apart from it, that the file goes when Windows next
    # restarts; the message offers no restart (its one button is "确定").
    # Every other listed file goes at once. Once the holder lets go and the
    # prefix restarts (which carries out what Windows does at its start), the
    # held file is gone too, and so are the uninstaller and the product folder.
    install
    hold_files "$product_win\\readme.txt"
    gui_check "file held" held "$(gui_wait_for "hold-file to hold readme.txt" held held_output)"
    start
    gui_key "$title" Return
    # The product folder after it: the uninstaller has left, and the folder
    # goes once the held file has.
    gui_check "message names the held file and the product folder as going at the restart" \
      "$succeeded | |以下项目将在 Windows 下次重新启动时删除： |$product_win\\readme.txt |$product_win" "$(message_text Uninstall)"
    gui_check "the message's one button" "确定" "$(message_buttons Uninstall)"
    gui_screenshot uninstall-restart-needed
    gui_screenshot_window Uninstall restart-message  # README shows it from docs/
    dismiss_and_end Uninstall
    gui_check "only the held file remains" "readme.txt" \
      "$(cd "$product" && for f in "${listed[@]}"; do [ -e "$f" ] && echo "$f"; done | paste -sd' ')"
    release_holder
    "$WINE" wineboot -r
    gui_check "the held file gone after the restart" no "$([ -e "$product/readme.txt" ] && echo yes || echo no)"
    gui_check "the product folder gone after the restart" no "$([ -e "$product" ] && echo yes || echo no)"
    gui_check "the uninstaller's folder gone after the restart" 0 "$(own_folders)"
    ;;

  oom)
    # An allocation failing during the run: "内存不足。", the dialog stays
    # open, and "是" again completes the uninstall.
    install
    cp "$build/Uninstall-faults.exe" "$product/Uninstall.exe"
    export NX_FAIL_RUN_ALLOCATION=4
    start
    gui_key "$title" Return
    gui_check "out-of-memory message" "内存不足。" "$(message_text Uninstall)"
    gui_screenshot uninstall-out-of-memory
    gui_key Uninstall Return
    gui_wait_gone Uninstall
    gui_check "dialog still open" shown "$(gui_wait_window "$title" >/dev/null && echo shown || echo gone)"
    sleep 0.5
    gui_key "$title" Return
    gui_check "second run succeeds" "$succeeded" "$(message_text Uninstall)"
    dismiss_and_end Uninstall
    gui_check "everything removed" 0 "$(remaining)"
    ;;

  help)
    # F1 asks Windows Help for the help file named like the program; there is
    # none, and Wine's help viewer says so.
    install
    start
    gui_key "$title" F1
    gui_check "help asked for Uninstall.HLP" 1 "$(gui_wait_for "Wine's help viewer to name Uninstall.HLP" 1 help_named)"
    ;;

  broadcast)
    # The companion tells every top-level window that settings changed and
    # waits for each to answer, holding its own executable meanwhile. The
    # dialog answers while the run waits, so the companion ends first and
    # its executable goes with the rest.
    install
    export NXEDIT_STANDIN_BROADCAST=1
    start
    gui_key "$title" Return
    gui_check "message" "$succeeded" "$(message_text Uninstall)"
    dismiss_and_end Uninstall
    gui_check "companion's broadcast answered" yes \
      "$(grep -q 'broadcast returned' "$record" 2>/dev/null && echo yes || echo no)"
    gui_check "everything removed" 0 "$(remaining)"
    ;;

  busy)
    # Keys and clicks while the run works (here: waiting for a slow
    # companion) start no second run and do not dismiss the completion
    # message unseen. The companion holds until the test lets it go, so the
    # input surely comes while the run waits, however slow the machine.
    install
    hold_companion
    start
    yes_xy="$(_gui_wininfo control "$title" "是")"
    gui_key "$title" Return
    gui_check "companion started" yes "$(gui_wait_for "the companion to start" yes companion_called)"
    # Straight to the dialog, which has the focus: the run waits for the
    # companion only so long.
    xdotool key Return
    # shellcheck disable=SC2086
    gui_click $yes_xy
    xdotool key Return space
    sleep 0.5
    gui_check "input came while the run waited" "no message, companion held" \
      "$(gui_show Uninstall >/dev/null && echo "message shown" || echo "no message"), $(
        grep -q '^released' "$record" 2>/dev/null && echo "companion released" || echo "companion held")"
    release_companion
    gui_check "message" "$succeeded" "$(message_text Uninstall)"
    sleep 2
    gui_check "message still shown" shown "$(gui_wait_window Uninstall 1 >/dev/null && echo shown || echo gone)"
    gui_screenshot uninstall-after-busy-input
    gui_check "companion started once" 1 "$(grep -c '^cmdline=' "$record" 2>/dev/null)"
    dismiss_and_end Uninstall
    gui_check "everything removed" 0 "$(remaining)"
    ;;

  wide)
    # Twenty-two listed files in use, each with a path of about a thousand
    # bytes: eleven go at the next restart, and for the other eleven Windows
    # refuses that (Uninstall-faults.exe), so they are left for the person.
    # The message names ten of each, shortened, "……" for the rest of each,
    # and fits a 1024x768 screen.
    install
    hold_long_paths
    start
    gui_key "$title" Return
    text="$(message_text Uninstall)"
    gui_screenshot uninstall-wide-message
    # Per part of the message (the items below each heading): what it lists.
    gui_check "ten and an ellipsis left, ten and an ellipsis at the restart" \
      "left: 10 keep, 1 ……; restart: 10 文件, 1 ……" "$(listed_parts "$text")"
    box="$(gui_show Uninstall | awk -F'\t' '$1 == "window" { print $5; exit }')"
    IFS=, read -r left top right bottom <<<"$box"
    gui_check "message box on the screen" yes \
      "$([ -n "$box" ] && (( left >= 0 && top >= 0 && right <= 1024 && bottom <= 768 )) && echo yes || echo "no: $box")"
    dismiss_and_end Uninstall
    release_holder
    ;;

  silent)
    # Uninstall.exe /S: no window at any moment while it runs (the companion
    # holds the run until the windows have been listed a few times), exit
    # code 0, everything removed, and the log says so.
    install
    hold_companion
    gui_start "$product_win\\Uninstall.exe" /S '/LOG=C:\uninstall log.txt'
    : >"$GUI_RUN_DIR/windows.txt"
    looks=0   # while the run was held
    while kill -0 "$GUI_PID" 2>/dev/null; do
      held=$(companion_called)
      gui_list | grep '^window' >>"$GUI_RUN_DIR/windows.txt"
      if [ "$held" = yes ] && [ ! -e "$release" ]; then
        looks=$((looks + 1))
        [ "$looks" -eq 2 ] && release_companion
      fi
    done
    gui_wait_exit "$GUI_PID"
    gui_check "exit code" 0 "$GUI_EXIT"
    gui_check "looked at the windows while the run was held" yes "$([ "$looks" -ge 2 ] && echo yes || echo "no: $looks")"
    gui_check "no window while it ran" "" "$(cat "$GUI_RUN_DIR/windows.txt")"
    gui_check "everything removed" 0 "$(remaining)"
    gui_check "log's last line" "result: everything removed; exit code 0" \
      "$(tail -1 "$WINEPREFIX/drive_c/uninstall log.txt" | tr -d '\r' | cut -c25-)"
    ;;

  english)
    other_language en_US.UTF-8 1252 english
    ;;

  japanese)
    other_language ja_JP.UTF-8 932 japanese
    ;;

  dpi96 | dpi144 | dpi192)
    dpi_scenario "${scenario#dpi}"
    ;;

  running)
    # The product's program running from the product folder: after "是" the
    # message names it (its file and process id) before anything is done.
    # Cancel (Esc) is "否": nothing done. Trying again while it still runs
    # shows the message afresh; once it is closed, trying again removes
    # everything, with nothing left for a restart.
    install
    start_product
    start
    gui_key "$title" Return
    gui_check "message names the running program" "$(running_text "$product_id")" "$(message_text Uninstall)"
    # The system's own buttons, in the system's words: the message quotes
    # only "继续" and "取消".
    gui_check "its buttons" "取消|再试(&T)|继续(&C)" "$(message_buttons Uninstall)"
    gui_screenshot_window Uninstall uninstall-running-programs
    gui_key Uninstall Escape
    gui_wait_exit "$GUI_PID"
    gui_check "cancel: program ended" 0 "$GUI_EXIT"
    gui_check "cancel: no window left" gone "$(gui_wait_gone "$title" && echo gone || echo shown)"
    gui_check "cancel: nothing removed" "$everything" "$(remaining)"
    gui_check "cancel: companion not started" no "$(companion_called)"
    gui_start "$product_win\\Uninstall.exe" '/LOG=C:\running.log'
    gui_wait_window "$title" >/dev/null
    gui_key "$title" Return
    gui_check "message again" "$(running_text "$product_id")" "$(message_text Uninstall)"
    shown="$(window_handle Uninstall)"
    gui_key Uninstall Return
    gui_check "trying again while it runs: the message afresh" yes \
      "$(gui_wait_for "the message to be shown afresh" yes shown_afresh Uninstall "$shown")"
    end_product
    gui_key Uninstall Return
    gui_check "closed, and tried again: done" "$succeeded" \
      "$(gui_wait_for "the completion message" "$succeeded" message_text Uninstall)"
    dismiss_and_end Uninstall
    gui_check "everything removed" 0 "$(remaining)"
    gui_check "the product's program gone at once" no "$([ -e "$product/nxedit.exe" ] && echo yes || echo no)"
    log="$WINEPREFIX/drive_c/running.log"
    gui_check "the log named it each time it looked" 2 "$(grep -cF "running (process $product_id): $product_win\\nxedit.exe" "$log")"
    gui_check "the log says the person looked again" 2 "$(grep -c 'looking again for running programs' "$log")"
    gui_check "log's last line" "result: everything removed; exit code 0" "$(log_tail "$log")"
    ;;

  running-on)
    # Going on while the product's program runs: its file goes at the next
    # restart, as before; with /S nobody is asked, the log names it, and the
    # run ends with 3010.
    install
    start_product
    start
    gui_key "$title" Return
    gui_check "message names the running program" "$(running_text "$product_id")" "$(message_text Uninstall)"
    shown="$(window_handle Uninstall)"
    gui_click_control Uninstall "继续(&C)"
    gui_check "going on: the file goes at the restart" \
      "$succeeded | |以下项目将在 Windows 下次重新启动时删除： |$product_win\\nxedit.exe |$product_win" \
      "$(gui_wait_for "the completion message" yes shown_afresh Uninstall "$shown" >/dev/null; message_text Uninstall)"
    dismiss_and_end Uninstall
    gui_check "only the running program remains" "nxedit.exe" \
      "$(cd "$product" && for f in "${listed[@]}"; do [ -e "$f" ] && echo "$f"; done | paste -sd' ')"
    end_product
    "$WINE" wineboot -r
    gui_check "gone after the restart" no "$([ -e "$product/nxedit.exe" ] && echo yes || echo no)"
    install
    start_product
    gui_start "$product_win\\Uninstall.exe" /S '/LOG=C:\silent.log'
    gui_wait_exit "$GUI_PID"
    # 3010 as the Unix side sees it: its low eight bits.
    gui_check "/S: exit code 3010" $((3010 & 255)) "$GUI_EXIT"
    log="$WINEPREFIX/drive_c/silent.log"
    gui_check "/S: the log names it" 1 "$(grep -cF "running (process $product_id): $product_win\\nxedit.exe" "$log")"
    gui_check "/S: log's last line" "result: 2 items scheduled for removal at restart; exit code 3010" "$(log_tail "$log")"
    end_product
    ;;

  twice)
    # Two uninstallers of one product started together: exactly one asks the
    # question; the other says that one runs, brings it to the front, and
    # does nothing. Then two unattended ones together: one runs, the other
    # exits 1618, and nothing is reported missing that the first removed.
    install
    gui_start "$product_win\\Uninstall.exe"; one=$GUI_PID
    gui_start "$product_win\\Uninstall.exe"; two=$GUI_PID
    gui_check "the other says one runs" "$already_running" \
      "$(gui_wait_for "the message of the second" "$already_running" message_text Uninstall)"
    gui_wait_window "$title" >/dev/null
    gui_check "one dialog" 1 "$(windows_titled "$title")"
    gui_screenshot_window Uninstall uninstall-already-running
    gui_screenshot uninstall-already-running-screen
    # Answered with the mouse. The message may come up before the other's
    # dialog, which then covers it (about one start in three): brought to the
    # front by another process, Wine 8 makes it the foreground window with
    # the focus on its button, yet drops the keys typed then (10 such starts
    # in 10), while a click on its button reaches it.
    gui_click_control Uninstall 确定
    second="$(first_to_end "$one" "$two")"
    gui_wait_exit "$second"
    gui_check "the second exits 1618" $((1618 & 255)) "$GUI_EXIT"
    gui_check "the running one's dialog in front" "$title" \
      "$(gui_wait_for "the dialog to come to the front" "$title" sh -c "WINEDEBUG=-all '$WINE' '$WININFO' foreground | tr -d '\r' | cut -f8")"
    gui_check "nothing removed meanwhile" "$everything" "$(remaining)"
    gui_key "$title" Return
    gui_check "message" "$succeeded" "$(message_text Uninstall)"
    [ "$second" = "$one" ] && first=$two || first=$one
    gui_key Uninstall Return
    gui_wait_exit "$first"
    gui_check "the first ended" 0 "$GUI_EXIT"
    gui_check "everything removed" 0 "$(remaining)"
    install
    hold_companion
    "$WINE" "$product_win\\Uninstall.exe" /S '/LOG=C:\one.log' & one=$!
    "$WINE" "$product_win\\Uninstall.exe" /S '/LOG=C:\two.log' & two=$!
    second="$(first_to_end "$one" "$two")"
    gui_wait_exit "$second"
    gui_check "/S: the second exits 1618" $((1618 & 255)) "$GUI_EXIT"
    release_companion
    unset NXEDIT_STANDIN_UNTIL
    [ "$second" = "$one" ] && first=$two || first=$one
    gui_wait_exit "$first"
    gui_check "/S: the first exits 0" 0 "$GUI_EXIT"
    [ "$second" = "$one" ] && { lost=one; won=two; } || { lost=two; won=one; }
    gui_check "/S: the second's log" "another uninstaller of this product is running|result: nothing done; exit code 1618" \
      "$(tail -2 "$WINEPREFIX/drive_c/$lost.log" | tr -d '\r' | cut -c25- | paste -sd'|')"
    gui_check "/S: the first found nothing missing" 0 "$(grep -c 'already absent' "$WINEPREFIX/drive_c/$won.log")"
    gui_check "/S: the first's last line" "result: everything removed; exit code 0" "$(log_tail "$WINEPREFIX/drive_c/$won.log")"
    gui_check "/S: everything removed" 0 "$(remaining)"
    ;;

  allusers)
    # Installed for everybody: the shortcuts are in all users' desktop and
    # Start menu, and go. One of the same name that points elsewhere (here
    # another editor's desktop shortcut) is not the product's and stays.
    common_desktop="$WINEPREFIX/drive_c/users/Public/Desktop/Nolvex文本编辑器.lnk"
    common_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Nolvex文本编辑器"
    "$WINE" "$build/sample-install.exe" 'C:\Other Editor' --all-users >/dev/null
    cp "$common_desktop" "$GUI_RUN_DIR/other.lnk"
    install --all-users
    gui_check "all users' shortcuts made" yes \
      "$([ -f "$common_desktop" ] && [ -f "$common_menu/卸载.lnk" ] && [ ! -e "$desktop_link" ] && echo yes || echo no)"
    cp "$GUI_RUN_DIR/other.lnk" "$common_desktop"
    start
    gui_key "$title" Return
    gui_check "message" "$succeeded" "$(message_text Uninstall)"
    dismiss_and_end Uninstall
    gui_check "all users' Start-menu shortcuts and folder gone" no "$([ -e "$common_menu" ] && echo yes || echo no)"
    gui_check "the other editor's desktop shortcut kept" yes "$(cmp -s "$common_desktop" "$GUI_RUN_DIR/other.lnk" && echo yes || echo no)"
    gui_check "the product's files removed" 0 "$(remaining)"
    ;;

  *)
    echo "unknown scenario $scenario" >&2
    exit 2
    ;;
esac
gui_finish
