# Builds one component from its folder.
#   rtc_component(<Name>
#     SOURCES <class and helper sources>     # compiled once, shared by all forms
#     [PROGRAM]                              # stand-alone program bin/<Name> from main.cpp
#     [MODULE]                               # loadable module modules/<Name>.so
#     [LIBS <libraries>])
# Also defines <Name>_core, a static library of the sources, for tests.
function(rtc_component name)
  cmake_parse_arguments(ARG "PROGRAM;MODULE" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name}_core STATIC ${ARG_SOURCES})
  target_include_directories(${name}_core PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_core PUBLIC rtc_middleware quandrel_stubs ${ARG_LIBS})
  if(ARG_MODULE)
    add_library(${name}_module MODULE ${CMAKE_SOURCE_DIR}/middleware/src/module_anchor.cpp)
    target_link_libraries(${name}_module PRIVATE -Wl,--whole-archive ${name}_core -Wl,--no-whole-archive)
    target_link_libraries(${name}_module PRIVATE rtc_middleware quandrel_stubs ${ARG_LIBS})
    set_target_properties(${name}_module PROPERTIES
      OUTPUT_NAME ${name} PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${RTC_MODULE_DIR})
    rtc_install_libraries(${name}_module)
  endif()
  if(ARG_PROGRAM)
    add_executable(${name}_program main.cpp)
    target_link_libraries(${name}_program PRIVATE ${name}_core)
    set_target_properties(${name}_program PROPERTIES OUTPUT_NAME ${name})
    rtc_install_programs(${name}_program)
  endif()
endfunction()

# A GoogleTest executable registered with CTest.
#   rtc_test(<target> <sources...> LIBS <libraries> [RESOURCE_LOCK <name>])
# Tests that share a RESOURCE_LOCK never run at the same time (for example
# every test that starts its own X server).
function(rtc_test target)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK" "LIBS" ${ARGN})
  add_executable(${target} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gmock)
  set(properties ENVIRONMENT "RTC_BUILD_DIR=${CMAKE_BINARY_DIR}")
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
