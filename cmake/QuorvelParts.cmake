# Which folders a build holds. Every folder is listed by name and added unless QUORVEL_SKIP
# names it; a listed folder without its build file stops the configure step. A folder that
# needs another one says so at its top, so that leaving a part out either drops what depends
# on it (tests, benchmarks, fuzz targets) or stops the configure step naming what is missing.

# QUORVEL_SKIP lists folders (parts, tests/<area>, bench/<area>) to leave out of a build.
set(QUORVEL_SKIP "" CACHE STRING "Folders to leave out of the build")

# The folders (by their path from the top) among `folders` that this build leaves out:
# QUORVEL_SKIP's, tests/ ones without QUORVEL_TESTS and bench/ ones without QUORVEL_BENCH.
function(quorvel_left_out var)
  set(missing)
  foreach(folder IN LISTS ARGN)
    if(folder IN_LIST QUORVEL_SKIP
       OR (folder MATCHES "^tests/" AND NOT QUORVEL_TESTS)
       OR (folder MATCHES "^bench/" AND NOT QUORVEL_BENCH))
      list(APPEND missing ${folder})
    endif()
  endforeach()
  set(${var} "${missing}" PARENT_SCOPE)
endfunction()

# quorvel_add_folders(<folder>...): adds each folder, named from the current one, that
# QUORVEL_SKIP does not list.
function(quorvel_add_folders)
  foreach(folder IN LISTS ARGN)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
    if(NOT path IN_LIST QUORVEL_SKIP)
      add_subdirectory(${folder})
    endif()
  endforeach()
endfunction()

# quorvel_needs(<folder>...): a part that cannot be built without these folders stops the
# configure step when one of them is left out.
function(quorvel_needs)
  quorvel_left_out(missing ${ARGN})
  if(missing)
    file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    message(FATAL_ERROR "${here} needs ${missing}, which this build leaves out: "
                        "add ${here} to QUORVEL_SKIP as well")
  endif()
endfunction()

# quorvel_builds(<var> <what> <folder>...): <var> is ON when this build holds every folder
# named; else OFF, and a status line says that <what> is left out and why.
function(quorvel_builds var what)
  quorvel_left_out(missing ${ARGN})
  if(missing)
    message(STATUS "${what}: left out, as this build leaves out ${missing}")
    set(${var} OFF PARENT_SCOPE)
  else()
    set(${var} ON PARENT_SCOPE)
  endif()
endfunction()

# quorvel_area_needs(<folder>...): the rest of a test, benchmark or fuzz folder is left out
# (with a status line) when the build leaves out one of these folders.
macro(quorvel_area_needs)
  file(RELATIVE_PATH _quorvel_area ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  quorvel_builds(_quorvel_area_built ${_quorvel_area} ${ARGN})
  if(NOT _quorvel_area_built)
    return()
  endif()
endmacro()
