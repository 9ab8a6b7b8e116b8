# Sourced by scripts/test and scripts/demo: installs the Debian packages the build
# needs, running apt-get update once and only when something is missing.
# postgresql and libpq-dev: libvxic32.so and its tests' throw-away cluster.
VX_PACKAGES=(build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev sqlite3 libicu-dev
  python3 python3-dev pybind11-dev postgresql libpq-dev)
# The home platform's build and its tests (scripts/test-home-platform): the
# mingw-w64 cross compilers, Wine to run what they build (wine brings the
# wine, wineboot, winepath and regsvr32 commands, wine64 the 64-bit loader)
# and wine64-tools for widl, which compiles the module's IDL into its type
# library; the IDL check of the native suites uses the same widl. On a fresh
# machine these are about 80 packages, 150 MB to download.
VX_PACKAGES+=(g++-mingw-w64-x86-64 wine wine64 wine64-tools)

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
