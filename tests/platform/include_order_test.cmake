# cmake -DORDER=FILE -DCHECK=FILE -DSOURCE_DIR=DIR -DWORK=DIR -P include_order_test.cmake: plants one include in a
# file beside each part's real files and runs the check the build runs (CHECK) with the part's own rule, read from
# ORDER as the build wrote it. An include against the platform's order must fail the check, naming the planted file;
# a lawful one, and each part's real files alone, must pass.
include(${ORDER})

# part | the planted line | pass or fail
set(cases
    "image|#include \"platform/gdi/gdi.h\"|fail"
    "image|#include <platform/ui/widgets.h>|fail"
    "base|#include \"platform/image/picture.h\"|fail"
    "base|#include <platform/testing.h>|fail"
    "display|  #  include \"platform/ui/controls.h\"|fail"
    "display|#include <platform/gdi/device_context.h>|fail"
    "gdi|#include <platform/ui/dialogs.h>|fail"
    "ui|#include \"platform/testing.h\"|fail"
    "ui|#include \"platform/gdi/gdi.h\"|pass"
    "gdi|#include <platform/display/display_backend.h>|pass"
    "display|#include \"platform/image/stretch.h\"|pass"
    "image|#include <platform/colour.h>|pass"
    "image|#include <xcb/xcb.h>|pass"
    "base|#include \"picture.moc\"|pass")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(failures "")

# Runs the check over LIST_FILE with PART's rule; RESULT is pass or fail, OUTPUT what it said.
function(run_check part list_file result output)
  execute_process(
    COMMAND ${CMAKE_COMMAND} "-DALLOWED=${FENESTRIX_ALLOWED_${part}}" "-DDENIED=${FENESTRIX_TESTS_ONLY}"
            -DSOURCE_DIR=${SOURCE_DIR} -DFILES=${list_file} -DSTAMP=${WORK}/stamp -P ${CHECK}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(code EQUAL 0)
    set(${result} pass PARENT_SCOPE)
  else()
    set(${result} fail PARENT_SCOPE)
  endif()
  set(${output} "${out}${err}" PARENT_SCOPE)
endfunction()

foreach(part IN LISTS FENESTRIX_PLATFORM_ORDER)
  run_check(${part} ${FENESTRIX_FILES_${part}} result output)
  if(NOT result STREQUAL "pass")
    string(APPEND failures "\nthe ${part} part's own files fail the check:\n${output}")
  endif()
endforeach()

set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 part)
  list(GET fields 1 line)
  list(GET fields 2 expected)
  math(EXPR n "${n} + 1")
  set(planted ${WORK}/planted_${n}.cpp)
  file(WRITE ${planted} "// planted\n${line}\n")
  file(READ ${FENESTRIX_FILES_${part}} files)
  list(APPEND files ${planted})
  file(WRITE ${WORK}/files_${n} "${files}")
  run_check(${part} ${WORK}/files_${n} result output)
  if(NOT result STREQUAL expected)
    string(APPEND failures "\n${part}: ${line}: expected ${expected}, got ${result}\n${output}")
  elseif(expected STREQUAL "fail" AND NOT output MATCHES "planted_${n}\\.cpp")
    string(APPEND failures "\n${part}: ${line}: failed without naming the planted file:\n${output}")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${n} planted includes judged as expected")
