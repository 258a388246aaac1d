# Turns message_texts.tsv (code <TAB> English <TAB> Chinese, one row a line,
# lines starting with '#' ignored) into the initialisers of the three message
# tables, sorted by code. Run as:
#   cmake -DINPUT=<tsv> -DOUTPUT=<inc> -P generate_message_tables.cmake
# A malformed row, a repeated code or an empty text stops the build.

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "INPUT and OUTPUT must be given")
endif()

file(READ "${INPUT}" content)
# Texts may hold ';', '[' and ']', which CMake lists treat specially: park
# them on control characters until the rows are written out.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(REPLACE ";" "${semicolon}" content "${content}")
string(REPLACE "[" "${open_bracket}" content "${content}")
string(REPLACE "]" "${close_bracket}" content "${content}")
string(REPLACE "\r" "" content "${content}")
string(REPLACE "\n" ";" lines "${content}")

set(codes)
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^(0|[1-9][0-9]*)\t([^\t]+)\t([^\t]+)$")
    message(FATAL_ERROR "${INPUT}:${line_number}: expected code, English text and Chinese text separated by tabs")
  endif()
  set(code ${CMAKE_MATCH_1})
  if(DEFINED english_${code})
    message(FATAL_ERROR "${INPUT}:${line_number}: code ${code} appears twice")
  endif()
  set(english_${code} "${CMAKE_MATCH_2}")
  set(chinese_${code} "${CMAKE_MATCH_3}")
  list(APPEND codes ${code})
endforeach()
list(SORT codes COMPARE NATURAL)

# A C++ string literal body: backslashes and quotes escaped, parked
# characters restored.
function(to_literal text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "${open_bracket}" "[" text "${text}")
  string(REPLACE "${close_bracket}" "]" text "${text}")
  string(REPLACE "${semicolon}" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(english_rows "")
set(chinese_rows "")
set(wide_rows "")
foreach(code IN LISTS codes)
  to_literal("${english_${code}}" english)
  to_literal("${chinese_${code}}" chinese)
  string(APPEND english_rows "    {${code}, \"${english}\"},\n")
  string(APPEND chinese_rows "    {${code}, \"${chinese}\"},\n")
  string(APPEND wide_rows "    {${code}, u\"${chinese}\"},\n")
endforeach()

set(text "// Generated from core/messages/message_texts.tsv by generate_message_tables.cmake.\n")
string(APPEND text "// Do not edit: change the .tsv file instead.\n\n")
string(APPEND text "constexpr ErrorCodeRecord kEnglishRecords[] = {\n${english_rows}};\n\n")
string(APPEND text "constexpr ErrorCodeRecord kChineseRecords[] = {\n${chinese_rows}};\n\n")
string(APPEND text "constexpr ErrorCodeRecordW kWideRecords[] = {\n${wide_rows}};\n")

# Rewrite only on change, so that an unchanged table recompiles nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
