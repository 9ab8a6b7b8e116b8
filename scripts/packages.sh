# Sourced by scripts/test and scripts/demo: installs the Debian packages the build
# needs, running apt-get update once and only when something is missing.
# postgresql and libpq-dev: libvxic32.so and its tests' throw-away cluster.
VX_PACKAGES=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 libicu-dev
  python3 python3-dev pybind11-dev postgresql libpq-dev)
# The IDL check compiles the module's IDL with widl (wine64-tools). On a fresh
# machine that package brings the whole Wine library with it (about 70 packages,
# 130 MB to download), so it is installed only when VX_WITH_WIDL=1; without it
# the check reports itself skipped.
if [ "${VX_WITH_WIDL:-0}" = "1" ]; then
  VX_PACKAGES+=(wine64-tools)
fi

vx_install_packages() {
  local missing=()
  for p in "${VX_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
  fi
}
