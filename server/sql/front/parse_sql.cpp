#include "server/sql/front/parse_sql.h"

#include <cstdint>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/session/service_bson.h"
#include "core/text/sql_mode.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/word_splitter.h"

namespace trelun {
namespace {

constexpr uint32_t kColumnNameBuckets = 32;
constexpr int32_t kFirstTokenRoom = 64;
constexpr int32_t kTokenRoomShrink = 24;
constexpr int64_t kLargestTokenRoom = int64_t{1} << 28;
constexpr uint8_t kDefaultCollation = 33;

class TokenListSink final : public WordSink {
 public:
  TokenListSink(ServerSqlParser& parser, TokenList& list, int32_t& shared)
      : parser_(parser), list_(list), shared_(shared) {}

  int32_t AddWord(const char* text, size_t offset, size_t length, TokenKind kind, bool escaped) override {
    return parser_.AddToken(text + offset, static_cast<int32_t>(offset), static_cast<int32_t>(length), escaped, kind,
                            list_);
  }

  int32_t MakePrivate(char*& text, size_t end) override {
    if (shared_ == 0) return kOk;
    uint8_t* copy = nullptr;
    if (parser_.arena == nullptr || parser_.arena->AllocTempBuffer(static_cast<uint32_t>(end + 8), copy, true) != kOk) {
      return kOutOfMemory;
    }
    std::memcpy(copy, text, end);
    text = reinterpret_cast<char*>(copy);
    list_.text = text;
    shared_ = 0;
    return kOk;
  }

 private:
  ServerSqlParser& parser_;
  TokenList& list_;
  int32_t& shared_;
};

bool IsSingleDot(const TokenList& list, int32_t i) { return list.lengths[i] == 1 && list.words[i][0] == '.'; }

bool BeginsWithArrow(const TokenList& list, int32_t i) {
  const char* w = list.words[i];
  return list.lengths[i] >= 2 && ((w[0] == '-' && w[1] == '>') || (w[0] == '<' && w[1] == '-'));
}

bool BeginsWithParen(const TokenList& list, int32_t i) { return list.lengths[i] >= 1 && list.words[i][0] == '('; }

}  // namespace

ServerSqlParser::ServerSqlParser() : keywordBlock(GetKeywordTable()) {
  // A parser is made for every statement and few name an alias: the
  // alias map's table is made by its first alias.
  columnNames.InitAtFirstInsert(kColumnNameBuckets);
}

ServerSqlParser::~ServerSqlParser() { columnNames.RemoveAll(); }

const KeywordBlock& ServerSqlParser::Keywords() const { return *keywordBlock; }

bool ServerSqlParser::AnsiQuotes() const {
  return session != nullptr && (session->SqlMode() & sql_mode::kAnsiQuotes) != 0;
}

QuoteRules ServerSqlParser::Quotes() const {
  if (session == nullptr) return QuoteRules{};
  return QuoteRulesFor(session->SqlMode(), session->Collation());
}

uint8_t ServerSqlParser::Collation() const { return session != nullptr ? session->Collation() : kDefaultCollation; }

uint8_t* ServerSqlParser::Head() const { return hasHead_ ? head_ : nullptr; }

int32_t ServerSqlParser::GrowTokens(TokenList& list) {
  const int64_t base = list.growth_base == 0 ? kFirstTokenRoom : int64_t{list.growth_base} * 4;
  const int64_t room = list.growth_base == 0 ? kFirstTokenRoom : base - kTokenRoomShrink;
  if (base > kLargestTokenRoom || arena == nullptr) return kOutOfMemory;
  const auto n = static_cast<uint32_t>(room);
  uint8_t* words = nullptr;
  uint8_t* offsets = nullptr;
  uint8_t* lengths = nullptr;
  uint8_t* ids = nullptr;
  uint8_t* kinds = nullptr;
  if (arena->AllocTempBuffer(n * sizeof(char*), words, true) != kOk ||
      arena->AllocTempBuffer(n * sizeof(int32_t), offsets, true) != kOk ||
      arena->AllocTempBuffer(n * sizeof(int32_t), lengths, true) != kOk ||
      arena->AllocTempBuffer(n * sizeof(KeywordID), ids, true) != kOk ||
      arena->AllocTempBuffer(n * sizeof(TokenKind), kinds, true) != kOk) {
    return kOutOfMemory;
  }
  const auto count = static_cast<size_t>(list.count);
  if (count > 0) {
    std::memcpy(words, list.words, count * sizeof(char*));
    std::memcpy(offsets, list.offsets, count * sizeof(int32_t));
    std::memcpy(lengths, list.lengths, count * sizeof(int32_t));
    std::memcpy(ids, list.ids, count * sizeof(KeywordID));
    std::memcpy(kinds, list.kinds, count * sizeof(TokenKind));
  }
  list.words = reinterpret_cast<char**>(words);
  list.offsets = reinterpret_cast<int32_t*>(offsets);
  list.lengths = reinterpret_cast<int32_t*>(lengths);
  list.ids = reinterpret_cast<KeywordID*>(ids);
  list.kinds = reinterpret_cast<TokenKind*>(kinds);
  list.capacity = static_cast<int32_t>(room);
  list.growth_base = static_cast<int32_t>(base);
  return kOk;
}

int32_t ServerSqlParser::AddToken(const char* word, int32_t offset, int32_t length, bool escaped, TokenKind kind,
                                  TokenList& list) {
  if (length < 0 || arena == nullptr) return kBadArgument;
  if (list.count == list.capacity) {
    if (int32_t rc = GrowTokens(list); rc != kOk) return rc;
  }
  uint8_t* copy = nullptr;
  if (arena->AllocTempBuffer(static_cast<uint32_t>(length) + 1, copy, true) != kOk) return kOutOfMemory;
  auto* text = reinterpret_cast<char*>(copy);
  size_t stored = static_cast<size_t>(length);
  if (escaped) {
    stored = ResolveEscapes(word, stored, text, Quotes());
  } else if (length > 0) {
    std::memcpy(text, word, stored);
  }
  text[stored] = '\0';
  const int32_t i = list.count;
  list.words[i] = text;
  list.offsets[i] = offset;
  list.lengths[i] = static_cast<int32_t>(stored);
  list.ids[i] = 0;
  list.kinds[i] = kind;
  list.count = i + 1;
  return kOk;
}

int32_t ServerSqlParser::SplitWords(char** text, int32_t end, int32_t* sharedText, int32_t start, TokenList& list) {
  list = TokenList{};
  if (text == nullptr || *text == nullptr) return kNullArgument;
  list.text = *text;
  list.end = end;
  if (start < 0 || end < 0) return kBadArgument;
  if (start >= end) return kOk;
  int32_t ownFlag = 1;
  int32_t& shared = sharedText != nullptr ? *sharedText : ownFlag;
  TokenListSink sink(*this, list, shared);
  size_t stop = 0;
  const int32_t rc = SplitText(*text, static_cast<size_t>(end), static_cast<size_t>(start), Quotes(), sink, stop);
  list.end = static_cast<int32_t>(stop);
  return rc;
}

void ServerSqlParser::MarkErrorWord(const TokenList& list, int32_t at) {
  errorWord = at;
  if (list.text == nullptr || statementText_ == nullptr || at < 0) return;
  // The words may lie in a copy of the statement rather than in its text:
  // the two are compared as addresses, which relational operators on
  // pointers into different buffers do not promise.
  const auto place = reinterpret_cast<std::uintptr_t>(list.text + (at < list.count ? list.offsets[at] : list.end));
  const auto start = reinterpret_cast<std::uintptr_t>(statementText_);
  if (place < start || place - start > static_cast<std::uintptr_t>(statementLength_)) return;
  errorOffset = static_cast<int32_t>(place - start);
}

KeywordID ServerSqlParser::GetWordID(const char* word, int32_t length) const {
  if (length <= 0) return token::kEmpty;
  if (keywordBlock == nullptr) return token::kName;
  char scratch[kKeywordScratchSize];
  return ClassifyWord(Keywords(), word, static_cast<size_t>(length), scratch, AnsiQuotes());
}

KeywordID ServerSqlParser::GetTokenID(TokenList& list, int32_t index) {
  if (index < 0 || index >= list.count) return 0;
  if (list.ids[index] != 0) return list.ids[index];
  const int32_t length = list.lengths[index];
  KeywordID id = token::kEmpty;
  char scratch[kKeywordScratchSize];
  if (length > 0) {
    id = keywordBlock == nullptr ? token::kName
                                 : ClassifyWord(Keywords(), list.words[index], static_cast<size_t>(length), scratch,
                                                AnsiQuotes());
  }
  if (IsKeyword(id)) {
    const bool hasNext = index + 1 < list.count;
    const bool hasPrevious = index > 0;
    const bool nextDot = hasNext && IsSingleDot(list, index + 1);
    const bool nextArrow = hasNext && BeginsWithArrow(list, index + 1);
    const bool previousDot = hasPrevious && IsSingleDot(list, index - 1);
    const bool previousArrow = hasPrevious && BeginsWithArrow(list, index - 1);
    if (nextDot) {
      // A qualifier; in a trigger NEW.x and OLD.x keep their keywords.
      const bool rowAlias = definitionKeyword == keyword::kTrigger && (id == keyword::kNew || id == keyword::kOld);
      if (!rowAlias) id = token::kName;
    } else if (nextArrow || previousDot || previousArrow) {
      id = token::kName;
    } else {
      const bool nextParen = hasNext && BeginsWithParen(list, index + 1);
      const bool previousParen = hasPrevious && BeginsWithParen(list, index - 1);
      if (!nextParen && !previousParen && IsKnownColumnName(scratch)) id = token::kName;
    }
  }
  list.ids[index] = id;
  return id;
}

bool ServerSqlParser::IsKnownColumnName(const char* upper_name) const {
  if (tableColumns != nullptr && tableColumns->HasColumn(upper_name)) return true;
  return columnNames.BucketCount() > 0 && columnNames.Find(upper_name) != 0;
}

int32_t ServerSqlParser::EnterQueryBlock(uint8_t& number) {
  if (queryDepth >= kMaxQueryDepth || queryBlockCounter > kMaxQueryBlocks || queryBlockCounter == 0) {
    return kSelectSyntaxError;
  }
  number = queryBlockCounter++;
  queryBlockAtDepth[++queryDepth] = number;
  return kOk;
}

void ServerSqlParser::LeaveQueryBlock() {
  if (queryDepth > 0) --queryDepth;
}

int32_t ServerSqlParser::CheckTableSlotRoom() const { return tableCount >= kMaxTableSlots ? kSelectSyntaxError : kOk; }

}  // namespace trelun
