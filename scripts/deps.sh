#!/usr/bin/env bash
# Installs the Debian packages that one command needs, if any is missing.
# Usage: deps.sh COMMAND, one of
#   run                         building and running the program (make build, run,
#                               bench-unpack)
#   test, all                   every list: the test suites' tools
#   windows                     the cross build
#   fuzz                        the libFuzzer targets (make fuzz-loader, fuzz-gdb)
#   fuzz-qemu, bench            the guest programs, with qemu-mipsel
# The lists are scripts/packages/NAME.txt, one name a line. As root it installs with
# apt-get, otherwise with sudo; without sudo it prints one line naming what to
# install, and fails.
set -euo pipefail
cd "$(dirname "$0")/.."

case "${1:-}" in
  run) lists="build gtk" ;;
  windows) lists="build mingw" ;;
  fuzz) lists="build fuzz" ;;
  fuzz-qemu) lists="build gtk gtest guest" ;;
  bench) lists="build gtk gtest guest bench" ;;
  test | all) lists=$(cd scripts/packages && ls ./*.txt | sed 's|^\./||; s|\.txt$||') ;;
  *)
    echo "usage: $0 run|test|windows|fuzz|fuzz-qemu|bench|all" >&2
    exit 2
    ;;
esac

packages=()
for list in $lists; do
  while read -r name _; do
    [[ -z "$name" || "$name" == \#* ]] || packages+=("$name")
  done <"scripts/packages/$list.txt"
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "Missing packages ($1): ${missing[*]}; install them as root:" \
      "apt-get install --no-install-recommends ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
