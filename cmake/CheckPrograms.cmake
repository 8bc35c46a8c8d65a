# The check of the built Windows programs, a CTest test of each Windows build: every .exe in bin/
# is a PE of the build's machine that imports only DLLs that every Windows has, and the programs
# that a user starts are of the GUI subsystem (the others, test programs, of the console one).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "64")
  set(tavrix_pe_machine x86-64)
else()
  set(tavrix_pe_machine i386)
endif()
set(tavrix_gui_programs tavrix-demo${CMAKE_EXECUTABLE_SUFFIX})
foreach(program setup-stub tavrix-setup)
  if(TARGET ${program})
    list(APPEND tavrix_gui_programs ${program}${CMAKE_EXECUTABLE_SUFFIX})
  endif()
endforeach()
add_test(NAME windows_programs
         COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/check_programs.sh ${CMAKE_OBJDUMP}
                 ${tavrix_pe_machine} ${CMAKE_RUNTIME_OUTPUT_DIRECTORY} ${tavrix_gui_programs})
set_tests_properties(windows_programs PROPERTIES LABELS programs)
