# The help pages (doc/) and the example pipelines (examples/) go beside each
# program, where it looks for them: "doc" and "examples" in the program's own
# folder. The build tree has them beside every program that shows a window;
# an installed tree beside the installed program.
file(GLOB VELMORA_HELP_PAGES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/doc/*.html")
file(GLOB VELMORA_EXAMPLE_FILES CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/examples/*.vlp")

function(velmora_pages_beside target)
  get_target_property(dir ${target} BINARY_DIR)
  set(stamp "${dir}/${target}-pages.stamp")
  add_custom_command(
    OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}/doc" "${dir}/examples"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_HELP_PAGES} "${dir}/doc"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VELMORA_EXAMPLE_FILES} "${dir}/examples"
    COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
    DEPENDS ${VELMORA_HELP_PAGES} ${VELMORA_EXAMPLE_FILES}
    COMMENT "Help pages and examples beside ${target}"
    VERBATIM)
  add_custom_target(${target}-pages DEPENDS "${stamp}")
  add_dependencies(${target} ${target}-pages)
endfunction()

# The installed program: <prefix>/<VELMORA_INSTALL_DIR>/velmora-editor with doc/
# and examples/ beside it.
set(VELMORA_INSTALL_DIR "velmora-editor" CACHE STRING "Folder under the install prefix that holds the program")
function(velmora_install_with_pages target)
  install(TARGETS ${target} RUNTIME DESTINATION "${VELMORA_INSTALL_DIR}")
  install(FILES ${VELMORA_HELP_PAGES} DESTINATION "${VELMORA_INSTALL_DIR}/doc")
  install(FILES ${VELMORA_EXAMPLE_FILES} DESTINATION "${VELMORA_INSTALL_DIR}/examples")
endfunction()
