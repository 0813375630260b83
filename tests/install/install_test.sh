#!/usr/bin/env bash
# The installed package, as a project outside this one sees it.
#
#   install_test.sh static <cmake> <generator> <c++ compiler> <c compiler> <source dir> <libdir> <build dir>
#   install_test.sh shared <cmake> <generator> <c++ compiler> <c compiler> <source dir> <libdir>
#   install_test.sh subproject <cmake> <generator> <c++ compiler> <c compiler> <source dir> <libdir>
#
# static: installs the build into a temporary prefix and checks the files
# there; the installed headers are include/tolvane/ and the C header
# include/tolvane.h alone, each of include/tolvane/ compiles on its own as
# C++17 and C++20 and tolvane.h as C99, C11 and C++17, the version macros
# those of the project; a C program compiled against the installed header
# and linked with the static library sieves as the installed program does;
# the examples, copied out of the source tree, build against the package
# through find_package(tolvane CONFIG) and run; a small program builds with
# the flags of pkg-config (skipped when pkg-config is missing) as C++17 and
# runs.
# shared: configures the project with BUILD_SHARED_LIBS=ON, builds and
# installs it, runs the installed program from the prefix and from a copy of
# the prefix elsewhere, checks that the soname carries the minor version
# before 1.0, and builds and runs the examples and the C program against the
# shared library.
# subproject: a project of its own takes the source tree in with
# add_subdirectory, builds the example against the target tolvane::tolvane
# and runs it; the project's tests stay out of its build.
set -euo pipefail

mode=$1 cmake=$2 generator=$3 cxx=$4 cc=$5 source=$6 libdir=$7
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

# A C program over the installed C header: the terms a small sieve leaves,
# which the installed program's sieve file must hold as well.
write_c_program() {
  cat >"$work/count.c" <<'EOF'
#include <stdio.h>

#include "tolvane.h"

int main(void) {
  tolvane_sieve* sieve = tolvane_sieve_new();
  uint64_t remaining = 0;
  if (sieve == NULL || tolvane_sieve_add_sequence(sieve, "3*2^n+1") != TOLVANE_OK ||
      tolvane_sieve_set_n_range(sieve, 1, 1000) != TOLVANE_OK ||
      tolvane_sieve_run(sieve, 3, 100000, 1, NULL) != TOLVANE_OK ||
      tolvane_sieve_terms_remaining(sieve, &remaining) != TOLVANE_OK) {
    fprintf(stderr, "%s\n", tolvane_last_error());
    return 1;
  }
  printf("%s %llu\n", tolvane_version(), (unsigned long long)remaining);
  tolvane_sieve_free(sieve);
  return 0;
}
EOF
}

# Runs the C program built at $1 and compares its count with the program's.
check_c_program() {
  local built=$1 name=$2 printed expected
  printed=$(env -u LD_LIBRARY_PATH "$built") || fail "the C program against the $name library failed: $printed"
  mkdir -p "$work/c-cli"
  expected=$(cd "$work/c-cli" && "$prefix/bin/tolvane" -q -n 1 -N 1000 -P 100000 '3*2^n+1' && grep -c '^[0-9]*$' tolvane.out)
  [[ $printed == "$version $expected" ]] || fail "the C program against the $name library printed '$printed', not '$version $expected'"
  echo "a C program against the $name library: $printed"
}

version=$(sed -n 's/^project(tolvane VERSION \([0-9.]*\) .*/\1/p' "$source/CMakeLists.txt")
[[ -n $version ]] || fail "no version in $source/CMakeLists.txt"

case $mode in
static)
  build=$8
  prefix=$work/prefix
  "$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
  for file in bin/tolvane bin/tolvane-validate "$libdir/libtolvane.a" include/tolvane/tolvane.hpp \
    include/tolvane/error.hpp include/tolvane.h \
    "$libdir/cmake/tolvane/tolvaneConfig.cmake" "$libdir/cmake/tolvane/tolvaneConfigVersion.cmake" \
    "$libdir/pkgconfig/tolvane.pc"; do
    expect_file "$prefix/$file"
  done
  [[ -x $prefix/bin/tolvane ]] || fail "bin/tolvane is not executable"
  help=$("$prefix/bin/tolvane" --help) || fail "bin/tolvane --help failed"
  [[ ${help%%$'\n'*} == "tolvane $version -- "* ]] || fail "bin/tolvane --help printed: ${help%%$'\n'*}"

  # The headers: include/ holds tolvane/ and tolvane.h alone; each header
  # compiles on its own and includes only installed headers.
  [[ $(ls "$prefix/include") == $'tolvane\ntolvane.h' ]] || fail "include/ holds: $(ls "$prefix/include")"
  ! grep -q '^#[[:space:]]*include[[:space:]]*"' "$prefix/include/tolvane.h" || fail "tolvane.h includes a header of its own"
  for standard in c99 c11; do
    echo '#include "tolvane.h"' | "$cc" -std=$standard -Wall -Wextra -Werror -pedantic -fsyntax-only -I"$prefix/include" -x c - ||
      fail "tolvane.h does not compile on its own as $standard"
  done
  echo '#include "tolvane.h"' | "$cxx" -std=c++17 -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
    fail "tolvane.h does not compile on its own as C++17"
  for header in "$prefix"/include/tolvane/*; do
    name=tolvane/$(basename "$header")
    while read -r included; do
      [[ -f $prefix/include/$included ]] || fail "$name includes \"$included\", which is not installed"
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
    for standard in c++17 c++20; do
      echo "#include \"$name\"" | "$cxx" -std=$standard -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" -x c++ - ||
        fail "$name does not compile on its own as $standard"
    done
  done
  IFS=. read -r major minor patch <<<"$version"
  cat >"$work/macros.cpp" <<EOF
#include "tolvane/tolvane.hpp"
static_assert(TOLVANE_VERSION_MAJOR == $major && TOLVANE_VERSION_MINOR == $minor && TOLVANE_VERSION_PATCH == $patch);
static_assert(sizeof TOLVANE_VERSION_STRING == sizeof "$version");
EOF
  "$cxx" -std=c++17 -fsyntax-only -I"$prefix/include" "$work/macros.cpp" || fail "the version macros are not $version"

  build_and_run_examples "$prefix" static

  # Compiled as C; linked by the C++ driver, which the static library's
  # C++ runtime needs.
  write_c_program
  "$cc" -std=c99 -Wall -Wextra -Werror -c "$work/count.c" -o "$work/count_c.o" -I"$prefix/include" ||
    fail "the C program does not compile against the installed tolvane.h"
  "$cxx" "$work/count_c.o" -o "$work/count_c" "$prefix/$libdir/libtolvane.a" -lpthread -lm ||
    fail "the C program does not link with the installed libtolvane.a"
  check_c_program "$work/count_c" static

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
  "$cxx" -std=c++17 "$work/count.cpp" -o "$work/count" $(pkg-config --cflags --libs tolvane) ||
    fail "a program does not build as C++17 with: $(pkg-config --cflags --libs tolvane)"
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
  # Before 1.0 a minor release may change the ABI: the soname carries it.
  major=${version%%.*}
  soversion=$major
  [[ $major != 0 ]] || soversion=$(cut -d. -f1-2 <<<"$version")
  for file in libtolvane.so "libtolvane.so.$soversion" "libtolvane.so.$version"; do
    [[ -e $prefix/$libdir/$file ]] || fail "$libdir/$file is not installed"
  done
  [[ ! -e $prefix/$libdir/libtolvane.a ]] || fail "a static library is installed by the shared build"
  # The installed program runs where it was installed and from a copy of
  # the prefix elsewhere, with the build tree gone from reach.
  mv "$work/build" "$work/build-moved"
  cp -a "$prefix" "$work/prefix-copy"
  for installed in "$prefix" "$work/prefix-copy"; do
    mkdir -p "$work/run-$(basename "$installed")"
    printed=$(cd "$work/run-$(basename "$installed")" && env -u LD_LIBRARY_PATH "$installed/bin/tolvane" -q -n 1 -N 100 -P 1000 '3*2^n+1' 2>&1) ||
      fail "$installed/bin/tolvane does not run: $printed"
    [[ -s $work/run-$(basename "$installed")/tolvane.out ]] || fail "$installed/bin/tolvane wrote no sieve file"
  done
  mv "$work/build-moved" "$work/build"
  build_and_run_examples "$prefix" shared
  # Compiled and linked as C: the shared library brings its C++ runtime.
  write_c_program
  "$cc" -std=c99 -Wall -Wextra -Werror "$work/count.c" -o "$work/count_c" -I"$prefix/include" \
    -L"$prefix/$libdir" -ltolvane -Wl,-rpath,"$prefix/$libdir" ||
    fail "the C program does not build against the installed shared library"
  check_c_program "$work/count_c" shared
  if command -v readelf >/dev/null; then
    readelf -d "$work/shared-build/two_sieves" | grep -q "NEEDED.*\[libtolvane\.so\.$soversion\]" ||
      fail "two_sieves is not linked with libtolvane.so.$soversion"
    readelf -d "$prefix/bin/tolvane" | grep -q "NEEDED.*\[libtolvane\.so\.$soversion\]" ||
      fail "bin/tolvane is not linked with libtolvane.so.$soversion"
  fi
  ;;
subproject)
  # A project that takes tolvane in as a part of its own source tree.
  mkdir -p "$work/outer/example"
  cp "$source/examples/two_sieves.cpp" "$work/outer/example/"
  cat >"$work/outer/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.20)
project(outer LANGUAGES CXX)
add_subdirectory("$source" tolvane)
find_package(Threads REQUIRED)
add_executable(outer_two_sieves example/two_sieves.cpp)
target_link_libraries(outer_two_sieves PRIVATE tolvane::tolvane Threads::Threads)
EOF
  "$cmake" -S "$work/outer" -B "$work/outer-build" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER="$cxx" >"$work/outer-configure.log" 2>&1 ||
    { cat "$work/outer-configure.log"; fail "a project with tolvane as a subdirectory does not configure"; }
  "$cmake" --build "$work/outer-build" --target outer_two_sieves tolvane_cli >"$work/outer-build.log" 2>&1 ||
    { cat "$work/outer-build.log"; fail "a project with tolvane as a subdirectory does not build"; }
  [[ ! -e $work/outer-build/tolvane/tests ]] || fail "the subproject's tests are in the outer build"
  mkdir "$work/outer-run"
  printed=$(cd "$work/outer-run" && "$work/outer-build/outer_two_sieves") || fail "the outer project's example failed: $printed"
  [[ $printed =~ ^tolvane\ $version:\ ([0-9]+)\ and\ ([0-9]+)\ terms\ remain\.$ ]] ||
    fail "the outer project's example printed: $printed"
  "$work/outer-build/tolvane/tolvane" --version | grep -qx "tolvane $version" || fail "the subproject's program"
  echo "a project with tolvane as a subdirectory: $printed"
  ;;
*)
  fail "unknown mode $mode"
  ;;
esac
