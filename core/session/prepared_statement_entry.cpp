#include "core/session/prepared_statement_entry.h"

#include <cstdlib>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/maps/trelun_map_cache.h"

namespace trelun {

PreparedStatementEntry* MakePreparedStatementEntry(std::string_view name, std::string_view text) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return nullptr;
  const size_t textOffset = PreparedStatementEntry::kNameOffset + name.size() + 1;
  void* block = std::malloc(textOffset + text.size() + 1);
  if (block == nullptr) return nullptr;
  auto* entry = static_cast<PreparedStatementEntry*>(block);
  entry->text_offset = static_cast<int32_t>(textOffset);
  entry->text_length = static_cast<int32_t>(text.size());
  char* bytes = static_cast<char*>(block);
  std::memcpy(bytes + PreparedStatementEntry::kNameOffset, name.data(), name.size());
  bytes[PreparedStatementEntry::kNameOffset + name.size()] = '\0';
  if (!text.empty()) std::memcpy(bytes + textOffset, text.data(), text.size());
  bytes[textOffset + text.size()] = '\0';
  return entry;
}

int32_t StorePreparedStatement(CTrelunMapCache& map, std::string_view name, std::string_view text) {
  if (name.empty()) return kBadArgument;
  PreparedStatementEntry* entry = MakePreparedStatementEntry(name, text);
  if (entry == nullptr) return name.find('\0') != std::string_view::npos ? kBadArgument : kOutOfMemory;
  // The key lives in the entry itself, so it stays valid as long as the entry.
  const int32_t rc = map.SetAt(entry->Name(), entry);
  if (rc != kOk) {
    std::free(entry);
    return kOutOfMemory;
  }
  return kOk;
}

const PreparedStatementEntry* FindPreparedStatement(const CTrelunMapCache& map, const char* name) {
  return static_cast<const PreparedStatementEntry*>(map.Lookup(name));
}

}  // namespace trelun
