// The parser object: its table references, its words' ids, the head fields
// every statement parser writes and the closing step.
#include "client/parser/parse_sql.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "core/common/result_codes.h"
#include "core/session/statement_records.h"

namespace trelun::client {

ClientSqlParser::ClientSqlParser() : keywords_(GetKeywordTable()) {}

ClientSqlParser::~ClientSqlParser() = default;

// Block ordinals restart at 1 because 0 means outside any block. The table reference array keeps
// its memory and capacity; only its count goes back to 0.
void ClientSqlParser::ResetStatementState() {
  tableRefCount_ = 0;
  markers_.Clear();
  queryLevel_ = 0;
  nextBlockOrdinal_ = 1;
  std::memset(blockAtLevel_, 0, sizeof blockAtLevel_);
  nestingDepth_ = 0;
  operandDual = nullptr;
  errorWord_ = 0;
  head_ = nullptr;
  aliases_.clear();
}

bool ClientSqlParser::NamesSelectAlias(const char* word, size_t length) const {
  for (const std::string& alias : aliases_) {
    // Sizes are compared first, so an alias "now" does not match the word "nowadays".
    if (alias.size() == length && strncasecmp(alias.data(), word, length) == 0) return true;
  }
  return false;
}

int32_t ClientSqlParser::AddTableRef(const TableRef& ref) {
  if (tableRefs_ == nullptr || tableRefCount_ == tableRefCapacity_) {
    // The capacity field holds 16 before any array exists, so the first allocation uses it
    // undoubled; later ones go 32, 64 and so on.
    const uint32_t capacity = tableRefs_ == nullptr ? tableRefCapacity_ : tableRefCapacity_ * 2;
    // Doubling past the range of uint32_t wraps to a smaller number, which is caught here.
    if (capacity < tableRefCapacity_) return kOutOfMemory;
    std::unique_ptr<TableRef[]> grown(new (std::nothrow) TableRef[capacity]);
    if (grown == nullptr) return kOutOfMemory;
    if (tableRefs_ != nullptr) std::copy(tableRefs_.get(), tableRefs_.get() + tableRefCount_, grown.get());
    tableRefs_ = std::move(grown);
    tableRefCapacity_ = capacity;
  }
  tableRefs_[tableRefCount_++] = ref;
  return kOk;
}

KeywordID ClientSqlParser::GetWordID(const char* word, size_t length) const {
  if (length == 0) return token::kEmpty;
  if (keywords_ == nullptr) return token::kName;
  char scratch[kKeywordScratchSize];
  return ClassifyWord(*keywords_, word, length, scratch, true);
}

// An id of 0 in the list means not classified yet. The result also depends on the next word and is
// cached with that effect, so words must be inserted before their neighbours are classified.
KeywordID ClientSqlParser::GetTokenID(TokenList& list, int32_t index) {
  if (!list.Has(index)) return 0;
  if (list.ids[index] != 0) return list.ids[index];
  KeywordID id = GetWordID(list.words[index], list.lengths[index]);
  // In "order.id" the first word is a keyword by itself, but the dot after it makes it a name.
  if (IsKeyword(id) && list.Has(index + 1)) {
    const char* next = list.words[index + 1];
    const bool dot = list.lengths[index + 1] == 1 && next[0] == '.';
    const bool arrow = list.lengths[index + 1] >= 2 && (std::memcmp(next, "->", 2) == 0 || std::memcmp(next, "<-", 2) == 0);
    if (dot || arrow) id = token::kName;
  }
  list.ids[index] = id;
  return id;
}

// Only the list's word is folded to upper case, and only for ASCII letters, so `upper` must be
// given in capitals.
bool ClientSqlParser::WordIs(const TokenList& list, int32_t i, const char* upper) {
  if (!list.Has(i)) return false;
  const char* word = list.words[i];
  const size_t n = std::strlen(upper);
  if (list.lengths[i] != n) return false;
  for (size_t k = 0; k < n; ++k) {
    const char c = word[k];
    if (((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c) != upper[k]) return false;
  }
  return true;
}

bool ClientSqlParser::WordIsChar(const TokenList& list, int32_t i, char c) {
  return list.Has(i) && list.lengths[i] == 1 && list.words[i][0] == c;
}

// Writes through head_ unchecked, so the statement must already have its head; the same holds for
// SetStatementClass.
void ClientSqlParser::SetFirstRecord(uint32_t handle) {
  StoreRecord(head_ + offsetof(StatementHeadRecord, first_record), handle);
}

void ClientSqlParser::SetStatementClass(uint8_t statementClass) {
  head_[offsetof(StatementHeadRecord, statement_class)] = statementClass;
}

// The data end is counted from the base offset: a length of 500 with a base of 100 gives 400,
// which must equal the used size. The lengths are stored even when the two differ and
// kPlanSizeIncorrect is returned.
int32_t ClientSqlParser::FinishStatement() {
  if (head_ == nullptr) return kNullArgument;
  const uint32_t dataEnd = document_.Length() - document_.BaseOffset();
  const uint32_t used = document_.GetUsedSize();
  StoreRecord(head_ + offsetof(StatementHeadRecord, data_end), dataEnd);
  StoreRecord(head_ + offsetof(StatementHeadRecord, data_end_copy), dataEnd);
  StoreRecord(head_ + offsetof(StatementHeadRecord, total_length), used);
  return used == dataEnd ? kOk : kPlanSizeIncorrect;
}

}  // namespace trelun::client
