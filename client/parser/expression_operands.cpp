// The operand readers of the client: the word (or the few words) at the
// start of a range become one OperandRecord, of the size and bytes the
// server's operand readers write.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "client/parser/expression_state.h"
#include "client/parser/name_tokens.h"
#include "client/parser/parse_sql.h"
#include "client/parser/record_allocators.h"
#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/operator_words.h"
#include "core/parse/quoted_text.h"
#include "core/parse/upper_name.h"
#include "core/session/insert_records.h"
#include "core/session/json_path_reader.h"
#include "core/session/statement_records.h"
#include "core/text/like_pattern.h"
#include "core/values/cell/value_cell.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun::client {
namespace {

// The server types an integer literal INT up to this value.
constexpr uint64_t kLargestIntLiteral = 2147483646;
constexpr uint8_t kNoIntroducerMark = 255;  // TRUE and FALSE

OperandRecord Head(ValueType type, OperandKind kind, int32_t length) {
  OperandRecord head{};
  head.type = static_cast<uint8_t>(type);
  head.kind = static_cast<uint8_t>(kind);
  head.length = length;
  return head;
}

class OperandReader {
 public:
  OperandReader(ExpressionState& state, int32_t at, int32_t end) : s_(state), b_(at), e_(at), end_(end) {}

  int32_t Read(bool names, uint32_t& offset) {
    switch (s_.Id(b_)) {
      case token::kString: return QuotedString(offset);
      case token::kInteger:
      case token::kDecimal: return Number(offset);
      case keyword::kNull:
      case keyword::kUnknown: return Write(Head(ValueType::Null, OperandKind::kLiteral, 0), nullptr, 0, 25, offset);
      case token::kQuestion: return Marker(offset);
      case token::kDollar: return JsonDocument(0, b_ + 1, offset);
      // The rows NEW and OLD exist in a trigger's body only, which the
      // client never parses; before "." the word is a name (a table's).
      case keyword::kNew: return s_.Fail(kNewKeywordMisplaced, b_);
      case keyword::kOld: return s_.Fail(kOldKeywordMisplaced, b_);
      case token::kAt: return UserVariable(offset);
      case token::kEmpty: {
        OperandRecord head = Head(ValueType::Varchar, OperandKind::kLiteral, 1);
        head.string_literal = 1;
        const char zero = 0;
        return Write(head, &zero, 1, 25, offset);
      }
      case keyword::kTrue:
      case keyword::kFalse: {
        const int32_t value = s_.Id(b_) == keyword::kTrue ? 1 : 0;
        OperandRecord head = Head(ValueType::Int, OperandKind::kLiteral, 4);
        head.introducer = kNoIntroducerMark;
        return Write(head, &value, sizeof value, 28, offset);
      }
      default: return names ? Name(offset) : s_.Fail(kUnderDevelopment, b_);
    }
  }

  int32_t Last() const { return e_; }

 private:
  bool InRange(int32_t i) const { return i < end_ && i < s_.WordCount(); }
  const char* Word(int32_t i) const { return s_.Tokens().words[i]; }
  int32_t Length(int32_t i) const { return static_cast<int32_t>(s_.Tokens().lengths[i]); }

  int32_t Write(const OperandRecord& head, const void* payload, uint32_t payloadBytes, uint32_t size,
                uint32_t& offset) {
    uint8_t* place = nullptr;
    if (AllocClientBytes(s_.Parser().Document(), size, place, offset) != kOk) return kOutOfMemory;
    StoreRecord(place, head);
    if (payloadBytes > 0) std::memcpy(place + sizeof head, payload, payloadBytes);
    return kOk;
  }

  // @name: the name upper-cased, as the server stores user variables.
  int32_t UserVariable(uint32_t& offset) {
    const int32_t at = b_ + 1;
    if (!InRange(at)) return s_.Fail(kSelectSyntaxError, at);
    char name[kUpperNameRoom];
    int32_t nameLength = 0;
    if (UpperName(Word(at), Length(at), name, nameLength) != kOk) return kBadArgument;
    e_ = at;
    const int32_t n = Length(at);
    const auto size = static_cast<uint32_t>(n > 3 ? n + 25 : 29);
    return Write(Head(ValueType::Varchar, OperandKind::kUserVariable, nameLength), name,
                 static_cast<uint32_t>(nameLength), size, offset);
  }

  int32_t Marker(uint32_t& offset) {
    const uint32_t zero = 0;
    if (int32_t rc = Write(Head(ValueType::None, OperandKind::kParameter, 4), &zero, sizeof zero, 28, offset);
        rc != kOk) {
      return rc;
    }
    return s_.Parser().Markers().Push(offset);
  }

  // 'text' with its doubled quotes resolved (the client's dialect has no
  // backslash escapes); a pattern after LIKE in its compiled form.
  int32_t QuotedString(uint32_t& offset) {
    const int32_t n = Length(b_);
    if (n < 2 || Word(b_)[0] != '\'' || Word(b_)[n - 1] != '\'') return s_.Fail(kExpectedExpression, b_);
    std::vector<char> resolved(static_cast<size_t>(n) + 1, '\0');
    QuoteRules rules{};
    rules.backslash_escapes = false;
    const size_t kept = ResolveEscapes(Word(b_), static_cast<size_t>(n), resolved.data(), rules);
    // The inner text and its NUL, as the length counts it.
    const char* text = resolved.data() + 1;
    int32_t length = static_cast<int32_t>(kept) - 1;
    resolved[kept - 1] = '\0';
    std::vector<char> compiled;
    if (b_ >= 1 && s_.WordIs(b_ - 1, "LIKE")) {
      if (int32_t rc = CompileLike(text, length, compiled); rc != kOk) return rc;
      text = compiled.data();
      length = static_cast<int32_t>(compiled.size());
    }
    OperandRecord head = Head(ValueType::Varchar, OperandKind::kLiteral, length);
    head.string_literal = 1;
    return Write(head, text, static_cast<uint32_t>(length), static_cast<uint32_t>(length) + 25, offset);
  }

  // The escape character is "\" unless ESCAPE 'c' follows.
  int32_t CompileLike(const char* text, int32_t length, std::vector<char>& compiled) {
    char escape[8] = {'\\', '\0'};
    if (InRange(b_ + 1) && s_.WordIs(b_ + 1, "ESCAPE")) {
      const int32_t at = b_ + 2;
      if (!InRange(at) || Length(at) != 3 || CopyStringLiteral(Word(at), 3, escape, sizeof escape) != 1) {
        return s_.Fail(kExpectedExpression, at);
      }
      e_ = at;
    }
    int32_t needed = 0;
    if (int rc = ConvertLikePattern(text, length, escape, true, nullptr, needed); rc != kOk) return rc;
    compiled.assign(static_cast<size_t>(needed), '\0');
    return ConvertLikePattern(text, length, escape, true, compiled.data(), needed) == kOk ? kOk : kInvalidData;
  }

  // An integer is INT when it fits 32 bits, BIGINT (unsigned above 2^63 - 1)
  // when it fits 64; an exponent makes a DOUBLE; anything else is a packed
  // DECIMAL, as the server types them.
  int32_t Number(uint32_t& offset) {
    const std::string_view text(Word(b_), static_cast<size_t>(Length(b_)));
    if (text.find_first_of("eE") != std::string_view::npos) return Double(text, offset);
    uint64_t whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    if (s_.Id(b_) != token::kDecimal && error == std::errc{} && end == text.data() + text.size()) {
      if (whole <= kLargestIntLiteral) {
        const auto small = static_cast<int32_t>(whole);
        return Write(Head(ValueType::Int, OperandKind::kLiteral, 4), &small, sizeof small, 29, offset);
      }
      OperandRecord head = Head(ValueType::Bigint, OperandKind::kLiteral, 8);
      head.unsigned_integer = whole > static_cast<uint64_t>(INT64_MAX) ? 1 : 0;
      const auto big = static_cast<int64_t>(whole);
      return Write(head, &big, sizeof big, 33, offset);
    }
    DecimalValue value{};
    if (int32_t rc = DecimalFromText(text, value); rc != kOk) return rc;
    unsigned char packed[kPackedDecimalMaxSize];
    int32_t size = 0;
    if (int32_t rc = PackDecimal(value, packed, &size); rc != kOk) return rc;
    return Write(Head(ValueType::Decimal, OperandKind::kLiteral, size), packed, static_cast<uint32_t>(size),
                 static_cast<uint32_t>(size) + 25, offset);
  }

  int32_t Double(std::string_view text, uint32_t& offset) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
      return s_.Fail(kExpectedExpression, b_);
    }
    return Write(Head(ValueType::Double, OperandKind::kLiteral, 8), &value, sizeof value, 32, offset);
  }

  // A column: its name (a name longer than the field is refused, never
  // cut), a table's alias or name with "." before a column or "*".
  int32_t Name(uint32_t& offset) {
    char name[kNameRoom];
    if (ReadObjectName(Word(b_), static_cast<size_t>(Length(b_)), name) == 0 || HasDoubledQuote(b_)) {
      return s_.Fail(kExpectedExpression, b_);
    }
    if (InRange(b_ + 1) && s_.Id(b_ + 1) == token::kDot) return Qualified(name, offset);
    if (InRange(b_ + 1) && Length(b_ + 1) >= 2 && std::memcmp(Word(b_ + 1), "->", 2) == 0) {
      return s_.Fail(kUnderDevelopment, b_ + 1);
    }
    return Column(b_, name, 0, offset);
  }

  // A quoted name with its quote doubled inside is read by the server's
  // rules for quoted names; the client does not send it yet.
  bool HasDoubledQuote(int32_t i) const {
    const char q = Word(i)[0];
    if (q != '"' && q != '`') return false;
    return std::memchr(Word(i) + 1, q, static_cast<size_t>(Length(i) - 2)) != nullptr;
  }

  int32_t Column(int32_t at, const char* name, uint8_t table, uint32_t& offset) {
    const int32_t n = Length(at);
    OperandRecord head = Head(ValueType::None, OperandKind::kColumn, n + 1);
    head.table_number = table;
    return Write(head, name, static_cast<uint32_t>(std::strlen(name)), static_cast<uint32_t>(n) + 25, offset);
  }

  int32_t Qualified(const char* qualifier, uint32_t& offset) {
    const int32_t at = b_ + 2;
    if (s_.Parser().NamesDatabase(qualifier)) {
      // database.table.column, the database one a FROM list wrote.
      char table[kNameRoom];
      if (!InRange(at) || ReadObjectName(Word(at), static_cast<size_t>(Length(at)), table) == 0 || table[0] == '\0') {
        return s_.Fail(kSelectSyntaxError, at);
      }
      if (InRange(at + 1) && s_.Id(at + 1) == token::kDot) {
        const uint8_t number = s_.Parser().FindTableReference(qualifier, table, 0);
        if (number == 0) return s_.Fail(kSelectSyntaxError, at);
        return Target(number, at + 2, offset);
      }
    }
    const uint8_t table = s_.Parser().FindTableReference("", qualifier, 0);
    // A qualifier must name a table (or a database of a FROM list) of the
    // statement, as the server's parser asks; where it reads a sequence
    // instead, the word after "." is neither NEXTVAL nor CURRVAL (those
    // are read before any operand).
    if (table == 0) return s_.sequenceQualifiers ? s_.Fail(kSelectSequenceError, at) : s_.Fail(kSelectSyntaxError, b_);
    return Target(table, at, offset);
  }

  // What follows "table." at word `at`: a column, or "*".
  int32_t Target(uint8_t table, int32_t at, uint32_t& offset) {
    if (at >= s_.WordCount()) return s_.Fail(kSelectSyntaxError, at);
    e_ = at;
    if (s_.Id(at) == token::kStar) {
      if (s_.noStar) return s_.Fail(kSelectSyntaxError, at);
      OperandRecord head = Head(ValueType::None, OperandKind::kColumn, 0);
      head.all_columns = 1;
      head.table_number = table;
      return Write(head, nullptr, 0, 25, offset);
    }
    if (s_.Id(at) == token::kDollar) return JsonDocument(table, at + 1, offset);
    char name[kNameRoom];
    if (ReadObjectName(Word(at), static_cast<size_t>(Length(at)), name) == 0 || HasDoubledQuote(at)) {
      return s_.Fail(kExpectedExpression, at);
    }
    return Column(at, name, table, offset);
  }

  // The path reader's view of the client's words and document.
  class PathHost {
   public:
    explicit PathHost(ExpressionState& state) : s_(state) {}
    const char* Word(int32_t i) const { return s_.Tokens().words[i]; }
    int32_t Length(int32_t i) const { return static_cast<int32_t>(s_.Tokens().lengths[i]); }
    int32_t Alloc(uint32_t size, uint8_t*& place, uint32_t& offset) {
      return AllocClientBytes(s_.Parser().Document(), size, place, offset);
    }
    uint8_t* At(uint32_t offset) { return s_.Parser().RecordAt(offset); }
    int32_t Fail(int32_t code, int32_t at) { return s_.Fail(code, at); }

   private:
    ExpressionState& s_;
  };

  // "$" (of the table `table`, 0 for none), the JSON document, and the
  // ."key"[n] path from word `pathFirst` up to the first operator.
  int32_t JsonDocument(uint8_t table, int32_t pathFirst, uint32_t& offset) {
    uint32_t path = 0;
    if (InRange(pathFirst) && s_.Id(pathFirst) == token::kDot) {
      int32_t stop = pathFirst;
      while (InRange(stop) && s_.OperatorKind(stop) == kNoOperator) ++stop;
      PathHost host(s_);
      if (int32_t rc = JsonPathReader<PathHost>(host, stop, true).Run(pathFirst, path); rc != kOk) return rc;
      e_ = stop - 1;
    }
    OperandRecord head = Head(ValueType::None, OperandKind::kColumn, sizeof path);
    head.column_number = kJsonDocumentColumn;
    head.table_number = table;
    head.path_form = kOperandPathFollows;
    return Write(head, &path, sizeof path, 28, offset);
  }

  ExpressionState& s_;
  int32_t b_;
  int32_t e_;
  int32_t end_;
};

}  // namespace

int32_t ExpressionState::ReadOperand(int32_t at, int32_t end, bool names, uint32_t& offset, int32_t& last) {
  if (at >= WordCount()) return Fail(kExpectedExpression, at);
  OperandReader reader(*this, at, end);
  if (int32_t rc = reader.Read(names, offset); rc != kOk) return rc;
  last = reader.Last();
  // The word after an operand must go on with the expression.
  const int32_t next = last + 1;
  if (next >= end || next >= WordCount()) return kOk;
  if (IsOperator(next) || Id(next) == token::kCloseParen || IsOuterJoinMark(next) || Id(next) == token::kSemicolon) {
    return kOk;
  }
  return Fail(kExpectedExpression, next);
}

}  // namespace trelun::client
