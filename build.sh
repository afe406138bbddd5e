#!/usr/bin/env bash
# One-step set-up on Debian: installs what is missing, builds, then
#   ./build.sh run    starts the program (builds only the window and duroridu-cli)
#   ./build.sh test   runs every test
#   ./build.sh python builds the Python module and installs it with pip for
#                     Debian's python3 (pip uninstall duroridu removes it)
#   ./build.sh deb    makes the Debian packages build/deb/duroridu_*.deb and
#                     build/deb/python3-duroridu_*.deb
#   ./build.sh deps   only installs the Debian packages of every command
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev libpng-dev libtiff-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  nlohmann-json3-dev qt6-svg-dev pybind11-dev python3-dev python3-pytest python3-numpy python3-pandas locales
  python3-mypy python3-dask python3-distributed
  fonts-dejavu-core fonts-liberation xvfb xauth xdotool openbox imagemagick
  desktop-file-utils appstream groff-base man-db
)
# Only for the fuzzers and the format check, and only for the Debian packages.
fuzz_packages=(clang libclang-rt-dev clang-format)
deb_packages=(dpkg-dev fakeroot file lintian)
# Only for installing the Python module with pip (and making a wheel).
python_packages=(python3-pip python3-setuptools python3-wheel python3-venv python3-build)

install_missing() {
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "Missing Debian packages: ${missing[*]}" >&2
      echo "sudo is not installed; install them as root, then run $0 again:" >&2
      echo "  su -c 'apt-get update && apt-get install ${missing[*]}'" >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

case "${1:-}" in
  run)
    install_missing
    cmake --preset default >/dev/null
    cmake --build --preset default --target duroridu duroridu-cli
    exec ./build/default/app/Duroridu
    ;;
  test)
    install_missing
    build ci
    ctest --preset ci
    ;;
  python)
    install_missing "${python_packages[@]}"
    # The module is built by pip through python/setup.py, in the ci tree when
    # ./build.sh test has made one (only the module is brought up to date),
    # else in a tree of its own under build/pip. The wheel is made as the
    # calling user; only its installation needs root.
    if [ -z "${DURORIDU_BUILD_DIR:-}" ] && [ -f build/ci/CMakeCache.txt ]; then
      export DURORIDU_BUILD_DIR=$PWD/build/ci
    fi
    rm -rf build/wheel
    /usr/bin/python3 -m pip wheel --quiet --no-build-isolation --no-deps --wheel-dir build/wheel ./python
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    # What `cmake --install --component python` put there before pip did.
    "${sudo[@]}" rm -f /usr/local/lib/python3*/dist-packages/duroridu.cpython-*.so
    # Into /usr/local, apart from Debian's own packages: pip needs to be told
    # that this is meant (Debian marks its python3 as managed by apt).
    "${sudo[@]}" /usr/bin/python3 -m pip install --break-system-packages --no-deps --no-index \
      --force-reinstall build/wheel/duroridu-*.whl
    ;;
  asan)
    install_missing
    build asan
    ctest --preset asan
    ;;
  fuzz)
    install_missing "${fuzz_packages[@]}"
    build fuzz
    ./fuzz/run.sh build/fuzz "${2:-60}"
    ;;
  deb)
    install_missing "${deb_packages[@]}"
    # In the ci tree of ./build.sh test (configured here when missing), so
    # that nothing is built twice; cpack installs without building
    # everything first: only the programs, the module and the files they
    # install are built.
    cmake --preset ci -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
    cmake --build --preset ci --target duroridu duroridu-cli duroridu_python packaging_files
    rm -f build/deb/*.deb
    (cd build/ci && cpack -G DEB -B "$PWD/../deb")
    ;;
  deps)
    install_missing "${fuzz_packages[@]}" "${deb_packages[@]}" "${python_packages[@]}"
    ;;
  *)
    echo "usage: $0 run|test|python|asan|fuzz [seconds]|deb|deps" >&2
    exit 2
    ;;
esac
