# Walls between the libraries of src/: a file may include, of the project's own headers, only those of its own
# folder, of the folders of the libraries its library links (directly or through others), the platform's common
# headers at the top of src/platform/, and the headers of the platform's parts its library or those it links name.
# So a handler in holes/ cannot include capture/capture.h, and only the platform itself sees its display backends.
# The check runs in the build, before the library compiles, and fails it on a forbidden include.

# Names TARGET's folder under src/ and the platform parts (display, image, ui, gdi) its own files include.
function(fenestrix_walls target folder)
  set_property(TARGET ${target} PROPERTY FENESTRIX_FOLDER ${folder})
  set_property(TARGET ${target} PROPERTY FENESTRIX_PARTS "${ARGN}")
endfunction()

function(fenestrix_linked_closure target out)
  set(seen ${${out}})
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(TARGET ${link} AND link MATCHES "^fenestrix_" AND NOT link IN_LIST seen)
      list(APPEND seen ${link})
      fenestrix_linked_closure(${link} seen)
    endif()
  endforeach()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Adds the check to every target given a folder by fenestrix_walls.
function(fenestrix_check_walls)
  foreach(target IN LISTS ARGN)
    set(closure ${target})
    fenestrix_linked_closure(${target} closure)
    get_target_property(folder ${target} FENESTRIX_FOLDER)
    set(allowed "${folder}/")
    foreach(linked IN LISTS closure)
      get_target_property(linked_folder ${linked} FENESTRIX_FOLDER)
      if(linked_folder STREQUAL "platform")
        list(APPEND allowed "platform/[^/]+$")
      elseif(linked_folder)
        list(APPEND allowed "${linked_folder}/")
      endif()
      get_target_property(parts ${linked} FENESTRIX_PARTS)
      foreach(part IN LISTS parts)
        list(APPEND allowed "platform/${part}/")
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES allowed)
    list(JOIN allowed "|" allowed)
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_walls.stamp)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_walls.files "${files}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} "-DALLOWED=^(${allowed})" -DFILES=${CMAKE_CURRENT_BINARY_DIR}/${target}_walls.files -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      COMMENT "Checking the includes of ${target}" VERBATIM)
    add_custom_target(${target}_walls DEPENDS ${stamp})
    add_dependencies(${target} ${target}_walls)
  endforeach()
endfunction()
