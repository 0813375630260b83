#!/usr/bin/env bash
# The installed package, as a project outside this one sees it.
#
#   install_test.sh static <cmake> <generator> <c++ compiler> <source dir> <libdir> <build dir>
#   install_test.sh shared <cmake> <generator> <c++ compiler> <source dir> <libdir>
#
# static: installs the build into a temporary prefix and checks the files
# there; the installed headers are include/tolvane/ alone and each compiles
# on its own; the examples, copied out of the source tree, build against the
# package through find_package(tolvane CONFIG) and run; a small program
# builds with the flags of pkg-config (skipped when pkg-config is missing)
# and runs.
# shared: configures the project with BUILD_SHARED_LIBS=ON, builds and
# installs it, and builds and runs the examples against the shared library.
set -euo pipefail

mode=$1 cmake=$2 generator=$3 cxx=$4 source=$5 libdir=$6
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

expect_file() {
  [[ -f $1 ]] || fail "$1 is not installed"
}

# Builds the examples, copied out of the source tree so that nothing but
# the package is in reach, against the installation at prefix; runs the
# two sieves in a directory of their own and checks what they leave.
build_and_run_examples() {
  local prefix=$1 name=$2
  cp -r "$source/examples" "$work/$name-src"
  "$cmake" -S "$work/$name-src" -B "$work/$name-build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF \
    >"$work/$name-configure.log" 2>&1 || { cat "$work/$name-configure.log"; fail "the examples do not configure"; }
  grep -q "^tolvane_DIR:PATH=$prefix/$libdir/cmake/tolvane$" "$work/$name-build/CMakeCache.txt" ||
    fail "the examples found another tolvane: $(grep '^tolvane_DIR' "$work/$name-build/CMakeCache.txt")"
  "$cmake" --build "$work/$name-build" >"$work/$name-build.log" 2>&1 ||
    { cat "$work/$name-build.log"; fail "the examples do not build"; }
  mkdir "$work/$name-run"
  local printed
  printed=$(cd "$work/$name-run" && "$work/$name-build/two_sieves") || fail "two_sieves failed: $printed"
  [[ $printed =~ ^tolvane\ $version:\ ([0-9]+)\ and\ ([0-9]+)\ terms\ remain\.$ ]] ||
    fail "two_sieves printed: $printed"
  [[ $(ls "$work/$name-run") == $'two-sieves-1.out\ntwo-sieves-2.out' ]] ||
    fail "two_sieves left: $(ls "$work/$name-run")"
  cmp -s "$work/$name-run/two-sieves-1.out" "$work/$name-run/two-sieves-2.out" || fail "the two sieves differ"
  head -1 "$work/$name-run/two-sieves-1.out" | grep -qx "pmin=10000000" || fail "two_sieves wrote a wrong file"
  echo "examples against the $name package: $printed"
}

version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[[ -n $version ]] || fail "no version in $source/CMakeLists.txt"

case $mode in
static)
  build=$7
  prefix=$work/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
  for file in bin/tolvane "$libdir/libtolvane.a" include/tolvane/tolvane.hpp include/tolvane/error.hpp \
    "$libdir/cmake/tolvane/tolvaneConfig.cmake" "$libdir/cmake/tolvane/tolvaneConfigVersion.cmake" \
    "$libdir/pkgconfig/tolvane.pc"; do
    expect_file "$prefix/$file"
  done
  [[ -x $prefix/bin/tolvane ]] || fail "bin/tolvane is not executable"
  help=$("$prefix/bin/tolvane" --help) || fail "bin/tolvane --help failed"
  [[ ${help%%$'\n'*} == "tolvane $version -- "* ]] || fail "bin/tolvane --help printed: ${help%%$'\n'*}"

  # The headers: include/ holds tolvane/ alone; each header compiles on its
  # own and includes only installed headers.
  [[ $(ls "$prefix/include") == tolvane ]] || fail "include/ holds: $(ls "$prefix/include")"
  for header in "$prefix"/include/tolvane/*; do
    name=tolvane/$(basename "$header")
    while read -r included; do
      [[ -f $prefix/include/$included ]] || fail "$name includes \"$included\", which is not installed"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
    echo "#include \"$name\"" | "$cxx" -std=c++20 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
      fail "$name does not compile on its own"
  done

  build_and_run_examples "$prefix" static

  if ! command -v pkg-config >/dev/null; then
    echo "pkg-config not found: the build with its flags is skipped"
    exit 0
  fi
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
  [[ $(pkg-config --modversion tolvane) == "$version" ]] || fail "pkg-config --modversion: $(pkg-config --modversion tolvane)"
  cat >"$work/count.cpp" <<'EOF'
#include <cstdio>

#include "tolvane/tolvane.hpp"

int main() {
  tolvane::sieve sieve;
  sieve.add_sequence("3*2^n+1");
  sieve.set_n_range(1, 1000);
  sieve.run(3, 100000);
  std::printf("%.*s %llu\n", static_cast<int>(tolvane::version().size()), tolvane::version().data(),
              static_cast<unsigned long long>(sieve.terms_remaining()));
}
EOF
  # shellcheck disable=SC2046 # the flags are words
  "$cxx" "$work/count.cpp" -o "$work/count" $(pkg-config --cflags --libs tolvane) ||
    fail "a program does not build with: $(pkg-config --cflags --libs tolvane)"
  printed=$("$work/count")
  mkdir "$work/cli"
  expected=$(cd "$work/cli" && "$prefix/bin/tolvane" -q -n 1 -N 1000 -P 100000 '3*2^n+1' && grep -c '^[0-9]*$' tolvane.out)
  [[ $printed == "$version $expected" ]] || fail "the pkg-config program printed '$printed', not '$version $expected'"
  echo "a program built with pkg-config: $printed"
  ;;
shared)
  "$cmake" -S "$source" -B "$work/build" -G "$generator" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DBUILD_SHARED_LIBS=ON -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "the shared build does not configure"; }
  "$cmake" --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the shared build fails"; }
  prefix=$work/prefix
  "$cmake" --install "$work/build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
  major=${version%%.*}
  for file in libtolvane.so "libtolvane.so.$major" "libtolvane.so.$version"; do
    [[ -e $prefix/$libdir/$file ]] || fail "$libdir/$file is not installed"
  done
  [[ ! -e $prefix/$libdir/libtolvane.a ]] || fail "a static library is installed by the shared build"
  build_and_run_examples "$prefix" shared
  if command -v readelf >/dev/null; then
    readelf -d "$work/shared-build/two_sieves" | grep -q "NEEDED.*\[libtolvane\.so\.$major\]" ||
      fail "two_sieves is not linked with libtolvane.so.$major"
  fi
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
