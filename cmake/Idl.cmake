# Generates omniORB stubs (with type codes and Any operators) for one IDL
# file into the build tree and builds them as one shared library.
#   rtc_idl_library(<target> <file.idl> [DEPENDS <stub targets>])
function(rtc_idl_library target idl)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  get_filename_component(base ${idl} NAME_WE)
  set(src ${CMAKE_CURRENT_SOURCE_DIR}/${idl})
  set(out ${CMAKE_BINARY_DIR}/idl)
  file(MAKE_DIRECTORY ${out})
  set(generated ${out}/${base}.hh ${out}/${base}SK.cc ${out}/${base}DynSK.cc)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${OMNIIDL} -bcxx -Wba -I${CMAKE_SOURCE_DIR}/idl -C${out} ${src}
    DEPENDS ${src}
    COMMENT "omniidl ${idl}"
    VERBATIM)
  add_library(${target} SHARED ${out}/${base}SK.cc ${out}/${base}DynSK.cc)
  target_include_directories(${target} PUBLIC ${out} ${CMAKE_SOURCE_DIR}/idl)
  target_link_libraries(${target} PUBLIC PkgConfig::OMNIORB ${ARG_DEPENDS})
  # Generated code is not ours to warn about.
  target_compile_options(${target} PRIVATE -w)
  rtc_install_libraries(${target})
  install(FILES ${src} DESTINATION ${RTC_INSTALL_DATADIR}/idl)
endfunction()
