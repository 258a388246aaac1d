/*
 * Copies a table's key names from its index list into a vector in upper case, and later additions,
 * removals and renames change that copy alone, not the table. Start must come first, or the
 * table's own keys are missing from lookups. Every name stored or sought passes through Upper,
 * except the PRIMARY constant, which is upper case already.
 */
#include "server/sql/binder/chain_key_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/common/diagnostics_area.h"
#include "core/session/ddl_records.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"

namespace trelun {
namespace {

constexpr char kPrimaryKeyName[] = "PRIMARY";

std::string Upper(const char* name) {
  std::string upper(ReadTextField(name, kObjectNameField));
  // toupper is undefined for negative values, which bytes above 127 are where char is signed,
  // hence the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

}  // namespace

void ChainKeyNames::Start(const ObjectInfo& table) {
  // Reading the index list again would bring back names already removed or renamed and list the
  // others twice.
  if (started_) return;
  started_ = true;
  for (const IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    // The primary key is PRIMARY whatever its record calls it.
    const std::string name = index->m_nIndexKind == kKeyPrimary ? std::string(kPrimaryKeyName)
                                                                 : Upper(index->m_sIndexName);
    if (!name.empty()) keys_.push_back(Key{name});
  }
}

std::vector<ChainKeyNames::Key>::const_iterator ChainKeyNames::Find(const char* name) const {
  const std::string upper = Upper(name);
  return std::find_if(keys_.begin(), keys_.end(), [&](const Key& key) { return key.name == upper; });
}

bool ChainKeyNames::Has(const char* name) const { return Find(name) != keys_.end(); }

bool ChainKeyNames::HasPrimary() const { return Has(kPrimaryKeyName); }

void ChainKeyNames::Add(const char* name) {
  if (name[0] != '\0') keys_.push_back(Key{Upper(name)});
}

void ChainKeyNames::AddPrimary() { Add(kPrimaryKeyName); }

void ChainKeyNames::Remove(const char* name) {
  if (auto found = Find(name); found != keys_.end()) keys_.erase(found);
}

void ChainKeyNames::Rename(const char* name, const char* new_name) {
  const auto found = Find(name);
  if (found == keys_.end()) return;
  // Find gives a const iterator, so the entry is reached by its index to be writable.
  keys_[static_cast<size_t>(found - keys_.begin())].name = Upper(new_name);
}

void NoteKeptKey(const char* name) {
  DiagnosticsArea* area = CurrentDiagnostics();
  // Without a diagnostics area the note is dropped.
  if (area == nullptr) return;
  const std::string text = "Duplicate key name '" + std::string(ReadTextField(name, kObjectNameField)) + "'";
  area->Add(ConditionLevel::kNote, 1061, text.c_str());
}

}  // namespace trelun
