#include "server/sql/front/index_definition.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/index_name_word.h"
#include "server/sql/front/index_options.h"
#include "server/sql/front/index_path.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr int32_t kShortestCreateIndex = 4;
// Prefix lengths: text methods take long prefixes; the field is an int16.
constexpr int64_t kMaxKeyPrefix = 3072;
constexpr int64_t kMaxPrefixField = 32767;
constexpr uint8_t kTablePart = 1;

bool IsTextMethod(uint8_t method) { return method == kIndexMethodText || method == kIndexMethodText2; }

// The key parts of one index into its IndexDefinition.
class KeyPartsReader {
 public:
  KeyPartsReader(const DdlWords& words, IndexDefinition& index) : w_(words), index_(index) {}

  // From the word after "(" to the ")" that closes the list; i moves past
  // that ")".
  int32_t KeyParts(int32_t& i) {
    bool pathKey = false;
    for (int32_t n = 0;; ++n) {
      if (n >= kMaxKeyColumns) return w_.Fail(kTooManyKeyColumns, i);
      if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
      if (w_.IsChar(i, '$')) {
        if (n != 0) return w_.Fail(kCreateSyntaxError, i);
        if (int32_t rc = PathKey(i); rc != kOk) return rc;
        pathKey = true;
      } else {
        if (pathKey) return w_.Fail(kCreateSyntaxError, i);
        if (int32_t rc = Column(i, n); rc != kOk) return rc;
      }
      if (w_.Is(i, "ASC") || w_.Is(i, "DESC")) ++i;
      if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
      if (w_.IsChar(i, ')')) {
        ++i;
        return kOk;
      }
      if (!w_.IsChar(i, ',')) return w_.Fail(kCreateSyntaxError, i);
      ++i;
    }
  }


 private:
  // "$" path ["(" type ")"]: the path runs to the first "(", "," or ")".
  int32_t PathKey(int32_t& i) {
    const int32_t first = i + 1;
    if (!w_.Has(first)) return w_.Fail(kCreateSyntaxError, first);
    int32_t stop = first;
    while (w_.Has(stop) && !w_.IsChar(stop, '(') && !w_.IsChar(stop, ',') && !w_.IsChar(stop, ')')) ++stop;
    if (!w_.Has(stop)) return w_.Fail(kCreateSyntaxError, stop);
    index_.column_numbers[0] = kJsonPathKeyColumn;
    index_.key_type = kPathKeyText;
    int32_t after = stop;
    if (w_.IsChar(stop, '(')) {
      index_.key_type = PathKeyType(w_, stop + 1);
      if (index_.key_type == 0) return w_.Fail(kCreateSyntaxError, stop + 1);
      if (!w_.IsChar(stop + 2, ')')) return w_.Fail(kCreateSyntaxError, stop + 2);
      after = stop + 3;
    }
    uint32_t path = 0;
    if (int32_t rc = ParseIndexPath(w_, first, stop, path); rc != kOk) return rc;
    index_.path = path;
    i = after;
    return kOk;
  }

  // A column name and its prefix length "(n)".
  int32_t Column(int32_t& i, int32_t n) {
    char name[ServerSqlParser::kNameBufferSize];
    if (!w_.ReadName(i, name) || std::strlen(name) > kColumnNameField) return w_.Fail(kExpectedTableName, i);
    std::memcpy(index_.key_columns[n], name, strnlen(name, kColumnNameField));
    ++i;
    if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
    if (!w_.IsChar(i, '(')) return kOk;
    const int32_t at = i + 1;
    if (!w_.IsInteger(at)) return w_.Fail(kCreateSyntaxError, at);
    const int64_t prefix = w_.Word(at).size() > 6 ? kMaxPrefixField + 1 : w_.Integer(at);
    if (prefix < 1) return w_.Fail(kCreateSyntaxError, at);
    if (prefix > kMaxPrefixField || (prefix > kMaxKeyPrefix && !IsTextMethod(index_.method))) {
      return w_.Fail(kSqlSyntaxError, at);
    }
    if (!w_.IsChar(at + 1, ')')) return w_.Fail(kCreateSyntaxError, at + 1);
    index_.prefixes[n] = static_cast<int16_t>(prefix);
    i = at + 2;
    return kOk;
  }

  const DdlWords& w_;
  IndexDefinition& index_;
};

class CreateIndexReader {
 public:
  CreateIndexReader(ServerSqlParser& parser, TokenList& words) : w_(parser, words) {}

  int32_t Read(int32_t& optionsFrom) {
    if (w_.Count() < kShortestCreateIndex) return w_.Fail(kCreateSyntaxError, w_.Count());
    int32_t i = 0;
    if (int32_t rc = Kind(i); rc != kOk) return rc;
    if (w_.Is(i + 1, "IF") && w_.Is(i + 2, "NOT") && w_.Is(i + 3, "EXISTS")) {
      index_.keep_existing = 1;
      i += 3;
    }
    if (int32_t rc = ReadIndexName(w_, i + 1, index_.index_name, kExpectedTableName, kIdentifierTooLong); rc != kOk) return rc;
    i += 2;
    if (int32_t rc = Method(i); rc != kOk) return rc;
    if (w_.Id(i) != ddl_word::kOn) return w_.Fail(kUpdateKeywordMissing, i);
    if (int32_t rc = Table(++i); rc != kOk) return rc;
    if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
    if (!w_.IsChar(i, '(')) return w_.Fail(kUpdateParenthesesMissing, i);
    if (int32_t rc = ReadIndexKeyParts(w_, ++i, index_); rc != kOk) return rc;
    optionsFrom = i;
    return kOk;
  }

  IndexDefinition& Index() { return index_; }
  AlterAction& Action() { return action_; }

 private:
  // The index kind (step over UNIQUE, FULLTEXT, ... to INDEX or KEY).
  int32_t Kind(int32_t& i) {
    switch (w_.Id(0)) {
      case ddl_word::kIndex: return kOk;
      case ddl_word::kUnique: index_.uniqueness = kKeyUnique; break;
      case ddl_word::kFulltext:
      case ddl_word::kSuffix: index_.method = kIndexMethodText; break;
      case ddl_word::kSuffix2:
      case ddl_word::kFulltext2: index_.method = kIndexMethodText2; break;
      default: return w_.Fail(kUpdateKeywordMissing, 0);
    }
    const KeywordID next = w_.Id(1);
    if (next != ddl_word::kIndex && next != ddl_word::kKey) return w_.Fail(kUpdateKeywordMissing, 1);
    i = 1;
    return kOk;
  }

  // [USING | TYPE method] before ON; it replaces a method the kind set.
  int32_t Method(int32_t& i) {
    if (!OpensKeyMethod(w_, i, true)) return kOk;
    const int32_t at = i + 1;
    if (!w_.Has(at)) return w_.Fail(kCreateSyntaxError, at);
    const uint8_t method = IndexMethodAt(w_, at, true);
    if (method == kIndexMethodNone) return w_.Fail(kUpdateKeywordMissing, at);
    index_.method = method;
    i = at + 1;
    if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
    return kOk;
  }

  // [db .] [NODE | RELATION] table from word i; i moves past it.
  int32_t Table(int32_t& i) {
    if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
    char name[ServerSqlParser::kNameBufferSize];
    if (!w_.ReadName(i, name)) return w_.Fail(kExpectedTableName, i);
    if (w_.IsChar(i + 1, '.')) {
      std::memcpy(action_.schema_name, name, sizeof action_.schema_name);
      i += 2;
      if (!w_.Has(i)) return w_.Fail(kCreateSyntaxError, i);
      if (!w_.ReadName(i, name)) return w_.Fail(kExpectedTableName, i);
    }
    index_.object_kind = kTablePart;
    // NODE and RELATION in capitals name a part of a graph object when a
    // name follows; otherwise they are the table's own name.
    const std::string_view word = w_.Word(i);
    const uint8_t part = word == "NODE" ? kNodePart : word == "RELATION" ? kRelationPart : 0;
    char partTable[ServerSqlParser::kNameBufferSize];
    if (part != 0 && w_.ReadName(i + 1, partTable)) {
      std::memcpy(name, partTable, sizeof name);
      index_.object_kind = part;
      ++i;
    } else if (part != 0) {
      index_.object_kind = 0;
    }
    std::memcpy(action_.table_name, name, sizeof action_.table_name);
    std::memcpy(index_.table_name, name, sizeof index_.table_name);
    ++i;
    return kOk;
  }

  const DdlWords w_;
  IndexDefinition index_{};
  AlterAction action_{};
};

}  // namespace

int32_t ReadIndexKeyParts(const DdlWords& words, int32_t& i, IndexDefinition& index) {
  return KeyPartsReader(words, index).KeyParts(i);
}

int32_t ParseCreateIndex(ServerSqlParser& parser, TokenList& words, uint32_t ddlObject) {
  CBaseBson& arena = *parser.arena;
  uint32_t action = 0;
  uint32_t index = 0;
  if (int32_t rc = AppendRecord<AlterAction>(arena, action); rc != kOk) return rc;
  if (int32_t rc = AppendRecord<IndexDefinition>(arena, index); rc != kOk) return rc;
  DdlObjectRecord head = ReadRecord<DdlObjectRecord>(arena, ddlObject);
  head.alter_sub_kind = kDdlActionAddIndex;
  head.detail = action;
  WriteRecord(arena, ddlObject, head);
  CreateIndexReader reader(parser, words);
  reader.Action().kind = kAlterAddIndex;
  reader.Action().detail = index;
  int32_t optionsFrom = 0;
  const int32_t rc = reader.Read(optionsFrom);
  WriteRecord(arena, action, reader.Action());
  WriteRecord(arena, index, reader.Index());
  if (rc != kOk) return rc;
  int32_t next = optionsFrom;
  if (int32_t options = ParseIndexOptions(parser, words, index, optionsFrom, next); options != kOk) return options;
  // A word that is no option would be dropped silently.
  if (next < words.count) {
    parser.MarkErrorWord(words, next);
    return kCreateSyntaxError;
  }
  return kOk;
}

}  // namespace trelun
