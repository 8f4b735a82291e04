#!/usr/bin/env bash
# The kit's layout check on a window laid out wrong in each way it looks for
# (gui-probe.exe broken): every fault is reported, and nothing that is right;
# and on the About box template, which is right, at 96 and 192 DPI. Run
# through tools/wine-gui-run:
#   tools/wine-gui-run tests/gui/layout_probe_test.sh build/win64/gui-probe.exe
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../../tools/gui-kit.sh"

probe="$1"
broken="布局错误"

gui_start "$probe" broken
gui_wait_window "$broken" >/dev/null || { gui_check "broken window shown" shown "not shown"; gui_finish; }
problems="$(gui_layout_problems "$broken")"
printf '%s\n' "$problems"
# Each fault, by what its line says; and how many lines there are.
cases=(
  "partly off the screen|^window .* not on the work area"
  "two buttons overlapping|^Button \"重叠一\" .* overlaps Button \"重叠二\""
  "a text wider than its control|^Static \"这一行文字比它的控件宽得多\": text [0-9]+x[0-9]+ does not fit"
  "a button out of the client area|^Button \"在外\" .* not inside the client area"
)
for c in "${cases[@]}"; do
  IFS='|' read -r label pattern <<<"$c"
  gui_check "$label: found" 1 "$(grep -cE "$pattern" <<<"$problems")"
done
gui_check "nothing else found (the fitting text, the hidden button)" "${#cases[@]}" "$(grep -c . <<<"$problems")"
gui_click_close "$broken"
gui_wait_exit "$GUI_PID"
gui_check "broken window closed" 0 "$GUI_EXIT"

# The About box template, right at each resolution.
for dpi in 96 192; do
  gui_set_dpi "$dpi"
  gui_start "$probe"
  gui_wait_window "关于 Uninstall" >/dev/null || gui_check "About box shown at $dpi DPI" shown "not shown"
  gui_check "About box at $dpi DPI: its resolution" "$dpi" "$(gui_window_dpi "关于 Uninstall")"
  gui_check "About box at $dpi DPI: laid out" "" "$(gui_layout_problems "关于 Uninstall")"
  gui_key "关于 Uninstall" Escape
  gui_wait_exit "$GUI_PID"
done
gui_finish
