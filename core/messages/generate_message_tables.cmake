# Turns message_texts.tsv (code <TAB> name <TAB> English <TAB> Chinese, one
# row a line, lines starting with '#' ignored) into the initialisers of the
# three message tables, sorted by code, and into the header of the named
# constants (inline constexpr int32_t <name> = <code>;). Run as:
#   cmake -DINPUT=<tsv> -DOUTPUT=<inc> -DCODES_OUTPUT=<header>
#         -P generate_message_tables.cmake
# A malformed row, a repeated code, a name that is not a C++ identifier
# starting with 'k' or that another code has, or an empty text stops the build.

if(NOT INPUT OR NOT OUTPUT OR NOT CODES_OUTPUT)
  message(FATAL_ERROR "INPUT, OUTPUT and CODES_OUTPUT must be given")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/tsv_text.cmake)
read_tsv_lines("${INPUT}" lines)

set(codes)
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^(0|[1-9][0-9]*)\t([^\t]+)\t([^\t]+)\t([^\t]+)$")
    if(line MATCHES "^(0|[1-9][0-9]*)\t([^\t]+)\t([^\t]+)$")
      message(FATAL_ERROR "${INPUT}:${line_number}: code ${CMAKE_MATCH_1} has no name: expected code, name, English text and Chinese text separated by tabs")
    endif()
    message(FATAL_ERROR "${INPUT}:${line_number}: expected code, name, English text and Chinese text separated by tabs")
  endif()
  set(code ${CMAKE_MATCH_1})
  set(name "${CMAKE_MATCH_2}")
  set(english "${CMAKE_MATCH_3}")
  set(chinese "${CMAKE_MATCH_4}")
  if(DEFINED english_${code})
    message(FATAL_ERROR "${INPUT}:${line_number}: code ${code} appears twice")
  endif()
  # A C++ identifier starting with 'k'; no "__", which C++ reserves.
  if(NOT name MATCHES "^k[A-Za-z0-9_]*$" OR name MATCHES "__")
    message(FATAL_ERROR "${INPUT}:${line_number}: name '${name}' of code ${code} is not a C++ identifier starting with 'k'")
  endif()
  if(DEFINED code_of_${name})
    message(FATAL_ERROR "${INPUT}:${line_number}: name ${name} of code ${code} is already the name of code ${code_of_${name}}")
  endif()
  set(code_of_${name} ${code})
  set(name_${code} "${name}")
  set(english_${code} "${english}")
  set(chinese_${code} "${chinese}")
  list(APPEND codes ${code})
endforeach()
list(SORT codes COMPARE NATURAL)

# A one-line comment: parked characters restored, surrounding blanks dropped.
function(to_comment text out)
  string(REPLACE "${open_bracket}" "[" text "${text}")
  string(REPLACE "${close_bracket}" "]" text "${text}")
  string(REPLACE "${semicolon}" ";" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(english_rows "")
set(chinese_rows "")
set(wide_rows "")
set(code_rows "")
foreach(code IN LISTS codes)
  to_literal("${english_${code}}" english)
  to_literal("${chinese_${code}}" chinese)
  to_comment("${english_${code}}" comment)
  string(APPEND english_rows "    {${code}, \"${english}\"},\n")
  string(APPEND chinese_rows "    {${code}, \"${chinese}\"},\n")
  string(APPEND wide_rows "    {${code}, u\"${chinese}\"},\n")
  string(APPEND code_rows "inline constexpr int32_t ${name_${code}} = ${code};  // ${comment}\n")
endforeach()

set(text "// Generated from core/messages/message_texts.tsv by generate_message_tables.cmake.\n")
string(APPEND text "// Do not edit: change the .tsv file instead.\n\n")
string(APPEND text "constexpr ErrorCodeRecord kEnglishRecords[] = {\n${english_rows}};\n\n")
string(APPEND text "constexpr ErrorCodeRecord kChineseRecords[] = {\n${chinese_rows}};\n\n")
string(APPEND text "constexpr ErrorCodeRecordW kWideRecords[] = {\n${wide_rows}};\n")
write_if_changed("${OUTPUT}" "${text}")

set(text "#pragma once\n")
string(APPEND text "// Generated from core/messages/message_texts.tsv by generate_message_tables.cmake.\n")
string(APPEND text "// Do not edit: change the .tsv file instead.\n")
string(APPEND text "// The named result codes, one a message code; the comment is its English text.\n")
string(APPEND text "#include <cstdint>\n\nnamespace trelun {\n\n${code_rows}\n}  // namespace trelun\n")
write_if_changed("${CODES_OUTPUT}" "${text}")
