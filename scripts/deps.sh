# Installs the Debian 12 packages the build, the tests and the demo need.
# Sourced by the other scripts; installs only what is missing.
duovault_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libfontconfig-dev fonts-dejavu-core
    libgtest-dev libgmock-dev
    util-linux libblkid-dev e2fsprogs
    strace valgrind
    xvfb xdotool imagemagick trayer libxcb1-dev libxcb-xtest0-dev
)

install_deps() {
    local missing=()
    for p in "${duovault_packages[@]}" "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Configures and builds the tree into $1; further arguments go to cmake.
build_tree() {
    local src build=$1
    shift
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
    cmake --build "$build" -j"$(nproc)"
}

# The installer (installer/, its own CMake project): mingw-w64 cross compilers for its 32-bit
# deliverable and its x86_64 test flavour, wine64 and Xvfb to run its tests, Wine's fonts and
# Arial's metric twin, and the locale data for a German test locale.
installer_packages=(
    g++-mingw-w64-i686-win32 g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
    wine64 fonts-wine fonts-liberation xvfb locales
)

# Builds both installer flavours and their tests into $1.
build_installer() {
    local src build=$1
    src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    cmake -S "$src/installer" -B "$build" -G Ninja
    cmake --build "$build" -j"$(nproc)"
}
