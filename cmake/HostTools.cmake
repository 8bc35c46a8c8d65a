# The host's tools for a cross build: mksetup runs on the build machine, so a cross build makes
# its own from the same sources, configured for the host compiler in a build folder of its own
# (host-tools/ in the build tree) with the tools alone (no FLTK, no tests, no benchmarks).
#
# TAVRIX_HOST_MKSETUP, when set, names a host mksetup that is used as it is instead (./check
# passes the one that its Linux build has just made).
#
# Sets TAVRIX_MKSETUP, the command, and TAVRIX_MKSETUP_DEPENDS, what a rule that runs it depends
# on (the tool's file, and the step that makes it).
set(TAVRIX_HOST_MKSETUP "" CACHE FILEPATH "A host mksetup to use instead of building one")

if(TAVRIX_HOST_MKSETUP)
  set(TAVRIX_MKSETUP ${TAVRIX_HOST_MKSETUP})
  set(TAVRIX_MKSETUP_DEPENDS ${TAVRIX_HOST_MKSETUP})
  return()
endif()

include(ExternalProject)
set(host_tools_dir ${CMAKE_BINARY_DIR}/host-tools)
# With make, the step shares the build's job slots (-j) through $(MAKE).
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(host_build_command $(MAKE) mksetup)
else()
  set(host_build_command ${CMAKE_COMMAND} --build <BINARY_DIR> --target mksetup)
endif()
ExternalProject_Add(host-tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_tools_dir}
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTAVRIX_FLTK=OFF -DTAVRIX_TESTS=OFF
             -DTAVRIX_BENCH=OFF -DTAVRIX_WERROR=${TAVRIX_WERROR}
  BUILD_COMMAND ${host_build_command}
  INSTALL_COMMAND ""
  # The sources are the project's own: the step always runs and lets make decide what is stale.
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_tools_dir}/bin/mksetup)

set(TAVRIX_MKSETUP ${host_tools_dir}/bin/mksetup)
set(TAVRIX_MKSETUP_DEPENDS host-tools ${host_tools_dir}/bin/mksetup)
