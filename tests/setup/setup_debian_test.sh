#!/usr/bin/env bash
# scripts/setup-debian.sh against stand-in commands: with PATH holding only
# stubs, it must run nothing when all is present, install exactly the missing
# packages (apt-get update first), use sudo only when not root, and fail
# clearly when it cannot install. Usage: setup_debian_test.sh SCRIPT WORKDIR
set -euo pipefail
script=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
failures=0

# Makes a stub folder: the commands named in present exist (apt-get and sudo
# log their arguments to $work/log), dpkg-query lists the packages in
# installed, and id -u prints uid.
make_stubs() {  # present installed uid
  local bin=$work/bin
  rm -rf "$bin" "$work/log"
  mkdir -p "$bin"
  touch "$work/log"
  ln -s "$(command -v env)" "$bin/env"
  for tool in $1; do
    case $tool in
      apt-get) printf '#!/bin/sh\necho "apt-get $*" >>%s\n' "$work/log" ;;
      sudo) printf '#!/bin/sh\necho "sudo $1" >>%s\nexec "$@"\n' "$work/log" ;;
      *) printf '#!/bin/sh\n' ;;
    esac >"$bin/$tool"
  done
  cat >"$bin/dpkg-query" <<STUB
#!/bin/sh
for p in $2; do [ "\$3" = "\$p" ] && { printf installed; exit 0; }; done
exit 1
STUB
  printf '#!/bin/sh\necho %s\n' "$3" >"$bin/id"
  chmod +x "$bin"/*
}

# Runs the script with the stubs; compares exit status and the log.
check() {  # name expected_status expected_log args...
  local name=$1 expected_status=$2 expected=$3 status=0
  shift 3
  PATH=$work/bin /bin/bash "$script" "$@" >"$work/out" 2>&1 || status=$?
  local log
  log=$(cat "$work/log")
  if [ "$status" != "$expected_status" ] || [ "$log" != "$expected" ]; then
    echo "FAILED $name: status $status (expected $expected_status)"
    echo "log:"; echo "$log"; echo "expected:"; echo "$expected"; echo "output:"; cat "$work/out"
    failures=$((failures + 1))
  fi
}

all_tools="g++ cmake ninja apt-get sudo"
test_libs="libgtest-dev libasan8 libubsan1 libtsan2 slurm-wlm munge zlib1g-dev chromium libboinc-app-dev"
install="apt-get install -y --no-install-recommends"

make_stubs "$all_tools" "$test_libs" 0
check everything_present 0 "" --tests

make_stubs "$all_tools" "" 0
check build_needs_no_libraries 0 ""

make_stubs "g++ apt-get sudo" "libgtest-dev libasan8 munge" 0
check missing_as_root 0 "apt-get update
$install cmake ninja-build libubsan1 libtsan2 slurm-wlm zlib1g-dev chromium libboinc-app-dev" --tests

make_stubs "cmake ninja apt-get sudo" "$test_libs" 1000
check missing_through_sudo 0 "sudo env
apt-get update
sudo env
$install g++ libbenchmark-dev" --tests --benchmark

make_stubs "cmake ninja apt-get" "" 1000
check no_root_no_sudo 1 ""

make_stubs "cmake ninja" "" 0
check no_apt_get 1 ""

make_stubs "$all_tools" "" 0
check bad_argument 2 "" --test

if [ "$failures" != 0 ]; then exit 1; fi
rm -rf "$work"
echo "setup-debian.sh: all cases passed"
