# Fuzz targets. Each target is one LLVMFuzzerTestOneInput in its own folder
# with a committed seed corpus (corpus/) and, once the fuzzer has found
# something, the inputs that made it fail (regressions/).
#
# Every build (g++ or clang, sanitized or not) links each target with a
# small replay driver and registers a CTest test that runs the corpus and
# the regressions through it. With RTC_LIBFUZZER=ON (clang only; see
# fuzz/run_fuzzers.sh) the libFuzzer executables fuzz_<name> are built as
# well, all of them by the target fuzz_all.
include_guard(GLOBAL)

option(RTC_LIBFUZZER "Build the libFuzzer executables (needs clang)" OFF)
set(fuzzers ${RTC_LIBFUZZER})
if(RTC_LIBFUZZER AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "RTC_LIBFUZZER needs clang; the libFuzzer executables are not built")
  set(fuzzers OFF)
endif()
# Global, as this file is read once, from whichever fuzz folder comes first.
set_property(GLOBAL PROPERTY RTC_FUZZ_BUILD_FUZZERS ${fuzzers})

add_library(rtc_fuzz_common INTERFACE)
target_include_directories(rtc_fuzz_common INTERFACE ${CMAKE_CURRENT_LIST_DIR}/common)
add_library(rtc_fuzz_replay STATIC ${CMAKE_CURRENT_LIST_DIR}/common/replay_main.cpp)
target_link_libraries(rtc_fuzz_replay PUBLIC rtc_fuzz_common)
add_custom_target(fuzz_all)
# The runner finds the targets through one file per target naming its folder.
file(REMOVE_RECURSE ${CMAKE_BINARY_DIR}/fuzz-targets)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-targets)

#   rtc_fuzz_target(<name> SOURCES <sources> [LIBS <libraries>])
function(rtc_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})

  add_executable(fuzz_${name}_replay ${ARG_SOURCES})
  target_link_libraries(fuzz_${name}_replay PRIVATE rtc_fuzz_replay ${ARG_LIBS})
  add_test(NAME fuzz_replay.${name}
           COMMAND fuzz_${name}_replay ${folder}/corpus ${folder}/regressions)
  set_tests_properties(fuzz_replay.${name} PROPERTIES LABELS fuzz TIMEOUT 300)

  get_property(fuzzers GLOBAL PROPERTY RTC_FUZZ_BUILD_FUZZERS)
  if(fuzzers)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE rtc_fuzz_common ${ARG_LIBS})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all fuzz_${name})
    file(WRITE ${CMAKE_BINARY_DIR}/fuzz-targets/${name} "${folder}\n")
  endif()
endfunction()
