#!/usr/bin/env bash
# Signing as `make sign` does it (tools/sign), with a throwaway certificate
# made here with openssl, and what the signed copies must still be.
#
#   tests/sign_test.sh WORK PROGRAM64 [PROGRAM32]
#
# PROGRAM64 is signed from a PKCS#12 file with a password, PROGRAM32 (when
# built) from a PEM certificate and key. Each signed copy must verify with
# osslsigncode against that certificate, and fail against another one or
# with a byte of its code changed; without its signature it must be the
# build's file again, byte for byte; its PE header must still pass
# tools/check-pe. The build's files must be left as they were.
#
# Leaves, for the tests that follow (tests/CMakeLists.txt): WORK/win64, a
# folder that the end-to-end test can run (the signed Uninstall.exe beside
# sample-install.exe and nxedit.exe), and WORK/win32/Uninstall.exe, for the
# resource test.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: sign_test.sh WORK PROGRAM64 [PROGRAM32]" >&2; exit 2; }
work="$1" program64="$2" program32="${3:-}"
here="$(cd "$(dirname "$0")" && pwd)"
tools="$here/../tools"

status=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then echo "ok   $1"; else echo "FAIL $1: expected \"$2\", got \"$3\""; status=1; fi
}

rm -rf "$work"
mkdir -p "$work/keys" "$work/win64" "$work/win32"
keys="$work/keys"

# The throwaway certificates: a code-signing one, and another to fail with.
for name in signer other; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Nolvex test $name" \
    -addext "basicConstraints=critical,CA:FALSE" -addext "keyUsage=critical,digitalSignature" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$keys/$name.key" -out "$keys/$name.pem" >/dev/null 2>&1 ||
    { echo "FAIL openssl could not make a certificate"; exit 1; }
done
openssl pkcs12 -export -inkey "$keys/signer.key" -in "$keys/signer.pem" -out "$keys/signer.p12" \
  -passout pass:throwaway-password || { echo "FAIL openssl could not make a PKCS#12 file"; exit 1; }

# Errors first: no credentials, a wrong password. Nothing may be written.
out=$(env -u SIGN_PKCS12 -u SIGN_CERT -u SIGN_KEY "$tools/sign" "$program64" "$work/none.exe" 2>&1)
check "no certificate given: refused" "2 no" "$? $([ -e "$work/none.exe" ] && echo yes || echo no)"
SIGN_PKCS12="$keys/signer.p12" SIGN_PASSWORD=wrong "$tools/sign" "$program64" "$work/none.exe" >/dev/null 2>&1
check "wrong password: fails" "1 no" "$? $(compgen -G "$work/none.exe*" >/dev/null && echo yes || echo no)"

# (signed copy, build's file, how it is signed)
jobs=("$work/win64/Uninstall.exe|$program64|pkcs12")
if [ -n "$program32" ] && [ -f "$program32" ]; then
  jobs+=("$work/win32/Uninstall.exe|$program32|pem")
else
  echo "note: ${program32:-the 32-bit program} is not built; only the 64-bit one is signed"
fi

for job in "${jobs[@]}"; do
  IFS='|' read -r signed program how <<<"$job"
  label="$(basename "$(dirname "$signed")")"
  before=$(sha256sum <"$program")
  if [ "$how" = pkcs12 ]; then
    SIGN_PKCS12="$keys/signer.p12" SIGN_PASSWORD=throwaway-password "$tools/sign" "$program" "$signed"
  else
    env -u SIGN_PKCS12 SIGN_CERT="$keys/signer.pem" SIGN_KEY="$keys/signer.key" "$tools/sign" "$program" "$signed"
  fi
  check "$label: signed ($how)" "0" "$?"
  [ -f "$signed" ] || { status=1; continue; }
  check "$label: the build's own file left as it was" "$before" "$(sha256sum <"$program")"

  echo "--- osslsigncode verify -CAfile signer.pem -in $label/Uninstall.exe"
  verify="$(osslsigncode verify -CAfile "$keys/signer.pem" -in "$signed" 2>&1)"
  rc=$?
  echo "$verify"
  echo "---"
  check "$label: verifies against the signing certificate" "0 ok" \
    "$rc $(grep -q '^Signature verification: ok' <<<"$verify" && echo ok || echo no)"
  osslsigncode verify -CAfile "$keys/other.pem" -in "$signed" >/dev/null 2>&1
  check "$label: does not verify against another certificate" "1" "$?"
  cp "$signed" "$work/tampered.exe"
  printf '\xCC' | dd of="$work/tampered.exe" bs=1 seek=$((0x600)) conv=notrunc status=none  # inside .text
  osslsigncode verify -CAfile "$keys/signer.pem" -in "$work/tampered.exe" >/dev/null 2>&1
  check "$label: does not verify with a byte of its code changed" "1" "$?"

  osslsigncode remove-signature -in "$signed" -out "$work/unsigned.exe" >/dev/null 2>&1
  check "$label: without its signature, the build's file byte for byte" "same" \
    "$(cmp -s "$work/unsigned.exe" "$program" && echo same || echo different)"
  "$tools/check-pe" "$signed" >"$work/check-pe.log"
  check "$label: PE header still passes tools/check-pe" "0" "$?"
  rm -f "$work/tampered.exe" "$work/unsigned.exe"
  echo "$label: $(stat -c %s "$program") bytes as built, $(stat -c %s "$signed") signed"
done

# The end-to-end test's folder: what sample-install.exe copies from its own.
for f in sample-install.exe nxedit.exe; do cp "$(dirname "$program64")/$f" "$work/win64/" || status=1; done

exit $status
