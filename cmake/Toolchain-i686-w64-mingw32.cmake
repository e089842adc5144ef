# Cross-compiling for 32-bit Windows with mingw-w64's posix thread model (the win32 model lacks
# std::mutex in GCC 12); programs built here run under Wine in a prefix of the build's own.
#   QUORVEL_WIN32_PREFIXES   install prefixes of the libraries built for Windows (a CMake list)
#   QUORVEL_WINEPREFIX       the Wine prefix the programs run in (default: wine/ in the build)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(_quorvel_target i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_quorvel_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_quorvel_target}-g++-posix)
set(CMAKE_RC_COMPILER ${_quorvel_target}-windres)

# Try-compile projects read this file too: hand them the prefixes.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_WIN32_PREFIXES QUORVEL_WINEPREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_quorvel_target} ${QUORVEL_WIN32_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the prefixes' .pc files only, never the build machine's.
set(_quorvel_pc_dirs ${QUORVEL_WIN32_PREFIXES})
list(TRANSFORM _quorvel_pc_dirs APPEND /lib/pkgconfig)
string(REPLACE ";" ":" _quorvel_pc_path "${_quorvel_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_quorvel_pc_path}")
set(ENV{PKG_CONFIG_PATH} "")

# The DLLs a program loads (the compiler's runtime, each prefix's bin/) and Qt's plug-ins, which
# Qt would otherwise look for at the Unix path it was installed to.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _quorvel_libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(_quorvel_runtime "${_quorvel_libstdcxx}" DIRECTORY)
set(_quorvel_dll_dirs ${_quorvel_runtime} /usr/${_quorvel_target}/lib)
set(_quorvel_plugin_dirs)
foreach(_quorvel_prefix IN LISTS QUORVEL_WIN32_PREFIXES)
  list(APPEND _quorvel_dll_dirs ${_quorvel_prefix}/bin)
  if(EXISTS ${_quorvel_prefix}/plugins)
    list(APPEND _quorvel_plugin_dirs ${_quorvel_prefix}/plugins)
  endif()
endforeach()
string(REPLACE ";" ":" _quorvel_dll_path "${_quorvel_dll_dirs}")
string(REPLACE ";" ":" _quorvel_plugin_path "${_quorvel_plugin_dirs}")

if(NOT QUORVEL_WINEPREFIX)
  set(QUORVEL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run ${QUORVEL_WINEPREFIX}
    "${_quorvel_dll_path}" "${_quorvel_plugin_path}")

# The resource compiler is the build machine's Qt, which compresses with zstd; the Qt built for
# Windows cannot read that.
set(CMAKE_AUTORCC_OPTIONS --no-zstd)
