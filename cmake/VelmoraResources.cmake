# The program's embedded resources live in support/core, the lowest library
# every window links: the drawings of velmora_editor/ and the caption font,
# which is copied from the system's fonts-lato package at build time.
find_file(VELMORA_CAPTION_FONT Lato-Light.ttf
          PATHS /usr/share/fonts/truetype/lato /usr/share/fonts/lato NO_DEFAULT_PATH)
velmora_require_package(VELMORA_CAPTION_FONT fonts-lato "The caption font Lato Light")

set(VELMORA_FONT_DIR "${PROJECT_BINARY_DIR}/velmora_editor")
configure_file("${VELMORA_CAPTION_FONT}" "${VELMORA_FONT_DIR}/Resources/Lato-Light.ttf" COPYONLY)
file(WRITE "${VELMORA_FONT_DIR}/velmora_fonts.qrc.in"
     "<RCC>\n  <qresource prefix=\"/velmora_editor\">\n    <file>Resources/Lato-Light.ttf</file>\n  </qresource>\n</RCC>\n")
configure_file("${VELMORA_FONT_DIR}/velmora_fonts.qrc.in" "${VELMORA_FONT_DIR}/velmora_fonts.qrc" COPYONLY)

if(TARGET velmora_support_core)
  target_sources(velmora_support_core PRIVATE
      "${PROJECT_SOURCE_DIR}/velmora_editor/velmora_editor.qrc"
      "${VELMORA_FONT_DIR}/velmora_fonts.qrc")
endif()
