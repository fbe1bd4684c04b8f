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

# Installs programs into bin, with a run path into the library folder.
function(rtc_install_programs)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${RTC_INSTALLED_MODULE_DIR}")
    install(TARGETS ${target} RUNTIME DESTINATION ${RTC_INSTALL_BINDIR})
  endforeach()
endfunction()

# Installs shared libraries and modules into the library folder; they find
# each other there.
function(rtc_install_libraries)
  foreach(target ${ARGN})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${target} LIBRARY DESTINATION ${RTC_INSTALL_LIBDIR})
  endforeach()
endfunction()
