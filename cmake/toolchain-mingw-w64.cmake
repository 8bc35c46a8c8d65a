# What both mingw-w64 toolchain files share; each sets CMAKE_SYSTEM_PROCESSOR and
# TAVRIX_MINGW_PREFIX (the compilers' target triplet) and then includes this file.
#
# The compilers of the "posix" thread model, whose C++ library has std::thread and std::mutex
# (GoogleTest needs them); its threads library is linked in statically like the rest.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${TAVRIX_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVRIX_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVRIX_MINGW_PREFIX}-windres)
set(CMAKE_STRIP ${TAVRIX_MINGW_PREFIX}-strip)
set(CMAKE_OBJDUMP ${TAVRIX_MINGW_PREFIX}-objdump)

# Headers and libraries of the target only; programs (the host's tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${TAVRIX_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
