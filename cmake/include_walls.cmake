# Walls between the libraries of src/: a file may include, of the project's own headers, only those of its own
# folder, of the folders of the libraries its library links (directly or through others), the platform's common
# headers at the top of src/platform/, and the headers of the platform's parts its library or those it links name.
# So a handler in holes/ cannot include capture/capture.h, and only the platform itself sees its display backends.
# Inside the platform the parts stand in one order (FENESTRIX_PLATFORM_ORDER, lowest first): a file of a part
# includes, of the platform's headers, only its own part's and those of the parts below it. The base is the files at
# the top of src/platform/; testing.h, for tests only, is above every part and below none.
# Includes in angle brackets count as quoted ones do. The checks run in the build, before the library compiles, and
# fail it on a forbidden include.

set(FENESTRIX_PLATFORM_ORDER base image display gdi ui)
# Only tests include the widgets behind the controls.
set(FENESTRIX_TESTS_ONLY "^platform/testing\\.h$")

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
    set(denied "")
    if(NOT folder STREQUAL "platform")
      set(denied "-DDENIED=${FENESTRIX_TESTS_ONLY}")
    endif()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h)
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_walls.stamp)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}_walls.files "${files}")
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} "-DALLOWED=^(${allowed})" ${denied} -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}
              -DFILES=${CMAKE_CURRENT_BINARY_DIR}/${target}_walls.files -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      COMMENT "Checking the includes of ${target}" VERBATIM)
    add_custom_target(${target}_walls DEPENDS ${stamp})
    add_dependencies(${target} ${target}_walls)
  endforeach()
endfunction()

# The files of one part of the platform, into OUT.
function(fenestrix_platform_part_files part out)
  set(dir ${CMAKE_CURRENT_SOURCE_DIR}/platform)
  if(part STREQUAL "base")
    file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    list(FILTER files EXCLUDE REGEX "/testing\\.(h|cpp)$")
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${dir}/${part}/*.cpp ${dir}/${part}/*.h)
  endif()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# Adds to TARGET (the platform's library) a check of each part's includes against the order. The regular
# expressions each part is held to are also written to platform_order.cmake in the build folder, for the test that
# plants includes against them.
function(fenestrix_check_platform_order target)
  set(allowed "")
  set(stamps "")
  set(order_file ${CMAKE_CURRENT_BINARY_DIR}/platform_order.cmake)
  set(order "set(FENESTRIX_PLATFORM_ORDER ${FENESTRIX_PLATFORM_ORDER})\nset(FENESTRIX_TESTS_ONLY \"${FENESTRIX_TESTS_ONLY}\")\n")
  foreach(part IN LISTS FENESTRIX_PLATFORM_ORDER)
    if(part STREQUAL "base")
      list(APPEND allowed "platform/[^/]+$")
    else()
      list(APPEND allowed "platform/${part}/")
    endif()
    list(JOIN allowed "|" joined)
    fenestrix_platform_part_files(${part} files)
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/platform_${part}_order.files)
    file(WRITE ${list_file} "${files}")
    string(APPEND order "set(FENESTRIX_ALLOWED_${part} \"^(${joined})\")\nset(FENESTRIX_FILES_${part} \"${list_file}\")\n")
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/platform_${part}_order.stamp)
    add_custom_command(OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} "-DALLOWED=^(${joined})" "-DDENIED=${FENESTRIX_TESTS_ONLY}"
              -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DFILES=${list_file} -DSTAMP=${stamp}
              -P ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/check_includes.cmake
      COMMENT "Checking the order of the platform's ${part} part" VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  string(REPLACE "\\" "\\\\" order "${order}")
  file(WRITE ${order_file} "${order}")
  add_custom_target(${target}_order DEPENDS ${stamps})
  add_dependencies(${target} ${target}_order)
endfunction()
