#!/usr/bin/env bash
# The product's include graph through tools/check-layers, and the check
# itself: the tree as it is passes; each include below, added to a copy of
# the product's folders, must make it fail and be named.
#   tests/check_layers_test.sh SOURCE_ROOT WORK_DIR
set -uo pipefail
src="$1"; work="$2"
check="$src/tools/check-layers"
folders="base os engine framework resources shell"
status=0

if ! "$check" "$src"; then echo "FAIL the tree as it is"; status=1; fi

# file | include added: each points up or sideways.
cases=(
  "base/cstring.h|os/os.h"
  "os/os_calls.cpp|framework/afxtext.h"
  "os/os.h|engine/uninstall.h"
  "engine/run_log.cpp|framework/afxtext.h"
  "framework/afxtext.cpp|engine/uninstall.h"
  "framework/afxtext.h|shell/unattended.h"
  "engine/uninstall.h|tests/support/testfs.h"
)
for c in "${cases[@]}"; do
  file="${c%%|*}"; included="${c#*|}"
  rm -rf "$work" && mkdir -p "$work"
  for f in $folders; do cp -r "$src/$f" "$work/$f"; done
  printf '#include "%s"\n' "$included" >>"$work/$file"
  out=$("$check" "$work")
  if [ $? -eq 0 ]; then
    echo "FAIL $file including \"$included\" passed:"; echo "$out"; status=1
  elif ! grep -q "^FAIL $file:[0-9]*: .*\"$included\"" <<<"$out"; then
    echo "FAIL $file including \"$included\" failed without naming it:"; echo "$out"; status=1
  else
    echo "ok   $file including \"$included\" is refused"
  fi
done
rm -rf "$work"
exit $status
