#pragma once
// The words of a CREATE, DROP or ALTER statement as its dispatchers read
// them: bounded word tests (DdlTokens), keyword ids, names, and refusals
// that point at the word where the statement went wrong.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/parse/keyword_ids.h"
#include "core/parse/keyword_table.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/front/ddl_tokens.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {

namespace ddl_word {
// Keyword ids of the words the dispatchers compare against (the list
// with every id is core/parse/keyword_list.inc).
inline constexpr KeywordID kStart = keyword::kStart;
inline constexpr KeywordID kPrepare = keyword::kPrepare;
inline constexpr KeywordID kTable = keyword::kTable;
inline constexpr KeywordID kObject = keyword::kObject;
inline constexpr KeywordID kIndex = keyword::kIndex;
inline constexpr KeywordID kUnique = 129;
inline constexpr KeywordID kGraphObject = 130;
inline constexpr KeywordID kInt = 133;
inline constexpr KeywordID kBigint = 134;
inline constexpr KeywordID kChar = 135;
inline constexpr KeywordID kVarchar = 136;
inline constexpr KeywordID kDecimal = 148;
inline constexpr KeywordID kText = 157;
inline constexpr KeywordID kUsing = 158;
inline constexpr KeywordID kOn = keyword::kOn;
inline constexpr KeywordID kString = 162;
inline constexpr KeywordID kNumber = 163;
inline constexpr KeywordID kBlockSize = 165;
inline constexpr KeywordID kTreeFile = 166;
inline constexpr KeywordID kIndexFile = 167;
inline constexpr KeywordID kKeyValueFile = 168;
inline constexpr KeywordID kDataFile = 169;
inline constexpr KeywordID kTableFile = 170;
inline constexpr KeywordID kSystem = 179;
inline constexpr KeywordID kTablespace = 182;
inline constexpr KeywordID kSequence = keyword::kSequence;
inline constexpr KeywordID kWith = keyword::kWith;
inline constexpr KeywordID kNode = 185;
inline constexpr KeywordID kRelation = 186;
inline constexpr KeywordID kBy = keyword::kBy;
inline constexpr KeywordID kKey = 193;
inline constexpr KeywordID kTrigger = keyword::kTrigger;
inline constexpr KeywordID kOr = keyword::kOr;
inline constexpr KeywordID kView = keyword::kView;
inline constexpr KeywordID kDatabase = keyword::kDatabase;
inline constexpr KeywordID kDefault = 241;
inline constexpr KeywordID kComment = 247;
inline constexpr KeywordID kFulltext = 267;
inline constexpr KeywordID kNumeric = 274;
inline constexpr KeywordID kUser = keyword::kUser;
inline constexpr KeywordID kClob = 375;
inline constexpr KeywordID kMinValue = 383;
inline constexpr KeywordID kMaxValue = 384;
inline constexpr KeywordID kIncrement = 385;
inline constexpr KeywordID kCache = 386;
inline constexpr KeywordID kCycle = 387;
inline constexpr KeywordID kEvent = keyword::kEvent;
inline constexpr KeywordID kFunction = 405;
inline constexpr KeywordID kProcedure = 406;
inline constexpr KeywordID kSchema = keyword::kSchema;
inline constexpr KeywordID kAlgorithm = 472;
inline constexpr KeywordID kKeyBlockSize = 488;
inline constexpr KeywordID kInplace = 490;
inline constexpr KeywordID kCopy = 491;
inline constexpr KeywordID kLock = keyword::kLock;
inline constexpr KeywordID kNone = 493;
inline constexpr KeywordID kShared = 494;
inline constexpr KeywordID kExclusive = 495;
inline constexpr KeywordID kIgnore = 659;
inline constexpr KeywordID kSuffix = 685;
inline constexpr KeywordID kGraphTable = 709;
inline constexpr KeywordID kRole = keyword::kRole;
inline constexpr KeywordID kTemporary = keyword::kTemporary;
inline constexpr KeywordID kUndo = 1016;
inline constexpr KeywordID kSeparator = 1056;
inline constexpr KeywordID kSuffix2 = 1058;
inline constexpr KeywordID kFulltext2 = 1059;
inline constexpr KeywordID kDollar = 40;  // token code of the word "$"
}  // namespace ddl_word

class DdlWords : public DdlTokens {
 public:
  DdlWords(ServerSqlParser& parser, TokenList& tokens) : DdlTokens(parser, tokens) {}

  // The keyword id of word i by its text alone; 0 past the words.
  KeywordID Id(int32_t i) const {
    return Has(i) ? Parser().GetWordID(List().words[i], List().lengths[i]) : 0;
  }
  // `code` with the parser's errorWord at word `at`.
  int32_t Fail(int32_t code, int32_t at) const {
    Parser().MarkErrorWord(List(), at);
    return code;
  }
  // Word i read as a name into `out`: a name buffer (NUL-ended) or a
  // record's 64-byte name field (NUL-padded, without a NUL when the name
  // fills it); false for no word, an operator or a name of more than 64
  // bytes.
  template <size_t N>
  bool ReadName(int32_t i, char (&out)[N]) const {
    static_assert(N == ServerSqlParser::kNameBufferSize || N == ServerSqlParser::kNameBufferSize - 1);
    // Zeroed whole, so that a name copied on into a record carries no stale bytes.
    char name[ServerSqlParser::kNameBufferSize] = {};
    const bool read = Has(i) && Parser().GetNameToken(List().words[i], List().lengths[i], name) != 0;
    std::memcpy(out, name, N);
    return read;
  }
};

// The statement's first record, named by its head.
inline void SetFirstRecord(ServerSqlParser& parser, uint32_t handle) {
  if (uint8_t* head = parser.Head(); head != nullptr) {
    StoreRecord(head + offsetof(StatementHeadRecord, first_record), handle);
  }
}

inline void SetStatementClass(ServerSqlParser& parser, StatementClass value) {
  if (uint8_t* head = parser.Head(); head != nullptr) {
    head[offsetof(StatementHeadRecord, statement_class)] = static_cast<uint8_t>(value);
  }
}

}  // namespace trelun
