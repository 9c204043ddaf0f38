cmake_minimum_required(VERSION 3.25)
# The sources keep the project's clang-format style (.clang-format at the top):
# every C++ file of the product, its tests, tools, benchmarks and fuzz checks.
# Run with -DROOT=<source dir> -DCLANG_FORMAT=<program>; each drifting file is
# one line, and any fails the check. Fix with: clang-format -i <file>.
set(folders app bench device engine fuzz monitor pipeline ports preview properties services sharing support tests
            tools)
set(files "")
foreach(folder ${folders})
  file(GLOB_RECURSE found RELATIVE "${ROOT}" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  list(APPEND files ${found})
endforeach()
# The layering check's planted trees are fixtures, not sources.
list(FILTER files EXCLUDE REGEX "^tests/data/")
list(SORT files)

# One run over every file; clang-format names each drifting file in its errors.
execute_process(COMMAND "${CLANG_FORMAT}" --dry-run -Werror --style=file ${files}
                WORKING_DIRECTORY "${ROOT}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE errors)
list(LENGTH files total)
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]*: error: code should be clang-formatted" lines "${errors}")
  set(drifting "")
  foreach(line ${lines})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error: code should be clang-formatted" "" path "${line}")
    list(APPEND drifting "${path}")
  endforeach()
  list(REMOVE_DUPLICATES drifting)
  list(LENGTH drifting count)
  if(count EQUAL 0)
    message(FATAL_ERROR "clang-format failed:\n${errors}")
  endif()
  list(JOIN drifting "\n  " shown)
  message(FATAL_ERROR "${count} of ${total} files are not formatted (clang-format -i <file>):\n  ${shown}")
endif()
message(STATUS "${total} files formatted")
