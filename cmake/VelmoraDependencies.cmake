# Every third-party dependency, found once. A missing one stops the configure
# step and names the Debian package that provides it.
find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  message(FATAL_ERROR "pkg-config not found: install the Debian package 'pkg-config'")
endif()

macro(velmora_require_package found_var debian_pkg what)
  if(NOT ${found_var})
    message(FATAL_ERROR "${what} not found: install the Debian package '${debian_pkg}'")
  endif()
endmacro()

find_package(Qt5 5.15 QUIET COMPONENTS Core Gui Widgets)
velmora_require_package(Qt5_FOUND qtbase5-dev "Qt 5 (Core, Gui, Widgets)")
find_package(Qt5Svg QUIET)
velmora_require_package(Qt5Svg_FOUND libqt5svg5-dev "Qt 5 Svg")
find_package(Qt5Test QUIET)
velmora_require_package(Qt5Test_FOUND qtbase5-dev "Qt 5 Test")
# The toolkit's own X connection (the display it was given), and its modal
# windows' registry: a box the program raises while another program has the
# keyboard becomes modal once shown, without the request for the keyboard a
# modal show makes; and a window's normal geometry, put back where the
# toolkit took a step of the window manager's maximizing for it.
find_package(Qt5X11Extras QUIET)
velmora_require_package(Qt5X11Extras_FOUND libqt5x11extras5-dev "Qt 5 X11 Extras")
if(NOT TARGET Qt5::GuiPrivate OR NOT TARGET Qt5::WidgetsPrivate)
  message(FATAL_ERROR "Qt 5's private headers not found: install the Debian package 'qtbase5-private-dev'")
endif()
# A window's normal geometry is written into Qt Widgets' private per-window
# data (QTLWExtra, support/widgets/NormalGeometry.cpp), whose layout the
# private headers inline into our code: it was read from one release alone,
# and another may lay it out otherwise without a word at build or load time.
set(VELMORA_QT_WIDGETS_LAYOUT_VERSION 5.15.8)
if(NOT Qt5Widgets_VERSION VERSION_EQUAL VELMORA_QT_WIDGETS_LAYOUT_VERSION)
  message(FATAL_ERROR "Qt Widgets ${Qt5Widgets_VERSION} found; the editor needs exactly Qt "
          "${VELMORA_QT_WIDGETS_LAYOUT_VERSION} (Debian 12's qtbase5-dev and qtbase5-private-dev): "
          "support/widgets/NormalGeometry.cpp writes QTLWExtra::normalGeometry through Qt Widgets' private "
          "headers as that release lays it out. For another Qt, check that field against its qwidget_p.h, "
          "then change the version here and in that file.")
endif()

find_package(OpenSSL 3.0 QUIET)
velmora_require_package(OPENSSL_FOUND libssl-dev "OpenSSL")

pkg_check_modules(SERIALPORT QUIET IMPORTED_TARGET libserialport)
velmora_require_package(SERIALPORT_FOUND libserialport-dev "libserialport")

find_package(SQLite3 QUIET)
velmora_require_package(SQLite3_FOUND libsqlite3-dev "SQLite 3")

find_package(ZLIB QUIET)
velmora_require_package(ZLIB_FOUND zlib1g-dev "zlib")

pkg_check_modules(HTTPLIB QUIET IMPORTED_TARGET cpp-httplib)
velmora_require_package(HTTPLIB_FOUND libcpp-httplib-dev "cpp-httplib")

find_package(RapidJSON QUIET)
if(NOT RapidJSON_FOUND)
  find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h)
  if(RAPIDJSON_INCLUDE_DIR)
    set(RapidJSON_FOUND TRUE)
  endif()
endif()
velmora_require_package(RapidJSON_FOUND rapidjson-dev "RapidJSON")
if(NOT TARGET velmora::rapidjson)
  add_library(velmora::rapidjson INTERFACE IMPORTED)
  if(RAPIDJSON_INCLUDE_DIRS)
    set_target_properties(velmora::rapidjson PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${RAPIDJSON_INCLUDE_DIRS}")
  elseif(RAPIDJSON_INCLUDE_DIR)
    set_target_properties(velmora::rapidjson PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${RAPIDJSON_INCLUDE_DIR}")
  endif()
  # rapidjson 1.1's stack adds an offset to its null start on every first push;
  # harmless, but UBSan stops on it in every parse of the sanitizer and fuzz builds.
  if(VELMORA_SANITIZE OR VELMORA_BUILD_FUZZ)
    set_property(TARGET velmora::rapidjson APPEND PROPERTY INTERFACE_COMPILE_OPTIONS -fno-sanitize=pointer-overflow)
  endif()
endif()

pkg_check_modules(MARKDOWN QUIET IMPORTED_TARGET libmarkdown)
velmora_require_package(MARKDOWN_FOUND libmarkdown2-dev "discount (libmarkdown)")

if(VELMORA_BUILD_TESTS OR VELMORA_BUILD_FUZZ)
  find_package(GTest QUIET)
  velmora_require_package(GTest_FOUND "libgtest-dev libgmock-dev" "GoogleTest")
endif()
# The keyboard's place as the X server sees it (a window the toolkit lost
# track of), and in tests, input sent through the window server as a user's comes.
pkg_check_modules(XCB QUIET IMPORTED_TARGET xcb)
velmora_require_package(XCB_FOUND libxcb1-dev "libxcb")
# The name of the display the toolkit was given, which the browser's opener is
# started on (Xlib's, from the toolkit's own connection).
find_package(X11 QUIET)
if(NOT TARGET X11::X11)
  message(FATAL_ERROR "Xlib not found: install the Debian package 'libx11-dev'")
endif()
if(VELMORA_BUILD_TESTS)
  # Tests type as a keyboard types, through the X server's test extension.
  pkg_check_modules(XCB_XTEST QUIET IMPORTED_TARGET xcb-xtest)
  velmora_require_package(XCB_XTEST_FOUND libxcb-xtest0-dev "libxcb-xtest")
endif()
if(VELMORA_BUILD_BENCH)
  find_package(benchmark QUIET)
  velmora_require_package(benchmark_FOUND libbenchmark-dev "Google Benchmark")
endif()
