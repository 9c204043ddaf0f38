# One place for warnings, sanitizers and the per-folder library convention.

set(VELMORA_WARNINGS -Wall -Wextra)
if(VELMORA_WERROR)
  list(APPEND VELMORA_WARNINGS -Werror)
endif()

# Project code gets the warnings; third-party headers come in as system headers.
function(velmora_target_defaults target)
  target_compile_options(${target} PRIVATE ${VELMORA_WARNINGS})
  target_compile_features(${target} PUBLIC cxx_std_17)
endfunction()

# velmora_library(<name> DIR <folder> [QT] [FLAT] [TEST] [HEADERS <files...> [GENERATED]] [EXCLUDE <files...>] [DEPS <targets...>])
# Builds every .cpp below the folder (found again on each build) into one static
# library; a folder without sources yet adds nothing. FLAT takes the folder's own
# files only, leaving its subfolders to libraries of their own; EXCLUDE leaves out
# files by name (a program's main). HEADERS makes a header-only library of just
# those headers of the folder; with GENERATED they are written into the build
# tree's generated/ folder. TEST marks a stand-in for tests (the layering test
# lets no other library link it). Every library is also velmora::<name less velmora_>.
function(velmora_library name)
  cmake_parse_arguments(VL "QT;FLAT;GENERATED;TEST" "DIR" "DEPS;EXCLUDE;HEADERS" ${ARGN})
  # Only libraries declared earlier can be linked: a library never links a
  # layer above it, and a name that is no library is an error, not a skip.
  foreach(dep ${VL_DEPS})
    if(dep MATCHES "^velmora(_|::)" AND NOT TARGET ${dep})
      message(FATAL_ERROR "${name} links ${dep}, which is no library declared before it")
    endif()
  endforeach()
  string(REGEX REPLACE "^velmora_" "" short "${name}")
  if(VL_HEADERS)
    add_library(${name} INTERFACE)
    add_library(velmora::${short} ALIAS ${name})
    if(VL_GENERATED)
      target_include_directories(${name} INTERFACE "${PROJECT_BINARY_DIR}/generated")
    else()
      target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    endif()
    target_link_libraries(${name} INTERFACE ${VL_DEPS})
    return()
  endif()
  if(VL_FLAT)
    set(glob GLOB)
  else()
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/${VL_DIR}/*.cpp"
       "${CMAKE_CURRENT_SOURCE_DIR}/${VL_DIR}/*.h"
       "${CMAKE_CURRENT_SOURCE_DIR}/${VL_DIR}/*.qrc")
  foreach(excluded ${VL_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "/${excluded}$")
  endforeach()
  set(cpp ${srcs})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  add_library(velmora::${short} ALIAS ${name})
  velmora_target_defaults(${name})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  if(VL_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
  endif()
  target_link_libraries(${name} PUBLIC ${VL_DEPS})
endfunction()

# velmora_test(<name> DIR <folder> [QT] [GUI [MAIN <library>]] [DEPS <targets...>] [LEAVE_OUT <patterns...>])
# One GoogleTest program per test folder, every .cpp in it; GUI tests get the
# offscreen platform and the label "gui" (ctest -L gui picks them), and their
# entry from velmora_guitestmain, or from MAIN. Its ctest entries leave out the
# tests that run elsewhere, so that none of them stands as skipped: those of
# LEAVE_OUT (gtest patterns: a helper the program runs as another test's
# child), and those an X server entry of velmora_xvfb_test runs.
function(velmora_test name)
  cmake_parse_arguments(VT "QT;GUI" "DIR;MAIN" "DEPS;LEAVE_OUT" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${VT_DIR}/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  velmora_target_defaults(${name})
  if(VT_QT OR VT_GUI)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
  if(VT_GUI)
    # Its main makes the one QApplication; gtest_main's is then never pulled in.
    if(VT_MAIN)
      target_link_libraries(${name} PRIVATE ${VT_MAIN})
    else()
      target_link_libraries(${name} PRIVATE velmora_guitestmain)
    endif()
  endif()
  target_link_libraries(${name} PRIVATE ${VT_DEPS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}" "${PROJECT_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
      VELMORA_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data")
  # One label per test: the discovery script flattens lists, so a second label
  # would be lost. GUI programs carry "gui" in theirs, which `ctest -LE gui` matches.
  set(labels ${VT_DIR})
  set(env "")
  if(VT_GUI)
    if(NOT labels MATCHES "gui")
      set(labels "${VT_DIR}_gui")
    endif()
    set(env "QT_QPA_PLATFORM=offscreen")
  endif()
  # The X server entries are declared after the program: read at generate
  # time, their patterns are all there, whichever comes first.
  set_property(TARGET ${name} APPEND PROPERTY VELMORA_RUN_ELSEWHERE ${VT_LEAVE_OUT})
  set(elsewhere "$<TARGET_PROPERTY:${name},VELMORA_RUN_ELSEWHERE>")
  gtest_discover_tests(${name}
      DISCOVERY_TIMEOUT 60
      TEST_FILTER "$<$<BOOL:${elsewhere}>:-$<JOIN:${elsewhere},:>>"
      PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}" TIMEOUT 120)
endfunction()

# velmora_window_system(<result> [WINDOW_MANAGER])
# Sets <result> to TRUE where the window-system tests can run: Xvfb and xauth
# (with WINDOW_MANAGER, openbox too) are there. Outside CI their entries are
# then left out on a machine without them; in CI (CI=true) that stops the
# configure step.
function(velmora_window_system result)
  cmake_parse_arguments(VW "WINDOW_MANAGER" "" "" ${ARGN})
  set(tools "Xvfb|xvfb" "xauth|xauth")
  if(VW_WINDOW_MANAGER)
    list(APPEND tools "openbox|openbox")
  endif()
  set(missing "")
  foreach(tool ${tools})
    string(REPLACE "|" ";" tool "${tool}")
    list(GET tool 0 program)
    list(GET tool 1 package)
    find_program(VELMORA_FOUND_${program} ${program})
    if(NOT VELMORA_FOUND_${program})
      list(APPEND missing "${program} (Debian package ${package})")
    endif()
  endforeach()
  if(missing AND "$ENV{CI}" STREQUAL "true")
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "the window-system tests need ${missing}: not found")
  endif()
  if(missing)
    set(${result} FALSE PARENT_SCOPE)
  else()
    set(${result} TRUE PARENT_SCOPE)
  endif()
endfunction()

# velmora_xvfb_test(<name> PROGRAM <target> SCREEN <WxHxD> LABELS <labels...> [WINDOW_MANAGER] [ARGS <args...>]
#                   [XVFB_ARGS <args...>])
# A test program run once more on a real X server, for what the offscreen
# platform cannot do (drags, a screen of a given size): a server of the entry's
# own (tests/scripts/with-xvfb.sh), whose display no other X server holds, with
# screen 0 of SCREEN, then XVFB_ARGS (a second screen: -screen 1 1024x768x24;
# Qt 5 takes screens from RandR, to which +xinerama shows one). Qt's xcb
# platform runs without its GL integration: these tests draw nothing with GL,
# and the GL stack a machine happens to have installed leaves a leak at exit
# that no suppression could name without hiding Qt itself. The entries still
# run one at a time (the lock "xvfb"): their waits for input and focus were
# never shown to hold beside one another. WINDOW_MANAGER: the tests start
# openbox on that server (a window manager that frames its windows, as a
# desktop's does); the entry tells them so (VELMORA_TEST_WINDOW_MANAGER=openbox).
# Left out, or in CI a stop, where velmora_window_system finds something missing.
# The tests of its --gtest_filter (the part before any "-") then run here alone:
# the program's own, offscreen, entries leave them out, unless ALSO_OFFSCREEN
# says they run there too (the offscreen platform standing in for a window
# manager of its own).
function(velmora_xvfb_test name)
  cmake_parse_arguments(VX "WINDOW_MANAGER;ALSO_OFFSCREEN" "PROGRAM;SCREEN" "LABELS;ARGS;XVFB_ARGS" ${ARGN})
  set(env "QT_QPA_PLATFORM=xcb;QT_XCB_GL_INTEGRATION=none")
  set(timeout 120)
  set(needs "")
  if(VX_WINDOW_MANAGER)
    # Its tests start the editor's whole program, several times.
    set(timeout 300)
    set(needs WINDOW_MANAGER)
    list(APPEND env "VELMORA_TEST_WINDOW_MANAGER=openbox")
  endif()
  velmora_window_system(can_run ${needs})
  if(NOT can_run)
    return()
  endif()
  add_test(NAME ${name}
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/with-xvfb.sh -screen 0 ${VX_SCREEN} ${VX_XVFB_ARGS} --
                   $<TARGET_FILE:${VX_PROGRAM}> ${VX_ARGS})
  set_tests_properties(${name} PROPERTIES LABELS "${VX_LABELS}" ENVIRONMENT "${env}"
                       RESOURCE_LOCK xvfb TIMEOUT ${timeout})
  foreach(arg ${VX_ARGS})
    if(NOT VX_ALSO_OFFSCREEN AND arg MATCHES "^--gtest_filter=([^-]+)")
      string(REPLACE ":" ";" patterns "${CMAKE_MATCH_1}")
      set_property(TARGET ${VX_PROGRAM} APPEND PROPERTY VELMORA_RUN_ELSEWHERE ${patterns})
    endif()
  endforeach()
endfunction()
