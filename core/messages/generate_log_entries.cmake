# Turns log_entries.tsv (code <TAB> name <TAB> level <TAB> English <TAB>
# Chinese, one row a line, lines starting with '#' ignored) into the header
# of the named log entries (inline constexpr LogEntry <name> = {code, level,
# English, Chinese};), sorted by code. Run as:
#   cmake -DINPUT=<tsv> -DOUTPUT=<header> -P generate_log_entries.cmake
# A malformed row, a level that is not a number, a name that is not a C++
# identifier starting with "kLog" or that another row has, a row that
# repeats another one's code, level and texts, or an empty text stops the
# build. One code may name several events whose texts differ.

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "INPUT and OUTPUT must be given")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/tsv_text.cmake)
read_tsv_lines("${INPUT}" lines)

set(rows)
set(line_number 0)
foreach(line IN LISTS lines)
  math(EXPR line_number "${line_number} + 1")
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  if(NOT line MATCHES "^(0|[1-9][0-9]*)\t([^\t]+)\t(0|[1-9][0-9]*)\t([^\t]+)\t([^\t]+)$")
    message(FATAL_ERROR "${INPUT}:${line_number}: expected code, name, level, English text and Chinese text separated by tabs")
  endif()
  set(code ${CMAKE_MATCH_1})
  set(name "${CMAKE_MATCH_2}")
  set(level ${CMAKE_MATCH_3})
  set(english "${CMAKE_MATCH_4}")
  set(chinese "${CMAKE_MATCH_5}")
  # A C++ identifier starting with "kLog"; no "__", which C++ reserves.
  if(NOT name MATCHES "^kLog[A-Za-z0-9_]+$" OR name MATCHES "__")
    message(FATAL_ERROR "${INPUT}:${line_number}: name '${name}' of code ${code} is not a C++ identifier starting with 'kLog'")
  endif()
  if(DEFINED line_of_${name})
    message(FATAL_ERROR "${INPUT}:${line_number}: name ${name} is already the name of the row on line ${line_of_${name}}")
  endif()
  string(MD5 key "${code}\t${level}\t${english}\t${chinese}")
  if(DEFINED row_of_${key})
    message(FATAL_ERROR "${INPUT}:${line_number}: the row repeats ${row_of_${key}}: one event has one entry")
  endif()
  set(row_of_${key} ${name})
  set(line_of_${name} ${line_number})
  # Sorted by code, then by name: a zero-padded code leads the sort key.
  string(LENGTH "${code}" digits)
  math(EXPR pad "12 - ${digits}")
  string(REPEAT "0" ${pad} zeros)
  list(APPEND rows "${zeros}${code}:${name}")
  set(code_${name} ${code})
  set(level_${name} ${level})
  set(english_${name} "${english}")
  set(chinese_${name} "${chinese}")
endforeach()
list(SORT rows)

set(entry_rows "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[0-9]+:" "" name "${row}")
  to_literal("${english_${name}}" english)
  to_literal("${chinese_${name}}" chinese)
  string(APPEND entry_rows "inline constexpr LogEntry ${name} = {${code_${name}}, ${level_${name}}, \"${english}\", \"${chinese}\"};\n")
endforeach()

set(text "#pragma once\n")
string(APPEND text "// Generated from core/messages/log_entries.tsv by generate_log_entries.cmake.\n")
string(APPEND text "// Do not edit: change the .tsv file instead.\n")
string(APPEND text "// The named log entries: code, level, English and Chinese text.\n")
string(APPEND text "#include \"core/messages/log_entry.h\"\n\nnamespace trelun {\n\n${entry_rows}\n}  // namespace trelun\n")
write_if_changed("${OUTPUT}" "${text}")
