# Bash functions for GUI tests of Windows programs under Wine: source this in
# a driver script that tools/wine-gui-run runs (it provides DISPLAY, WINE,
# WININFO and the prefix). Windows are found by their exact title with
# tools/wininfo.cpp; input is real X input with xdotool at the screen
# coordinates that wininfo reports (the virtual desktop sits at 0,0). Texts are
# UTF-8. Every wait has a timeout, by default $GUI_WAIT seconds (180): generous,
# for a busy machine or the 32-bit emulator can make a window take a minute,
# and a wait ends as soon as what it waits for happens. On timeout the
# function says what it waited for and how long, and fails (status 1).
#
#   . tools/gui-kit.sh
#   gui_start prog.exe [ARGS...]          start under Wine in the background; sets GUI_PID.
#                                         With GUI_LOCALE set (en_US.UTF-8, say), the program
#                                         runs in that locale, as on a Windows whose language
#                                         for non-Unicode programs is another: Wine takes a
#                                         process's ANSI code page from LC_ALL. The kit itself
#                                         keeps its own and reads every window as UTF-16.
#   gui_code_page LOCALE                  the ANSI code page a program started in LOCALE has
#   gui_wait_window TITLE [SECONDS]       wait until the window is shown
#   gui_wait_gone TITLE [SECONDS]         wait until no window has that title
#   gui_wait_for WHAT EXPECTED COMMAND... wait until COMMAND prints EXPECTED (WHAT names it
#                                         in the failure message); prints the last output
#   gui_show TITLE                        the window's line and its controls' (see wininfo.cpp)
#   gui_list                              every visible top-level window and its controls
#   gui_texts TITLE                       the window's controls' texts, one a line
#   gui_click X Y                         left click at screen X,Y
#   gui_click_control TITLE TEXT          bring the window forward (as gui_key does), then left
#                                         click the centre of the control with that text
#   gui_click_close TITLE                 the same, on the window's close box
#   gui_key TITLE KEY...                  bring the window forward, wait until it takes keys
#                                         (enabled, foreground, focus inside), then press
#                                         xdotool keys (Return, Escape, alt+F4, alt+space...)
#   gui_syscommand TITLE ID               post WM_SYSCOMMAND ID (e.g. 0x10) to the window
#                                         (alt+space opens the system menu for real; its
#                                         items cannot be read from another process)
#   gui_screenshot NAME                   whole screen to $GUI_ARTIFACTS/NAME.png
#   gui_screenshot_window TITLE NAME      the window alone (what lies over it included)
#   gui_wait_exit [PID] [SECONDS]         wait for the program to end and set GUI_EXIT to
#                                         its exit status; after the timeout kill it, set
#                                         GUI_EXIT="still running" and fail
#   gui_set_dpi DPI                       the display's resolution for programs started from
#                                         now on (HKCU\Control Panel\Desktop LogPixels, which
#                                         Wine reads when a process starts): 96, 120, 144, 192
#   gui_layout TITLE                      the window's controls measured from inside its process
#                                         (wininfo layout: rectangles, fonts, text extents, the
#                                         window's resolution) and a "problem" line for each fault
#   gui_layout_problems TITLE             only those problems, one a line: empty when the window
#                                         lies on the screen, every control inside it, none
#                                         overlapping another, each text fitting its control
#   gui_window_dpi TITLE                  the resolution the window is shown at, as its program
#                                         sees it
#   gui_check LABEL EXPECTED ACTUAL       compare; on a difference print both, count a failure
#   gui_finish                            exit 0, or 1 if any gui_check failed
#
# GUI_ARTIFACTS defaults to ./artifacts. The layout is measured by a wininfo of
# the measured program's bitness, $WININFO_LAYOUT (default $WININFO): for the
# 32-bit build, the 32-bit one.

GUI_ARTIFACTS="${GUI_ARTIFACTS:-$PWD/artifacts}"
GUI_WAIT="${GUI_WAIT:-180}"
GUI_FAILURES=0
GUI_PID=""

# The kit's own reader runs quiet: its output is read, and Wine's channel
# lines (tools/wine-prefix.sh) would be read with it.
_gui_wininfo() { WINEDEBUG=-all "$WINE" "$WININFO" "$@" 2>&1 | tr -d '\r'; return "${PIPESTATUS[0]}"; }

gui_start() {
  LC_ALL="${GUI_LOCALE:-$LC_ALL}" "$WINE" "$@" &
  GUI_PID=$!
}

gui_code_page() { LC_ALL="$1" _gui_wininfo acp; }

gui_wait_window() {
  local out limit="${2:-$GUI_WAIT}" start=$SECONDS
  out="$(_gui_wininfo wait "$1" $(( limit * 1000 )))" ||
    { echo "gui: window \"$1\" did not appear within $limit s (waited $(( SECONDS - start )) s)" >&2; return 1; }
  printf '%s\n' "$out"
}

gui_wait_gone() {
  local limit="${2:-$GUI_WAIT}" start=$SECONDS
  _gui_wininfo gone "$1" $(( limit * 1000 )) >/dev/null ||
    { echo "gui: window \"$1\" still shown after $limit s (waited $(( SECONDS - start )) s)" >&2; return 1; }
}

gui_wait_for() {
  local what="$1" expected="$2" start=$SECONDS out
  shift 2
  while :; do
    out="$("$@")"
    [ "$out" == "$expected" ] && break
    if (( SECONDS - start >= GUI_WAIT )); then
      echo "gui: waited $(( SECONDS - start )) s for $what: expected [$expected], still [$out]" >&2
      printf '%s\n' "$out"
      return 1
    fi
    sleep 0.2
  done
  printf '%s\n' "$out"
}

gui_show() { _gui_wininfo show "$1"; }
gui_list() { _gui_wininfo list; }
gui_texts() { _gui_wininfo show "$1" | awk -F'\t' '$1 == "control" { print $8 }'; }

gui_click() { xdotool mousemove --sync "$1" "$2" click 1; }

# A window is brought forward before it is clicked or typed into: what
# covers it would take the click, and one that an owned window has just left
# is enabled again only a moment later.
_gui_forward() {
  _gui_wininfo focus "$1" $(( GUI_WAIT * 1000 )) >/dev/null ||
    { echo "gui: no window \"$1\" to bring forward" >&2; return 1; }
}

gui_click_control() {
  local xy
  _gui_forward "$1" || return 1
  xy="$(_gui_wininfo control "$1" "$2")" || { echo "$xy" >&2; return 1; }
  # shellcheck disable=SC2086
  gui_click $xy
}

gui_click_close() {
  local xy
  _gui_forward "$1" || return 1
  xy="$(_gui_wininfo closebox "$1")" || { echo "$xy" >&2; return 1; }
  # shellcheck disable=SC2086
  gui_click $xy
}

gui_key() {
  local title="$1"; shift
  _gui_forward "$title" || return 1
  xdotool key --delay 50 "$@"
}

gui_syscommand() { _gui_wininfo syscommand "$1" "$2" >/dev/null; }

gui_screenshot() {
  mkdir -p "$GUI_ARTIFACTS"
  import -window root "$GUI_ARTIFACTS/$1.png" && echo "gui: screenshot $GUI_ARTIFACTS/$1.png" >&2
}

gui_screenshot_window() {
  local box left top right bottom
  box="$(gui_show "$1" | awk -F'\t' '$1 == "window" { print $5; exit }')"
  IFS=, read -r left top right bottom <<<"$box"
  [ -n "$bottom" ] || { echo "gui: no window \"$1\" to take" >&2; return 1; }
  mkdir -p "$GUI_ARTIFACTS"
  import -window root -crop "$(( right - left ))x$(( bottom - top ))+$left+$top" +repage "$GUI_ARTIFACTS/$2.png" &&
    echo "gui: screenshot $GUI_ARTIFACTS/$2.png" >&2
}

# Sets GUI_EXIT. Call it directly, not in $(...): only the shell that started
# the program can collect its exit status.
gui_wait_exit() {
  local pid="${1:-$GUI_PID}" limit="${2:-$GUI_WAIT}" start=$SECONDS
  GUI_EXIT="still running"
  while kill -0 "$pid" 2>/dev/null && (( SECONDS - start < limit )); do sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "gui: waited $limit s for process $pid to end; it is still running; killing it" >&2
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    return 1
  fi
  wait "$pid"
  GUI_EXIT=$?
}

gui_set_dpi() {
  "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1 ||
    { echo "gui: could not set LogPixels to $1" >&2; return 1; }
}

# What cannot be measured is a problem too.
gui_layout() {
  local out
  out="$(WINEDEBUG=-all "$WINE" "${WININFO_LAYOUT:-$WININFO}" layout "$1" 2>&1 | tr -d '\r')"
  printf '%s\n' "$out"
  grep -q $'^client\t' <<<"$out" || printf 'problem\tnot measured: %s\n' "$(tail -1 <<<"$out")"
}
gui_layout_problems() { gui_layout "$1" | awk -F'\t' '$1 == "problem" { print $2 }'; }
gui_window_dpi() { gui_layout "$1" | awk -F'\t' '$1 == "client" { print $6; exit }'; }

gui_check() {
  if [ "$2" == "$3" ]; then
    echo "ok   $1"
  else
    echo "FAIL $1: expected [$2], got [$3]"
    GUI_FAILURES=$(( GUI_FAILURES + 1 ))
  fi
}

gui_finish() {
  if [ "$GUI_FAILURES" -eq 0 ]; then echo "all checks passed"; exit 0; fi
  echo "$GUI_FAILURES check(s) failed"; exit 1
}
