# Runs generate_message_tables.cmake on small tables that it must refuse, and
# on one it must accept. Run as:
#   cmake -DGENERATOR=<generate_message_tables.cmake> -DWORK_DIR=<dir> -P generator_checks.cmake

if(NOT GENERATOR OR NOT WORK_DIR)
  message(FATAL_ERROR "GENERATOR and WORK_DIR must be given")
endif()
file(MAKE_DIRECTORY "${WORK_DIR}")

# Generates from <rows>; the run must fail with <expected> in its message, or
# succeed when <expected> is empty.
function(check case rows expected)
  set(tsv "${WORK_DIR}/${case}.tsv")
  file(WRITE "${tsv}" "# header line\n${rows}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DINPUT=${tsv} -DOUTPUT=${WORK_DIR}/${case}.inc
            -DCODES_OUTPUT=${WORK_DIR}/${case}.h -P ${GENERATOR}
    RESULT_VARIABLE result ERROR_VARIABLE error OUTPUT_QUIET)
  # CMake wraps long messages; compare them as one line.
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${case}: refused a valid table:\n${error}")
    endif()
  elseif(result EQUAL 0)
    message(FATAL_ERROR "${case}: accepted a table it must refuse")
  elseif(NOT error MATCHES "${expected}")
    message(FATAL_ERROR "${case}: refused for the wrong reason (wanted '${expected}'):\n${error}")
  endif()
endfunction()

check(valid "0\tkOk\tOK\tok-zh\n302\tkTableNotFound\tTable '%s' doesn't exist\tzh\n" "")
file(READ "${WORK_DIR}/valid.h" header)
if(NOT header MATCHES "inline constexpr int32_t kTableNotFound = 302;  // Table '%s' doesn't exist\n")
  message(FATAL_ERROR "valid: the header lacks the constant of code 302:\n${header}")
endif()

check(no_name "0\tkOk\tOK\tok-zh\n7\tText seven\tzh\n" "code 7 has no name")
check(lower_case "0\tok\tOK\tok-zh\n" "name 'ok' of code 0 is not a C\\+\\+ identifier")
check(not_identifier "0\tkNot-Ok\tOK\tok-zh\n" "name 'kNot-Ok' of code 0")
check(starts_with_digit "0\tk1\tOK\tok-zh\n1\t1k\tFailed\tzh\n" "name '1k' of code 1")
check(reserved "0\tk__Ok\tOK\tok-zh\n" "name 'k__Ok' of code 0")
check(shared_name "0\tkOk\tOK\tok-zh\n1\tkOk\tFailed\tzh\n" "name kOk of code 1 is already the name of code 0")
check(repeated_code "0\tkOk\tOK\tok-zh\n0\tkOkAgain\tOK\tok-zh\n" "code 0 appears twice")
