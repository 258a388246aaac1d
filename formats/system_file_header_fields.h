#pragma once
// Header fields with rules of their own: the format's geometry of a new
// image, the 59 system parameters (numbers outside 1 to 59 are refused), and
// the texts, which readers bound by their field and writers refuse when
// they do not fit with their terminator. Paths are UTF-8 POSIX paths; the
// database path ends in "/".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text/text_field.h"
#include "formats/system_file_image.h"

namespace trelun {

// Writes the header fields that make an empty image of `file_size` bytes
// (zeroed by the caller) one that the allocation rule can fill: magic,
// geometry, counters, format version. Everything an instance chooses
// (parameters, names, paths, database id) is left to the creator.
void WriteSystemFileGeometry(const SystemFileImage& image, int64_t file_size, int64_t timestamp);

// Parameter n (1 to 59) at header offset 966 + 4n; 25 for any other n, 4
// without an image. A write stamps the header.
[[nodiscard]] int32_t ReadSystemParameter(const SystemFileImage& image, int32_t n, int32_t* value);
[[nodiscard]] int32_t WriteSystemParameter(const SystemFileImage& image, int32_t n, int32_t value,
                                           int64_t timestamp);

// Fields are read with ReadTextField (core/text/text_field.h).
// Writes a text and zero-pads the field; 25 when it holds a NUL or does not
// fit with its terminator.
[[nodiscard]] int32_t WriteTextField(char* field, size_t width, std::string_view text);

// The database path of the header (offset 198). A write adds the final "/"
// when it is missing, refuses an empty or too long path with 25, and stamps
// the header.
std::string_view ReadDatabasePath(const SystemFileImage& image);
[[nodiscard]] int32_t WriteDatabasePath(const SystemFileImage& image, std::string_view path, int64_t timestamp);

// The path of a QuoltFileRecord in place (record offset 8, 256 bytes).
std::string_view ReadFileRecordPath(const uint8_t* file_record);
[[nodiscard]] int32_t WriteFileRecordPath(uint8_t* file_record, std::string_view path);

}  // namespace trelun
