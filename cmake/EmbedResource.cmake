# Script mode (cmake -P): turns the file INPUT into a C++ source OUTPUT that
# defines the resource entry SYMBOL (TYPE, ID and the file's bytes) for the
# resource table that trelun_embed_resource generates.
#   cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DSYMBOL=<identifier>
#         -DTYPE=<name> -DID=<number> -P EmbedResource.cmake

foreach(var INPUT OUTPUT SYMBOL TYPE ID)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "EmbedResource.cmake needs -D${var}=...")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")

if(size EQUAL 0)
  set(bytes "0")
else()
  # 16 bytes a line, each as 0xNN.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(line "")
  foreach(i RANGE 1 16)
    string(APPEND line "0x..,")
  endforeach()
  string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
endif()

file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by cmake/EmbedResource.cmake. Do not edit.
#include \"platform/resource_table.h\"

namespace trelun::platform::detail {
namespace {

alignas(16) const unsigned char kBytes[] = {
  ${bytes}
};

}  // namespace

// Constant-initialised: valid before any dynamic initialiser runs.
extern const EmbeddedResource ${SYMBOL} = {\"${TYPE}\", ${ID}u, kBytes, ${size}};

}  // namespace trelun::platform::detail
")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
