cmake_minimum_required(VERSION 3.25)
# Every modal loop of the program runs in one of a few named places: the
# prompt (boxes, file choices, dialogs, windows, progress dialogs, menus), the
# device link's waits (DeviceWait), the GUI thread's wait for background work
# that goes on through its event loop (EventWait) and the program's own event
# loop (main). Nowhere else in the product folders does a call run an event
# loop: no exec() of a dialog, menu or event loop, no processEvents. A drag
# runs the toolkit's drag loop where it starts (a QDrag's exec): it asks nothing.
# Run with -DROOT=<source dir>; each finding is one line, and any fails the check.
set(folders app device engine pipeline properties monitor sharing services ports preview support)
set(owners support/widgets/WidgetPrompt.cpp device/DeviceWait.cpp support/core/EventWait.cpp app/main.cpp)

set(found 0)
foreach(folder ${folders})
  file(GLOB_RECURSE files RELATIVE "${ROOT}" "${ROOT}/${folder}/*.cpp" "${ROOT}/${folder}/*.h")
  foreach(path ${files})
    if(path IN_LIST owners)
      continue()
    endif()
    file(STRINGS "${ROOT}/${path}" lines REGEX "exec\\(|processEvents\\(")
    foreach(line ${lines})
      string(REGEX REPLACE "//.*" "" code "${line}")
      # A call of any exec (object, class or bare); sqlite3_exec is a word of its own.
      if(NOT code MATCHES "(^|[^A-Za-z0-9_])exec\\(|processEvents\\(")
        continue()
      endif()
      if(code MATCHES "[dD]rag(\\.|->)exec\\(")
        continue()
      endif()
      string(STRIP "${code}" code)
      message("${path} runs an event loop outside the prompt and the named waits: ${code}")
      math(EXPR found "${found} + 1")
    endforeach()
  endforeach()
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "${found} modal loop(s) outside the prompt and the named waits")
endif()
