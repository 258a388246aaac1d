# What the generators of core/messages share: reading a .tsv table into
# lines and writing its texts as C++ string literals. Included by
# generate_message_tables.cmake and generate_log_entries.cmake.

# Texts may hold ';', '[' and ']', which CMake lists treat specially: they
# are parked on control characters until the rows are written out.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)

# The lines of <input>, texts parked, as the list <out>.
function(read_tsv_lines input out)
  file(READ "${input}" content)
  string(REPLACE ";" "${semicolon}" content "${content}")
  string(REPLACE "[" "${open_bracket}" content "${content}")
  string(REPLACE "]" "${close_bracket}" content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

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

# Rewrites a file only on change, so that an unchanged table recompiles
# nothing.
function(write_if_changed path text)
  if(EXISTS "${path}")
    file(READ "${path}" previous)
    if(previous STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${path}" "${text}")
endfunction()
