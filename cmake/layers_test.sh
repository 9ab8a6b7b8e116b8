#!/bin/sh
# Configures copies of the top-level build description with stub layers:
# with every layer the configure succeeds, and with any one layer missing it
# fails and names that layer.
#   layers_test.sh CMAKE SOURCE_DIR LAYER...
set -eu
cmake=$1
source=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# A tree holding the real top-level files and an empty CMakeLists.txt for
# every layer but the one named (none: all of them).
make_tree() {
  tree=$scratch/tree-$(echo "${1:-all}" | tr / _)
  mkdir -p "$tree"
  cp "$source/CMakeLists.txt" "$tree/"
  cp -R "$source/cmake" "$tree/"
  for layer in $layers; do
    [ "$layer" = "${1:-}" ] && continue
    mkdir -p "$tree/$layer"
    : >"$tree/$layer/CMakeLists.txt"
  done
}
configure() {
  "$cmake" -S "$tree" -B "$tree/build" -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >"$tree/log" 2>&1
}

layers="$*"
make_tree ""
if ! configure; then
  cat "$tree/log"
  echo "FAIL: the configure with every layer failed"
  exit 1
fi
for missing in $layers; do
  make_tree "$missing"
  if configure; then
    echo "FAIL: the configure without $missing succeeded"
    exit 1
  fi
  if ! grep -q "The layer $missing is missing" "$tree/log"; then
    cat "$tree/log"
    echo "FAIL: the configure without $missing did not name it"
    exit 1
  fi
  echo "without $missing: the configure stops and names it"
done
