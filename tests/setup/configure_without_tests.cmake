# Configures the project in a build folder of its own without the tests, in
# one of two ways, and builds the program there:
#   CASE=tests_off        -DTOLVANE_TESTS=OFF: nothing is said about GoogleTest
#   CASE=no_googletest    GoogleTest hidden from find_package: one configure
#                         line says the tests are not built
# Both must configure, leave no test target, build a program that runs, and
# install it with its man page.
# Run with cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
# -DMAKE_PROGRAM=... -DCASE=... -DVERSION=<project version> -P this file.
foreach(var SOURCE_DIR WORK_DIR GENERATOR CASE VERSION)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} not given")
  endif()
endforeach()

set(build_dir ${WORK_DIR}/${CASE})
file(REMOVE_RECURSE ${build_dir})
if(CASE STREQUAL "tests_off")
  set(case_option -DTOLVANE_TESTS=OFF)
elseif(CASE STREQUAL "no_googletest")
  set(case_option -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON)
else()
  message(FATAL_ERROR "unknown CASE ${CASE}")
endif()
set(make_option)
if(MAKE_PROGRAM)
  set(make_option -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM})
endif()

# Debug: no optimisation, the quickest build of the program.
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build_dir} -G ${GENERATOR} ${make_option}
          -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_BENCH=OFF ${case_option}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure failed (${status}):\n${out}\n${err}")
endif()

string(REGEX MATCHALL "[^\n]*GoogleTest[^\n]*" said "${out}${err}")
set(expected_line "-- GoogleTest not found: the tests are not built (install libgtest-dev, or configure with -DTOLVANE_TESTS=OFF)")
if(CASE STREQUAL "tests_off")
  if(said)
    message(FATAL_ERROR "GoogleTest mentioned with the tests off:\n${said}")
  endif()
elseif(NOT said STREQUAL expected_line)
  message(FATAL_ERROR "expected the one line\n${expected_line}\ngot\n${said}")
endif()

if(EXISTS ${build_dir}/CTestTestfile.cmake OR EXISTS ${build_dir}/tests)
  message(FATAL_ERROR "the tests were configured in ${build_dir}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} --build ${build_dir} --target tolvane_cli
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "building the program failed (${status}):\n${out}\n${err}")
endif()
execute_process(COMMAND ${build_dir}/tolvane --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "tolvane ${VERSION}\n")
  message(FATAL_ERROR "the program built does not run (${status}):\n${out}\n${err}")
endif()

# What the program's build installs includes the program and its man page.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${build_dir} --prefix ${build_dir}/installed
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "installing failed (${status}):\n${out}\n${err}")
endif()
foreach(installed bin/tolvane share/man/man1/tolvane.1)
  if(NOT EXISTS ${build_dir}/installed/${installed})
    message(FATAL_ERROR "cmake --install left out ${installed}:\n${out}")
  endif()
endforeach()
file(REMOVE_RECURSE ${build_dir})
