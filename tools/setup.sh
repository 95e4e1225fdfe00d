#!/usr/bin/env bash
# Installs the Debian packages a preset needs when they are missing (as root,
# or through sudo, with apt-get), then configures and builds the preset.
#   tools/setup.sh [preset [target...]]      (default: dev, every target)
# Presets: dev (tests and benchmarks), asan, release (the programs only),
# bench, fuzz (clang), package (what tools/package.sh needs; it builds nothing).
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-dev}
shift || true

base=(cmake ninja-build g++ pkg-config libncurses-dev)
# The tests of faxbridge hand files to a real HylaFAX server, each test's
# own in private namespaces (tests/faxline.sh, made with unshare and ip;
# nothing is started here), with iaxmodem as a modem on the line's loopback
# so that the server converts the jobs and counts their pages, and look at
# the pages with Ghostscript; nftables cuts the link to a server on another
# host (a network namespace of its own) while a file is being submitted.
bridge_tests=(hylafax-server hylafax-client iaxmodem ghostscript iproute2 nftables)
case "$preset" in
  dev) extra=(libgtest-dev libbenchmark-dev tmux "${bridge_tests[@]}") ;;
  asan) extra=(libgtest-dev tmux "${bridge_tests[@]}") ;;
  release) extra=() ;;
  bench) extra=(libbenchmark-dev) ;;
  fuzz) extra=(clang) ;;
  package) extra=(build-essential dpkg-dev debhelper devscripts lintian groff-base debootstrap) ;;
  *) echo "setup.sh: unknown preset $preset" >&2; exit 2 ;;
esac

missing_of() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
  done
}

install_missing() {
  local missing
  mapfile -t missing < <(missing_of "$@")
  ((${#missing[@]})) || return 0
  echo "Installing: ${missing[*]}"
  # Modem files of an earlier HylaFAX that was removed but not purged make
  # the package's set-up fail.
  if [[ " ${missing[*]} " == *" hylafax-server "* ]] && compgen -G "/etc/hylafax/config.*" >/dev/null; then
    echo "setup.sh: /etc/hylafax/config.* left by an earlier HylaFAX; if the install fails, purge it first" >&2
  fi
  local sudo=
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

install_missing "${base[@]}" "${extra[@]}"
if [ "$preset" = fuzz ]; then
  # libFuzzer and the sanitizers' runtime come with the package of the
  # installed clang's own version.
  major=$(clang --version | sed -n 's/.*clang version \([0-9]*\).*/\1/p' | head -n 1)
  install_missing "libclang-rt-${major}-dev"
fi

# The package is built by dpkg-buildpackage (tools/package.sh).
[ "$preset" = package ] && exit 0
build_preset=$preset
cmake --preset "$build_preset" >/dev/null
if (($#)); then
  cmake --build --preset "$build_preset" --target "$@"
else
  cmake --build --preset "$build_preset"
fi
