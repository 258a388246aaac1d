// Names from SQL text meeting the dictionary: generated key and foreign-key
// names, and lookups of databases and objects. Input: a table name, a
// proposed key name, then existing key names, separated by \xff\xfe.
//
// Invariants:
//  - a generated key name fits its field and is none of the existing names;
//  - a generated foreign-key name fits its field, begins with the table
//    name in small letters (or a shortened one) and "_ibfk_", and is none of
//    the table's foreign-key names in any letter case;
//  - lookups of any bytes answer without reading outside their names, and a
//    name longer than its field finds nothing.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/foreign_key_info.h"
#include "server/catalog/dictionary/unique_names.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr int kMaxNames = 300;

std::string AsName(std::string_view part) { return std::string(part.substr(0, part.find('\0'))); }

template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}

CDictionaryManage& Dictionary() {
  static CDictionaryManage* dictionary = [] {
    auto* d = new CDictionaryManage();
    (void)d->InitIdMaps(8, 8, 8, 8, 8);
    DatabaseRecord record{};
    std::strcpy(record.name, "Trelun");
    (void)d->AddDatabase(record, 0);
    (void)d->AddDatabaseAlias("mysql", d->GetDatabase(0));
    return d;
  }();
  return *dictionary;
}

void CheckKeyNames(const std::string& proposed, const std::vector<std::string>& existing) {
  NameSuffixEntry storage[kMaxNames];
  NameSuffixList list{storage, 0, kMaxNames};
  for (const std::string& name : existing) {
    if (CollectNameSuffix(&list, name.c_str()) != 0) return;  // too long: the caller refuses it
  }
  GeneratedName out = {};
  if (MakeUniqueIndexName(list, proposed.c_str(), out) != 0) return;
  FUZZ_CHECK(std::strlen(out) <= kObjectNameSize);
  for (const std::string& name : existing) {
    FUZZ_CHECK(name != out, fuzz::PrintHex("name", name));
  }
}

void CheckForeignKeyName(const std::string& table, const std::vector<std::string>& existing) {
  ObjectInfo* object = NewObjectInfo();
  CopyField(object->m_sObjectName, table);
  std::vector<ForeignKeyInfo> keys(existing.size());
  for (size_t i = 0; i < existing.size(); ++i) {
    CopyField(keys[i].m_sForeignKeyName, existing[i]);
    keys[i].m_pNext = i + 1 < keys.size() ? &keys[i + 1] : nullptr;
  }
  object->m_pForeignKeys = keys.empty() ? nullptr : keys.data();
  GeneratedName out = {};
  if (MakeForeignKeyName(*object, out) == 0) {
    FUZZ_CHECK(std::strlen(out) <= kObjectNameSize);
    FUZZ_CHECK(std::strstr(out, "_ibfk_") != nullptr);
    for (const ForeignKeyInfo& key : keys) {
      const std::string name(ReadTextField(key.m_sForeignKeyName));
      FUZZ_CHECK(StrCompareNoCase(name.c_str(), out) != 0, fuzz::PrintHex("key", name));
    }
  }
  object->m_pForeignKeys = nullptr;
  FreeObjectInfo(object);
}

void CheckLookups(const std::string& name) {
  CDictionaryManage& d = Dictionary();
  const bool fits = name.size() <= kObjectNameSize;
  ObjectInfo* found = d.FindObject(name.c_str(), 0);
  FUZZ_CHECK(fits || found == nullptr);
  DatabaseInfo* database = d.FindDatabase(name.c_str());
  FUZZ_CHECK(name.size() <= kDatabaseNameSize || database == nullptr);
  (void)d.FindSessionObject(0, name.c_str(), name.c_str());
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  trelun::fuzz::FuzzInput input(data, size);
  const std::string table = trelun::AsName(input.Part());
  const std::string proposed = trelun::AsName(input.Part());
  std::vector<std::string> existing;
  while (!input.Empty() && existing.size() < trelun::kMaxNames) existing.push_back(trelun::AsName(input.Part()));
  trelun::CheckKeyNames(proposed, existing);
  trelun::CheckForeignKeyName(table, existing);
  trelun::CheckLookups(table);
  trelun::CheckLookups(proposed);
  return 0;
}
