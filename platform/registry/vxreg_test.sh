#!/bin/sh
# The vxreg tool's commands, outputs and exit codes.
set -u
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export VX_REGISTRY_DIR="$dir"
failures=0
check() {  # check EXPECTED_RC EXPECTED_OUTPUT command...
  want_rc=$1; want_out=$2; shift 2
  out=$("$@" 2>"$dir/err"); rc=$?
  if [ "$rc" -ne "$want_rc" ] || [ "$out" != "$want_out" ]; then
    echo "FAIL: $* -> rc $rc, output '$out' (want rc $want_rc, '$want_out'); stderr: $(cat "$dir/err")"
    failures=$((failures + 1))
  fi
}
check 0 "" "$VXREG" set 'HKCR\VX.Test\CLSID' @ '{11111111-2222-3333-4444-555555555555}'
check 0 "" "$VXREG" set -t dword 'HKLM\Software\Vx' Level 42
check 0 "" "$VXREG" set -t qword 'HKCU\Q' Big 0x1122334455667788
check 0 "{11111111-2222-3333-4444-555555555555}" "$VXREG" get 'hklm\software\classes\vx.test\clsid'
check 0 "42" "$VXREG" get 'HKLM\Software\Vx' level
check 0 "1234605616436508552" "$VXREG" get 'HKCU\Q' Big
check 0 "HKLM\Software\Vx
    Level  REG_DWORD  0x0000002a (42)" "$VXREG" show 'HKLM\Software\Vx'
check 0 '[HKEY_CLASSES_ROOT\VX.Test]
[HKEY_CLASSES_ROOT\VX.Test\CLSID]
@="{11111111-2222-3333-4444-555555555555}"' "$VXREG" export 'HKCR\vx.test'
check 0 "" "$VXREG" export 'HKLM' "$dir/out.reg"
grep -q '"Level"=dword:0000002a' "$dir/out.reg" || { echo "FAIL: export file"; failures=$((failures + 1)); }
check 1 "" "$VXREG" get 'HKLM\Software\Vx' Missing
grep -q "does not exist" "$dir/err" || { echo "FAIL: missing-value message"; failures=$((failures + 1)); }
check 1 "" "$VXREG" show 'HKLM\Nowhere'
check 2 "" "$VXREG" get 'HKXX\Software'
check 2 "" "$VXREG" set -t dword 'HKLM\Software\Vx' Level -1
check 2 "" "$VXREG" set -t dword 'HKLM\Software\Vx' Level 4294967296
check 2 "" "$VXREG" set -t blob 'HKLM\Software\Vx' Level 1
check 2 "" "$VXREG" frobnicate
check 2 "" "$VXREG" delete 'HKLM'
check 0 "" "$VXREG" delete 'HKLM\Software\Vx' Level
check 1 "" "$VXREG" get 'HKLM\Software\Vx' Level
check 0 "" "$VXREG" delete 'HKCR\VX.Test'
check 1 "" "$VXREG" show 'HKCR\VX.Test'
printf 'garbage\n' > "$dir/machine.reg"
check 3 "" "$VXREG" get 'HKLM\Software\Vx'
grep -q "corrupt" "$dir/err" || { echo "FAIL: corrupt message"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] && echo "all vxreg checks passed"
exit "$failures"
