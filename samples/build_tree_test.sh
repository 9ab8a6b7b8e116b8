#!/bin/sh
# The demonstration program run where it was built, with an environment that
# names nothing: it must find libvxm.so through its run path and the
# conversion tables beside itself (the registry it reads has no WorkPath).
#   build_tree_test.sh PROGRAM VXQM
set -eu
program=$1
vxqm=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
clean() {
  env -i PATH=/usr/bin:/bin HOME="$scratch/home" VXQM_ROOT="$scratch/qm" VX_REGISTRY_DIR="$scratch/registry" "$@"
}
clean "$vxqm" create BUILD.TREE.QM --default >/dev/null
clean "$vxqm" define queue DEMO.QUEUE >/dev/null
if ! output=$(cd "$scratch" && clean "$program" DEMO.QUEUE 2>&1); then
  printf '%s\n' "$output"
  echo "FAIL: the program did not complete"
  exit 1
fi
printf '%s\n' "$output"
# The EBCDIC message went through the conversion tables both ways.
case $output in
  *'"fifth, from the host"'*'demonstration complete'*) ;;
  *) echo "FAIL: the converted message or the completion is missing"; exit 1 ;;
esac
