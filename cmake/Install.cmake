# The installed tree, relocatable as a whole:
#   bin/                               the programs
#   lib/robot-navigation/              our shared libraries (middleware, IDL
#                                      stubs, the stand-in controller library
#                                      libsvm.so) and the component modules
#   share/robot-navigation/            deployment files, route map, map image,
#                                      Dravone.conf; idl/ the IDL files
# Every path between them is relative: run paths through $ORIGIN, and the
# manager finds its modules from its own executable. Moving or copying the
# prefix elsewhere keeps it working.
set(RTC_PROJECT_FOLDER robot-navigation)
set(RTC_INSTALL_BINDIR bin)
set(RTC_INSTALL_LIBDIR lib/${RTC_PROJECT_FOLDER})
set(RTC_INSTALL_DATADIR share/${RTC_PROJECT_FOLDER})
# The module folder as the manager looks for it, from the folder of its
# executable.
file(RELATIVE_PATH RTC_INSTALLED_MODULE_DIR /${RTC_INSTALL_BINDIR} /${RTC_INSTALL_LIBDIR})

# Gives an installed target the run path it keeps in the build tree (the
# build's library folder) and the one it gets when installed (relative to
# itself), and installs it into <destination>.
#
# CMake's own rewrite of a run path at installation pads the build tree's
# one with empty entries to the installed one's length, and the loader takes
# an empty entry as the working folder: a program started in a folder
# holding a library of the same name would load that one. Here the build
# tree's run path is padded with slashes instead (the same folder), and the
# installation rewrites it in place.
function(rtc_install_with_run_path target kind destination installed_rpath)
  set(built ${CMAKE_BINARY_DIR}/lib)
  string(LENGTH "${installed_rpath}" wanted)
  string(LENGTH "${built}" length)
  while(length LESS wanted)
    string(APPEND built "/")
    math(EXPR length "${length} + 1")
  endwhile()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${built}")
  install(TARGETS ${target} ${kind} DESTINATION ${destination})
  string(REPLACE "$" "\\$" escaped "${installed_rpath}")
  install(CODE "file(RPATH_CHANGE
    FILE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
    OLD_RPATH \"${built}\" NEW_RPATH \"${escaped}\")")
endfunction()

# Installs programs into bin, with a run path into the library folder.
function(rtc_install_programs)
  foreach(target ${ARGN})
    rtc_install_with_run_path(${target} RUNTIME ${RTC_INSTALL_BINDIR} "$ORIGIN/${RTC_INSTALLED_MODULE_DIR}")
  endforeach()
endfunction()

# Installs shared libraries and modules into the library folder; they find
# each other there.
function(rtc_install_libraries)
  foreach(target ${ARGN})
    rtc_install_with_run_path(${target} LIBRARY ${RTC_INSTALL_LIBDIR} "$ORIGIN")
  endforeach()
endfunction()
