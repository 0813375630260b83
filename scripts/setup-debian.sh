#!/usr/bin/env bash
# Installs with apt-get what tolvane needs and this machine lacks.
#
#   bash scripts/setup-debian.sh               g++, CMake and Ninja (the build)
#   bash scripts/setup-debian.sh --tests       also GoogleTest, the sanitizer
#                                              runtimes, Slurm and MUNGE for
#                                              the one-node cluster of the
#                                              work-unit test, Chromium and
#                                              zlib for the chart's render test,
#                                              and the BOINC application API
#                                              for tolvane-boinc and its test
#                                              (tests/run_all.sh)
#   bash scripts/setup-debian.sh --benchmark   also Google Benchmark (bench/)
#
# A tool counts as present when its command is found, a library when dpkg
# lists its package as installed (without dpkg the libraries are not checked:
# CMake reports what it cannot find). When everything is present nothing is
# run at all; otherwise only the missing packages are installed, through sudo
# when not run as root. Exit status 0 when everything is present afterwards.
# Packages that bring daemons (slurm-wlm, munge) may start them as a service
# where the machine lets them; the tests start their own and leave those be.
set -euo pipefail

tests=0
benchmark=0
for arg in "$@"; do
  case $arg in
    --tests) tests=1 ;;
    --benchmark) benchmark=1 ;;
    *) echo "usage: $0 [--tests] [--benchmark]" >&2; exit 2 ;;
  esac
done

missing=()
need_command() {  # command, package
  command -v "$1" >/dev/null 2>&1 || missing+=("$2")
}
need_library() {  # package
  command -v dpkg-query >/dev/null 2>&1 || return 0
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ] || missing+=("$1")
}

need_command g++ g++
need_command cmake cmake
need_command ninja ninja-build
if [ "$tests" = 1 ]; then
  need_library libgtest-dev
  need_library libasan8
  need_library libubsan1
  need_library libtsan2
  need_library slurm-wlm
  need_library munge
  need_library zlib1g-dev
  need_library chromium
  need_library libboinc-app-dev
fi
if [ "$benchmark" = 1 ]; then need_library libbenchmark-dev; fi

if [ "${#missing[@]}" = 0 ]; then exit 0; fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "setup-debian.sh: missing ${missing[*]}, and there is no apt-get to install them." >&2
  exit 1
fi
as_root=()
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "setup-debian.sh: missing ${missing[*]}; installing them needs root or sudo." >&2
    exit 1
  fi
  as_root=(sudo)
fi
echo "setup-debian.sh: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
