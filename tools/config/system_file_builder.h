#pragma once
// The image of a new system file: its first 4 MiB, built in memory by the
// format's own allocation and record writers. The header holds the
// instance's name, path and parameters and the MySQL-compatible variables;
// one block each of the kinds 1, 2, 3, 4, 8, 9 and 11 follows, holding the
// system file's own file entry, root, the 33 privileges and the three
// built-in databases. A new file has nothing waiting to be saved, so every
// change mark the writers set is cleared at the end; the change stamps of
// the header and the blocks keep the creation's stamp.
#include <cstdint>
#include <string_view>
#include <vector>

#include "formats/system_file.h"

namespace trelun {

inline constexpr int64_t kSystemImageBytes = 4 * 1024 * 1024;

struct SystemFileSettings {
  int64_t file_size = kSystemImageBytes;
  std::string_view database_name;
  std::string_view database_path;
  uint16_t database_id = 0;
  std::string_view root_password;
  int64_t timestamp = 0;            // file time << 5, of every block and the header
  uint64_t created_file_time = 0;   // root's creation time
  int32_t parameters[kSystemParameterCount] = {};
};

// The stamp a file time gives: 100-ns units shifted left by 5 bits.
constexpr int64_t StampOfFileTime(uint64_t file_time) { return static_cast<int64_t>(file_time << 5); }

// Fills `image` (resized to 4 MiB and zeroed first). kOk, or the code of
// the writer that failed (a name or path that does not fit, a layout fault).
[[nodiscard]] int32_t BuildSystemFileImage(const SystemFileSettings& settings, std::vector<uint8_t>* image);

}  // namespace trelun
