#pragma once
// The statements that add an instance's data files once its services run,
// one per size above 0, in a fixed order: memory data, memory index,
// memory hash, table and index file. The database path goes inside single
// quotes with every quote in it doubled, so no path can end the literal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace trelun {

struct DataFileKind {
  const char* clause;      // "DATAFILE"
  const char* file_name;   // "TrelunDataFile.dbf"
  const char* tablespace;  // "TrelunDataFile"
};

inline constexpr int32_t kDataFileKindCount = 5;
extern const DataFileKind kDataFileKinds[kDataFileKindCount];

// The longest file name of the table: a database path leaves room for it.
size_t LongestDataFileName();

// One statement per size above 0 (sizes in MB, in the table's order), each
// ending in ";\n".
std::string DataFileStatements(std::string_view database_path, const int32_t (&sizes_mb)[kDataFileKindCount]);

// The text with every single quote doubled.
std::string DoubledQuotes(std::string_view text);

}  // namespace trelun
