# What a Windows executable carries beyond its code: the manifest, the
# version resource and, for a program that runs from removable media, the
# run-from-swap flags. Included by the top-level CMakeLists for mingw builds.
#
#   add_windows_resources(TARGET <target> FILE_NAME <name.EXE>
#                         DESCRIPTION <text> EXECUTION_LEVEL <level>
#                         [ICON <file.ico>])
#   set_run_from_swap(<target>)
#
# The version comes from INSTALL_VERSION, the names from INSTALL_COMPANY_NAME
# and INSTALL_PRODUCT_NAME, the copyright from INSTALL_COPYRIGHT_SHOWN (all set
# in the top-level CMakeLists from cmake/settings.tsv).

enable_language(RC)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(WINDOWS_RESOURCES_DIR ${CMAKE_CURRENT_LIST_DIR})

# A value inside a double-quoted resource string: the resource compiler reads
# backslash escapes, and a quote is written twice.
function(_rc_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\"\"" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

function(add_windows_resources)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "TARGET;FILE_NAME;DESCRIPTION;EXECUTION_LEVEL;ICON" "")
  foreach(required TARGET FILE_NAME DESCRIPTION EXECUTION_LEVEL)
    if(NOT ARG_${required})
      message(FATAL_ERROR "add_windows_resources: ${required} is missing")
    endif()
  endforeach()
  if(NOT ARG_EXECUTION_LEVEL MATCHES "^(asInvoker|highestAvailable|requireAdministrator)$")
    message(FATAL_ERROR "add_windows_resources: unknown EXECUTION_LEVEL ${ARG_EXECUTION_LEVEL}")
  endif()

  set(EXECUTION_LEVEL ${ARG_EXECUTION_LEVEL})
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${ARG_TARGET}_resources)
  set(MANIFEST_FILE ${generated}/${ARG_FILE_NAME}.manifest)
  configure_file(${WINDOWS_RESOURCES_DIR}/windows_manifest.xml.in ${MANIFEST_FILE} @ONLY)

  # FILEVERSION wants four numbers; missing parts of the version are 0.
  string(REPLACE "." ";" VERSION_NUMBERS "${INSTALL_VERSION}")
  list(LENGTH VERSION_NUMBERS count)
  while(count LESS 4)
    list(APPEND VERSION_NUMBERS 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN VERSION_NUMBERS "," VERSION_NUMBERS)
  _rc_string(RC_VERSION "${INSTALL_VERSION}")

  get_filename_component(internal_name ${ARG_FILE_NAME} NAME_WE)
  _rc_string(RC_COMPANY_NAME "${INSTALL_COMPANY_NAME}")
  _rc_string(RC_PRODUCT_NAME "${INSTALL_PRODUCT_NAME}")
  _rc_string(RC_COPYRIGHT "${INSTALL_COPYRIGHT_SHOWN}")
  _rc_string(RC_DESCRIPTION "${ARG_DESCRIPTION}")
  _rc_string(RC_FILE_NAME "${ARG_FILE_NAME}")
  _rc_string(RC_INTERNAL_NAME "${internal_name}")
  _rc_string(RC_MANIFEST_FILE "${MANIFEST_FILE}")
  # The first icon group is the one Explorer shows for the program.
  set(RC_ICON "")
  set(depends ${MANIFEST_FILE})
  if(ARG_ICON)
    _rc_string(icon_file "${ARG_ICON}")
    set(RC_ICON "1 ICON \"${icon_file}\"")
    list(APPEND depends ${ARG_ICON})
  endif()
  configure_file(${WINDOWS_RESOURCES_DIR}/windows_resources.rc.in ${generated}/resources.rc @ONLY)

  target_sources(${ARG_TARGET} PRIVATE ${generated}/resources.rc)
  # windres does not see that the script names the manifest and the icon.
  set_source_files_properties(${generated}/resources.rc PROPERTIES OBJECT_DEPENDS "${depends}")
endfunction()

# Windows pages a program in from its image file as it runs. Started from a
# floppy that is then changed, or from a share that goes away, it would read
# the wrong bytes; these flags make Windows copy the image to swap first.
function(set_run_from_swap target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${Python3_EXECUTABLE} ${WINDOWS_RESOURCES_DIR}/run_from_swap.py $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
