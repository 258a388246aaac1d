#include "tools/config/data_file_statements.h"

#include <algorithm>
#include <cstring>

namespace trelun {

const DataFileKind kDataFileKinds[kDataFileKindCount] = {
    {"DATAFILE", "TrelunDataFile.dbf", "TrelunDataFile"},
    {"TREEFILE", "TrelunTreeFile.dbf", "TrelunTreeFile"},
    {"KVFILE", "TrelunKVFile.dbf", "TrelunKVFile"},
    {"TABLEFILE", "TableFile.dbf", "TableFile"},
    {"INDEXFILE", "IndexFile.dbf", "IndexFile"},
};

size_t LongestDataFileName() {
  size_t longest = 0;
  for (const DataFileKind& kind : kDataFileKinds) longest = std::max(longest, std::strlen(kind.file_name));
  return longest;
}

std::string DoubledQuotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string DataFileStatements(std::string_view database_path, const int32_t (&sizes_mb)[kDataFileKindCount]) {
  const std::string path = DoubledQuotes(database_path);
  std::string out;
  for (int32_t i = 0; i < kDataFileKindCount; ++i) {
    if (sizes_mb[i] <= 0) continue;
    const DataFileKind& kind = kDataFileKinds[i];
    out.append("ALTER SYSTEM ADD ").append(kind.clause).append(" '").append(path).append(kind.file_name);
    out.append("' TABLESPACE '").append(kind.tablespace).append("' ");
    out.append(std::to_string(sizes_mb[i])).append("MB;\n");
  }
  return out;
}

}  // namespace trelun
