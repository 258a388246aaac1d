# Runs generate_log_entries.cmake on small tables that it must refuse, and on
# one it must accept. Run as:
#   cmake -DGENERATOR=<generate_log_entries.cmake> -DWORK_DIR=<dir> -P log_generator_checks.cmake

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
    COMMAND ${CMAKE_COMMAND} -DINPUT=${tsv} -DOUTPUT=${WORK_DIR}/${case}.h -P ${GENERATOR}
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

# Two events may share a code when their texts differ; rows come out by code.
check(valid "301000030\tkLogIndexRebuilt\t1\tIndex [%s] rebuilt; \"quoted\"\t索引[%s]已重建\n10003001\tkLogAccepted\t3\tAccepted\tzh\n10003001\tkLogAcceptedAgain\t3\tAccepted again\tzh\n" "")
file(READ "${WORK_DIR}/valid.h" header)
string(FIND "${header}" "inline constexpr LogEntry kLogAccepted = {10003001, 3, \"Accepted\", \"zh\"};" accepted)
string(FIND "${header}" "inline constexpr LogEntry kLogIndexRebuilt = {301000030, 1, \"Index [%s] rebuilt; \\\"quoted\\\"\", \"索引[%s]已重建\"};" rebuilt)
if(accepted LESS 0 OR rebuilt LESS 0 OR rebuilt LESS accepted)
  message(FATAL_ERROR "valid: the header lacks an entry or does not sort them by code:\n${header}")
endif()

check(no_level "10003001\tkLogAccepted\tAccepted\tzh\n" "expected code, name, level, English text and Chinese text")
check(level_not_number "10003001\tkLogAccepted\thigh\tAccepted\tzh\n" "expected code, name, level")
check(no_prefix "10003001\tkAccepted\t3\tAccepted\tzh\n" "name 'kAccepted' of code 10003001 is not a C\\+\\+ identifier starting with 'kLog'")
check(reserved "10003001\tkLog__Accepted\t3\tAccepted\tzh\n" "name 'kLog__Accepted'")
check(shared_name "1\tkLogOne\t3\tOne\tzh\n2\tkLogOne\t3\tTwo\tzh\n" "name kLogOne is already the name of the row on line 2")
check(repeated_row "1\tkLogOne\t3\tOne\tzh\n1\tkLogOneAgain\t3\tOne\tzh\n" "the row repeats kLogOne")
