cmake_minimum_required(VERSION 3.25)
# Every modal loop of the program runs in one of a few named places: the
# prompt (boxes, file choices, dialogs, windows, progress dialogs, menus), the
# device link's waits (DeviceWait), the GUI thread's wait for background work
# that goes on through its event loop (EventWait) and the program's own event
# loop (main). Nowhere else in the product folders does a call run an event
# loop: no exec() of a dialog, menu or event loop, no processEvents, no static
# box or file, input, colour or font choice of the toolkit's, and no window
# opened with open() and then waited for. A drag runs the toolkit's drag loop
# where it starts (a QDrag's exec): it asks nothing. EventWait itself serves
# only the callers named below.
# Run with -DROOT=<source dir>; each finding is one line, and any fails the check.
set(folders app device engine pipeline properties monitor sharing services ports preview support)
set(extensions cpp cc cxx h hh hpp hxx)
set(owners support/widgets/WidgetPrompt.cpp device/DeviceWait.cpp support/core/EventWait.cpp app/main.cpp)
# The task queue waiting until its tasks are done, a shared patch's drag
# payload waiting for its download, and an address's opener given a few
# seconds to say whether it found a browser.
set(event_wait_callers support/core/AsyncTaskManager.cpp sharing/browser/LoomhallFileMimeData.cpp
                       support/core/OpenUrl.cpp)
list(JOIN event_wait_callers ", " event_wait_named)

# What the code of a line is once string and character literals and comments
# are gone, taken in the order they begin (a "//" in a string opens no
# comment; a quote in a comment opens no string).
set(literal_or_comment "\"([^\"\\\\]|\\\\.)*\"|'([^'\\\\]|\\\\.)*'|/\\*([^*]|\\*+[^*/])*\\*+/|//.*")
set(word_start "(^|[^A-Za-z0-9_])")
set(exec_call "${word_start}exec[ \t]*\\(")
set(drag_exec "[dD]rag[ \t]*(\\.|->)[ \t]*exec[ \t]*\\(")
set(process_events "processEvents[ \t]*\\(")
string(CONCAT static_dialog "${word_start}Q(MessageBox|FileDialog|InputDialog|ColorDialog|FontDialog)[ \t]*::[ \t]*"
              "(about|aboutQt|critical|information|question|warning|get[A-Za-z]*)[ \t]*\\(")
set(event_wait "${word_start}EventWait[ \t]*::|using[ \t]+namespace[ \t]+EventWait")
# open() without arguments: a dialog's or window's, which returns at once (a
# file's or a device's names its mode).
set(window_open "(\\.|->)[ \t]*open[ \t]*\\([ \t]*\\)")
# A wait that runs the event loop: while a window opened so is up, a modal loop.
set(loop_wait "${word_start}(EventWait[ \t]*::[ \t]*until|DeviceWait|QEventLoop)|${process_events}|${exec_call}")
set(candidates "exec|processEvents|Q(MessageBox|FileDialog|InputDialog|ColorDialog|FontDialog)|EventWait|DeviceWait|QEventLoop|open|/\\*|R\"")
string(ASCII 1 left_bracket)
string(ASCII 2 right_bracket)
string(ASCII 3 semicolon)

set(globs "")
foreach(folder ${folders})
  foreach(extension ${extensions})
    list(APPEND globs "${ROOT}/${folder}/*.${extension}")
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE "${ROOT}" ${globs})
list(SORT files)

set(found 0)
function(report path what line)
  string(REPLACE "${semicolon}" ";" shown "${line}")
  string(REPLACE "${left_bracket}" "[" shown "${shown}")
  string(REPLACE "${right_bracket}" "]" shown "${shown}")
  string(STRIP "${shown}" shown)
  message("${path} ${what}: ${shown}")
  math(EXPR found "${found} + 1")
  set(found ${found} PARENT_SCOPE)
endfunction()

foreach(path ${files})
  if(path IN_LIST owners)
    continue()
  endif()
  file(READ "${ROOT}/${path}" content)
  # One list element a line: the characters a list would take apart are held
  # aside, and spliced lines are one line, as the compiler reads them.
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\\\n" " " content "${content}")
  string(REPLACE ";" "${semicolon}" content "${content}")
  string(REPLACE "[" "${left_bracket}" content "${content}")
  string(REPLACE "]" "${right_bracket}" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")

  set(carried "")  # the end of a block comment or raw string begun on an earlier line
  set(opened "")  # the line of a window opened with open(), not yet waited for
  foreach(line IN LISTS lines)
    if(carried STREQUAL "" AND NOT line MATCHES "${candidates}")
      continue()
    endif()
    set(code "${line}")
    if(NOT carried STREQUAL "")
      string(FIND "${code}" "${carried}" at)
      if(at EQUAL -1)
        continue()
      endif()
      string(LENGTH "${carried}" n)
      math(EXPR at "${at} + ${n}")
      string(SUBSTRING "${code}" ${at} -1 code)
      set(carried "")
    endif()
    # Raw strings: R"delimiter( ... )delimiter", on this line or ending on a later one.
    while(code MATCHES "(^|[^A-Za-z0-9_]|u8|[uUL])R\"([^ ()\\\t\"]*)\\(")
      set(opening "R\"${CMAKE_MATCH_2}(")
      set(closing ")${CMAKE_MATCH_2}\"")
      string(FIND "${code}" "${opening}" at)
      string(SUBSTRING "${code}" 0 ${at} before)
      string(LENGTH "${opening}" n)
      math(EXPR at "${at} + ${n}")
      string(SUBSTRING "${code}" ${at} -1 rest)
      string(FIND "${rest}" "${closing}" end)
      if(end EQUAL -1)
        set(code "${before}")
        set(carried "${closing}")
        break()
      endif()
      string(LENGTH "${closing}" n)
      math(EXPR end "${end} + ${n}")
      string(SUBSTRING "${rest}" ${end} -1 rest)
      set(code "${before} ${rest}")
    endwhile()
    string(REGEX REPLACE "${literal_or_comment}" " " code "${code}")
    # A block comment left open runs on to a later line.
    string(FIND "${code}" "/*" at)
    if(NOT at EQUAL -1)
      string(SUBSTRING "${code}" 0 ${at} code)
      set(carried "*/")
    endif()

    string(REGEX REPLACE "${drag_exec}" " " loops "${code}")
    if(loops MATCHES "${exec_call}|${process_events}|${static_dialog}")
      report("${path}" "runs an event loop outside the prompt and the named waits" "${line}")
    endif()
    if(code MATCHES "${event_wait}" AND NOT path IN_LIST event_wait_callers)
      report("${path}" "waits through EventWait, which serves only ${event_wait_named}" "${line}")
    endif()
    if(NOT opened STREQUAL "" AND loops MATCHES "${loop_wait}")
      string(STRIP "${line}" waits)
      report("${path}" "opens a window with open() and then waits for it" "${opened} ... ${waits}")
      set(opened "")
    endif()
    if(loops MATCHES "${window_open}")
      string(REGEX REPLACE ".*${window_open}" "" after "${loops}")
      if(after MATCHES "${loop_wait}")
        report("${path}" "opens a window with open() and then waits for it" "${line}")
      else()
        set(opened "${line}")
      endif()
    endif()
  endforeach()
endforeach()
if(found GREATER 0)
  message(FATAL_ERROR "${found} modal loop(s) outside the prompt and the named waits")
endif()
