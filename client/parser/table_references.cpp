// The statement's table references: numbered per query block, found from
// the block being parsed outwards.
#include <cstring>
#include <strings.h>

#include "client/parser/condition_parser.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/session/from_records.h"

namespace trelun::client {
namespace {

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Copies a name of up to 64 bytes (MySQL's bound) into a field of the
// reference; false for a longer one.
bool CopyField(char (&field)[68], const char* name) {
  const size_t n = name == nullptr ? 0 : std::strlen(name);
  if (n > ClientSqlParser::kNameField) return false;
  if (n > 0) std::memcpy(field, name, n);
  field[n] = '\0';
  return true;
}

// The deepest query level a block may open.
constexpr uint8_t kDeepestLevel = 31;

}  // namespace

// A reference of the block being parsed; false when a name does not fit.
bool ClientSqlParser::NewReference(const char* database, const char* table, uint8_t kind, const char* alias,
                                   TableRef& ref) const {
  ref = TableRef{};
  if (!CopyField(ref.database, database) || !CopyField(ref.table, table) || !CopyField(ref.alias, alias)) {
    return false;
  }
  ref.kind = kind;
  ref.level = queryLevel_;
  ref.block = blockAtLevel_[queryLevel_];
  return true;
}

int32_t ClientSqlParser::AddTableReference(const char* database, const char* table, uint8_t kind, const char* alias,
                                           uint8_t& number) {
  TableRef ref{};
  if (!NewReference(database, table, kind, alias, ref)) return kExpectedExpression;
  const bool aliased = ref.alias[0] != '\0';
  for (uint32_t i = 0; i < tableRefCount_; ++i) {
    const TableRef& e = tableRefs_[i];
    if (e.block != ref.block || e.level != ref.level) continue;
    if (aliased && e.alias[0] != '\0' && SameName(e.alias, ref.alias)) return kDuplicateTableAlias;
  }
  for (uint32_t i = 0; i < tableRefCount_; ++i) {
    TableRef& e = tableRefs_[i];
    if (e.block != ref.block || e.level != ref.level || e.kind != kind || !SameName(e.database, ref.database) ||
        !SameName(e.table, ref.table)) {
      continue;
    }
    if (!aliased) {
      number = static_cast<uint8_t>(i + 1);
      return kOk;
    }
    if (e.alias[0] == '\0') {
      std::memcpy(e.alias, ref.alias, sizeof ref.alias);
      number = static_cast<uint8_t>(i + 1);
      return kOk;
    }
  }
  if (tableRefCount_ >= 255) return kSelectSyntaxError;
  if (int32_t rc = AddTableRef(ref); rc != kOk) return rc;
  number = static_cast<uint8_t>(tableRefCount_);
  return kOk;
}

int32_t ClientSqlParser::AddFromTableReference(const char* database, const char* table, uint8_t kind, const char* alias,
                                               uint8_t& number) {
  TableRef ref{};
  if (!NewReference(database, table, kind, alias, ref)) return kExpectedExpression;
  ref.fromList = 1;
  const char* exposed = ref.alias[0] != '\0' ? ref.alias : ref.table;
  for (uint32_t i = 0; i < tableRefCount_; ++i) {
    const TableRef& e = tableRefs_[i];
    if (e.block != ref.block || e.fromList == 0) continue;
    if (SameName(e.alias[0] != '\0' ? e.alias : e.table, exposed)) return kDuplicateTableAlias;
  }
  if (tableRefCount_ >= kMostTableReferences) return kPlanTooManyTables;
  if (int32_t rc = AddTableRef(ref); rc != kOk) return rc;
  number = static_cast<uint8_t>(tableRefCount_);
  return kOk;
}

int32_t ClientSqlParser::AddWithTableReference(const char* name, uint8_t& number) {
  if (tableRefCount_ >= kMostTableReferences) return kSelectSyntaxError;
  for (uint32_t i = 0; i < tableRefCount_; ++i) {
    TableRef& e = tableRefs_[i];
    if (e.kind != kTableRefWith || e.database[0] != '\0' || !SameName(e.table, name)) continue;
    e.level = queryLevel_;
    number = static_cast<uint8_t>(i + 1);
    return kOk;
  }
  TableRef ref{};
  if (!NewReference("", name, kTableRefWith, "", ref)) return kExpectedExpression;
  if (int32_t rc = AddTableRef(ref); rc != kOk) return rc;
  number = static_cast<uint8_t>(tableRefCount_);
  return kOk;
}

bool ClientSqlParser::NamesWithQuery(const char* name, bool inScope) const {
  for (uint32_t i = 0; i < tableRefCount_; ++i) {
    const TableRef& e = tableRefs_[i];
    if (e.kind == kTableRefWith && e.fromList == 0 && (!inScope || e.level <= queryLevel_) && SameName(e.table, name)) {
      return true;
    }
  }
  return false;
}

void ClientSqlParser::HideWithQuery(uint8_t number) {
  if (number > 0 && number <= tableRefCount_) tableRefs_[number - 1].level = kOutOfScopeLevel;
}

bool ClientSqlParser::NamesDatabase(const char* name) const {
  for (uint32_t i = 0; i < tableRefCount_; ++i) {
    if (tableRefs_[i].database[0] != '\0' && SameName(tableRefs_[i].database, name)) return true;
  }
  return false;
}

uint8_t ClientSqlParser::FindTableReference(const char* database, const char* name, uint8_t kind) const {
  const bool withDatabase = database != nullptr && database[0] != '\0';
  for (int32_t level = queryLevel_; level >= 0; --level) {
    for (uint32_t i = 0; i < tableRefCount_; ++i) {
      const TableRef& e = tableRefs_[i];
      if (e.level != level || e.block != blockAtLevel_[level]) continue;
      if (kind != 0 && e.kind != kind) continue;
      if (!SameName(e.alias[0] != '\0' ? e.alias : e.table, name)) continue;
      if (withDatabase && !SameName(e.database, database)) continue;
      return static_cast<uint8_t>(i + 1);
    }
  }
  return 0;
}

int32_t ClientSqlParser::EnterQueryBlock() {
  if (queryLevel_ >= kDeepestLevel || nextBlockOrdinal_ == 255) return kSelectSyntaxError;
  ++queryLevel_;
  blockAtLevel_[queryLevel_] = nextBlockOrdinal_++;
  return kOk;
}

void ClientSqlParser::LeaveQueryBlock() {
  if (queryLevel_ == 0) return;
  blockAtLevel_[queryLevel_] = 0;
  --queryLevel_;
}

int32_t ClientSqlParser::ParseConditionText(const char* text, size_t length, uint32_t& root, bool aggregates) {
  root = 0;
  if (text == nullptr && length > 0) return kNullArgument;
  markers_.Clear();
  nestingDepth_ = 0;
  errorWord_ = 0;
  head_ = nullptr;
  document_.Reset();
  const uint64_t wanted = uint64_t{length} * 8 + kDataSizeUnit;
  if (wanted > UINT32_MAX) return kOutOfMemory;
  if (document_.AllocMainBuffer(nullptr, static_cast<uint32_t>(wanted)) != kOk) return kOutOfMemory;
  uint32_t headHandle = 0;
  if (int32_t rc = AllocClientRecord(document_, ClientRecord::kStatementHead, head_, headHandle); rc != kOk) {
    return rc;
  }
  working_.assign(length + 1, '\0');
  if (length > 0) std::memcpy(working_.data(), text, length);
  workingText_ = std::string_view(working_.data(), length);
  TokenList list;
  if (int32_t rc = SplitWords(working_.data(), length, 0, list); rc != kOk) return rc;
  ConditionRange range;
  range.end = list.count;
  range.aggregatesAllowed = aggregates;
  return ParseClientCondition(*this, list, range, root);
}

}  // namespace trelun::client
