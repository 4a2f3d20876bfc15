# Shared build settings of every luqiao target.
add_library(luqiao_options INTERFACE)
target_compile_options(luqiao_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
  -Wnon-virtual-dtor -Wcast-align -Wimplicit-fallthrough
  $<$<BOOL:${LUQIAO_WERROR}>:-Werror>)
target_include_directories(luqiao_options INTERFACE ${PROJECT_SOURCE_DIR}/src)
# In a unity build every source of a batch is an included file, which gcc takes for a header: it
# would warn of each class in a source whose member has a type of the source's anonymous namespace.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(luqiao_options INTERFACE -Wno-subobject-linkage)
endif()
# Line tables only: what a failure's backtrace and a sanitizer report need, at a good part less
# compile and link time than full debug information (CI, where no one steps through the code).
option(LUQIAO_LINE_TABLES "Debug information reduced to line tables" OFF)
if(LUQIAO_LINE_TABLES)
  target_compile_options(luqiao_options INTERFACE -g1)
endif()
if(LUQIAO_FUZZ)
  # The libraries get coverage instrumentation too, so the fuzzer is guided by the decoders' code.
  target_compile_options(luqiao_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined)
  target_link_options(luqiao_options INTERFACE -fsanitize=address,undefined)
endif()
if(LUQIAO_SANITIZE_THREAD)
  target_compile_options(luqiao_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer -Wno-tsan)
  target_link_options(luqiao_options INTERFACE -fsanitize=thread)
endif()
if(LUQIAO_SANITIZE)
  # Undefined behaviour stops the program, except a misaligned access: the test programs compare
  # fields of packed records in place (a reference to a packed field), which the test preset's
  # suppressions (tests/ubsan.supp) let pass while halt_on_error keeps it fatal in the programs.
  # Clang's vptr check cannot see the standard library's internal classes (it flags every
  # comparison of error codes), so it is off there.
  target_compile_options(luqiao_options INTERFACE -fsanitize=address,undefined
    -fno-sanitize-recover=undefined -fsanitize-recover=alignment -fno-omit-frame-pointer
    $<$<CXX_COMPILER_ID:Clang>:-fno-sanitize=vptr>)
  target_link_options(luqiao_options INTERFACE -fsanitize=address,undefined)
endif()

# luqiao_module(NAME SOURCES... DEPS ...): one static library lq_NAME per module.
function(luqiao_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(lq_${name} STATIC ${M_SOURCES})
  target_link_libraries(lq_${name} PUBLIC luqiao_options ${M_DEPS})
endfunction()

# luqiao_test(NAME SOURCES... DEPS ... [LABELS ...] [NO_MAIN] [COST N]): a GoogleTest program
# registered with ctest. One label: unit (default), e2e (real programs on loopback) or desktop (Qt
# offscreen). NO_MAIN: the sources bring their own main() (the desktop tests create the
# QApplication). COST: how long its cases take, roughly in seconds; a parallel ctest starts the
# costly ones first, so that a long case does not run alone at the end (until ctest has measured
# them itself in that build folder).
function(luqiao_test name)
  cmake_parse_arguments(T "NO_MAIN" "COST" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE luqiao_options ${T_DEPS} GTest::gtest GTest::gmock)
  if(NOT T_NO_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  # The test code itself is not optimised: with GoogleTest's macros it is the slowest code to
  # compile (three times faster at -O0), and the code under test, in the libraries, keeps the
  # build's optimisation.
  target_compile_options(${name} PRIVATE -O0)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  # Where tests find the programs, the source tree and the folder for screenshots.
  target_compile_definitions(${name} PRIVATE LUQIAO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    LUQIAO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" LUQIAO_ARTIFACTS_DIR="${CMAKE_BINARY_DIR}/artifacts")
  if(NOT T_COST)
    set(T_COST 0)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS "${T_LABELS}" TIMEOUT 900 COST ${T_COST})
endfunction()
