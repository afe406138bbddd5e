#!/usr/bin/env bash
# One-step set-up on Debian: installs what is missing, builds, then
#   ./build.sh run    starts the program
#   ./build.sh test   runs every test
#   ./build.sh python builds the Python module and installs it for python3
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libjpeg62-turbo-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  nlohmann-json3-dev qt6-svg-dev pybind11-dev python3-dev python3-pytest python3-numpy locales
  fonts-dejavu-core fonts-liberation xvfb xauth xdotool
)

install_missing() {
  local missing=()
  for p in "${packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
}

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}

case "${1:-}" in
  run)
    install_missing
    build default
    exec ./build/default/app/Duroridu
    ;;
  test)
    install_missing
    build default
    ctest --preset default
    ;;
  python)
    install_missing
    cmake --preset default >/dev/null
    cmake --build --preset default --target duroridu_python
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" cmake --install build/default --component python --strip
    ;;
  asan)
    install_missing
    build asan
    ctest --preset asan
    ;;
  fuzz)
    install_missing clang libclang-rt-14-dev
    build fuzz
    ./fuzz/run.sh build/fuzz "${2:-60}"
    ;;
  *)
    echo "usage: $0 run|test|python|asan|fuzz [seconds]" >&2
    exit 2
    ;;
esac
