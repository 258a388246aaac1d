// The calls with their own syntax (CASE, CAST and CONVERT, SUBSTRING and
// TRIM with FROM/FOR, EXTRACT, INTERVAL, TIMESTAMPADD/DIFF, GET_FORMAT,
// typed literals, GROUP_CONCAT, NAME_CONST) parsed from token sequences,
// and the conversion bodies that read raw bytes (CONV, UNHEX, INET_ATON,
// CONVERT ... USING) run on random bytes.
//
// Input: a flag byte, then
//  - parser mode (bit 0 clear): a byte choosing the call's word, then the
//    rest as text (bit 1 clear) or as picks from a vocabulary, one byte
//    each (bit 1 set);
//  - byte mode (bit 0 set): a byte choosing the call and its numbers, then
//    the bytes the call reads.
//
// Invariants:
//  - a parser stays inside its token range: the call parsed with more
//    tokens after the range (closing words a parser might look for) gives
//    the same code and the same records as the call alone;
//  - after a failure no step is left queued and the nesting is back at 0,
//    for the whole expression and for the call's own parser alone;
//  - CONVERT ... USING gives well-formed UTF-8; UNHEX gives at most half
//    the digits' bytes, rounded up; INET_ATON is NULL or below 2^32; CONV
//    writes only digits, capital letters and a leading '-'.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/function_calls.h"
#include "server/sql/front/parse_sql.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

constexpr const char* kCallWords[] = {
    "CASE",         "CAST",          "CONVERT",    "SUBSTRING", "TRIM",      "EXTRACT", "INTERVAL",
    "TIMESTAMPADD", "TIMESTAMPDIFF", "GET_FORMAT", "DATE",      "TIME",      "TIMESTAMP", "GROUP_CONCAT",
    "NAME_CONST",   "SUBSTR",        "DATE_ADD",   "1 +",       "POSITION",
};

constexpr const char* kVocabulary[] = {
    "(",       ")",        ",",      "1",       "2.5",      "-3",     "NULL",      "'a'",      "''",     "'x'",
    "a",       "b",        "c",      "+",       "-",        "*",      "AS",        "USING",    "gbk",    "latin1",
    "utf8mb4", "nosuch",   "CHAR",   "BINARY",  "DECIMAL",  "SIGNED", "UNSIGNED",  "INT",      "INTEGER", "DATE",
    "TIME",    "DATETIME", "JSON",   "NCHAR",   "CHARACTER", "SET",   "CHARSET",   "WHEN",     "THEN",   "ELSE",
    "END",     "CASE",     "FROM",   "FOR",     "LEADING",  "TRAILING", "BOTH",    "INTERVAL", "DAY",    "MONTH",
    "YEAR_MONTH", "MICROSECOND", "SECOND_MICROSECOND", "HOUR_MINUTE", "DISTINCT", "ORDER", "BY", "ASC", "DESC",
    "SEPARATOR", "'2020-01-31'", "'10:30'", "EUR", "USA", "TRUE", "FALSE", "IF", "COALESCE", "SUBSTRING", "TRIM",
    "CAST",    "CONVERT",  "EXTRACT", "NOW",    "COUNT",    "SUM",    "GROUP_CONCAT", "NAME_CONST", "X'41'", "0x1F",
};

// The text after a call, each a word some parser looks for next.
constexpr std::string_view kTail = " ) ) END , FROM FOR AS USING SEPARATOR 'z' THEN ELSE )";

constexpr size_t kLargestInput = 4096;

// The records a parse leaves: its code, and the arena's bytes when it
// succeeded.
struct ParseResult {
  int32_t code = 0;
  std::vector<uint8_t> records;
  std::vector<std::string> words;  // the words of the range
};

// Parses the first `count` tokens of `text` as one expression.
// The arena's buffer, zeroed where the last parse wrote, so that two parses
// that write the same records leave the same bytes.
struct RecordBuffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(0x400000);
  uint32_t written = 0;
};

bool StartArena(RecordBuffer& buffer, CServiceBson& arena, ServerSqlParser& parser) {
  std::memset(buffer.bytes.data(), 0, buffer.written);
  buffer.written = 0;
  if (arena.AttachWorkBuffer(0, buffer.bytes.data(), static_cast<uint32_t>(buffer.bytes.size()), 0) != 0 ||
      arena.PrepareWorkAreas() != 0) {
    return false;
  }
  parser.arena = &arena;
  uint8_t* head = nullptr;
  uint32_t head_offset = 0;
  return AllocRecord(arena, 88, head, head_offset) == 0;
}

ParseResult ParseRange(std::string_view text, int32_t count, int32_t& tokens) {
  static RecordBuffer buffer;
  ParseResult result;
  CServiceBson arena;
  ServerSqlParser parser;
  result.code = -1;
  if (!StartArena(buffer, arena, parser)) return result;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list)) return result;
  tokens = list.count;
  ExprParseState state;
  StartExpressionState(state, arena, parser, list);
  TokenRange range{};
  range.end = count < 0 || count > list.count ? list.count : count;
  for (int32_t i = 0; i < range.end; ++i) result.words.emplace_back(list.words[i], list.lengths[i]);
  result.code = ParseSqlExpression(state, range, 0);
  FUZZ_CHECK(state.operators.Count() == 0 && state.postfix.GetCount() == 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(parser.expressionDepth == 0, fuzz::PrintHex("text", text));
  buffer.written = std::min<uint32_t>(arena.TotalUsed(), static_cast<uint32_t>(buffer.bytes.size()));
  if (result.code == 0) result.records.assign(buffer.bytes.data(), buffer.bytes.data() + buffer.written);
  ExprParseState::Free(&state);
  return result;
}

// The call's own parser on the words alone: a failure leaves nothing of
// the call in the postfix queue or on the operator stack.
void CheckCallAlone(std::string_view text) {
  CServiceBson arena;
  ServerSqlParser parser;
  if (!fuzz::StartExpressionArena(arena, parser)) return;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, text, copy, list) || list.count == 0) return;
  ExprParseState state;
  StartExpressionState(state, arena, parser, list);
  state.token_end = list.count;
  const uint8_t code = GetFunctionCode(state, 0);
  TokenRange range{};
  range.end = list.count;
  uint8_t kind = 0;
  if (code != 0 && ParseFunctionCall(state, range, code, kind) != 0) {
    FUZZ_CHECK(state.postfix.GetCount() == 0 && state.operators.Count() == 0, fuzz::PrintHex("text", text));
  }
  ExprParseState::Free(&state);
}

void CheckParser(uint8_t flags, fuzz::FuzzInput& input) {
  const uint8_t word = input.Byte();
  const std::string body = fuzz::TextOrPicks(input.Rest(), (flags & 2) != 0, kVocabulary);
  const std::string text = std::string(kCallWords[word % std::size(kCallWords)]) + " " + body;
  CheckCallAlone(text);
  int32_t alone_tokens = 0;
  const ParseResult alone = ParseRange(text, -1, alone_tokens);
  if (alone.code < 0) return;
  // The same tokens, then more that the range leaves out. A text that
  // ends inside a quote or a comment splits otherwise with the tail
  // after it: not comparable.
  const std::string longer = text + std::string(kTail);
  int32_t longer_tokens = 0;
  const ParseResult within = ParseRange(longer, alone_tokens, longer_tokens);
  if (within.code < 0 || longer_tokens <= alone_tokens || within.words != alone.words) return;
  FUZZ_CHECK(within.code == alone.code, fuzz::PrintHex("text", text));
  FUZZ_CHECK(within.records == alone.records, fuzz::PrintHex("text", text));
}

// The value of one expression text, evaluated without a row.
struct Evaluated {
  int32_t code = -1;
  ValueCell value{};
  std::string text;  // a text or bytes value
};

Evaluated Evaluate(const std::string& sql) {
  Evaluated out;
  CServiceBson arena;
  ServerSqlParser parser;
  if (!fuzz::StartExpressionArena(arena, parser)) return out;
  std::unique_ptr<char[]> copy;
  TokenList list;
  if (!fuzz::SplitCopy(parser, sql, copy, list)) return out;
  const uint32_t root = fuzz::ParseExpressionRoot(arena, parser, list);
  FUZZ_CHECK(root != 0, fuzz::PrintHex("sql", sql));
  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  out.code = evaluator.EvaluateExpression(root, out.value);
  if (out.code == 0 && ValueCell::HoldsBuffer(out.value.type) && out.value.Text() != nullptr) {
    out.text.assign(out.value.Text(), out.value.length);
    while (!out.text.empty() && out.text.back() == '\0') out.text.pop_back();
  }
  out.value.ReleaseBuffer();
  return out;
}

std::string Hex(std::string_view bytes) {
  std::string hex;
  char two[3];
  for (unsigned char b : bytes) {
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}

// Well-formed UTF-8: every lead byte followed by as many continuation
// bytes as it announces.
bool IsUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (length == 0 || at + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(text[at + k]) & 0xC0) != 0x80) return false;
    }
    at += length;
  }
  return true;
}

constexpr const char* kCharsets[] = {"gbk", "latin1", "utf8", "utf8mb4", "binary", "gb18030", "gb2312", "GBK"};

void CheckBytes(fuzz::FuzzInput& input) {
  const uint8_t choice = input.Byte();
  const uint8_t numbers = input.Byte();
  const std::string_view bytes = input.Rest();
  // A hexadecimal literal carries any bytes; X'' is the empty one.
  const std::string literal = "X'" + Hex(bytes) + "'";
  switch (choice % 4) {
    case 0: {
      const int from = 2 + numbers % 35;
      const int to = (numbers & 0x80) ? -(2 + (numbers >> 3) % 35) : 2 + (numbers >> 2) % 35;
      const Evaluated conv = Evaluate("CONV(" + literal + ", " + std::to_string(from) + ", " + std::to_string(to) + ")");
      for (size_t k = 0; k < conv.text.size(); ++k) {
        const char c = conv.text[k];
        FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c == '-' && k == 0),
                   fuzz::PrintHex("bytes", bytes));
      }
      break;
    }
    case 1: {
      const Evaluated unhex = Evaluate("UNHEX(" + literal + ")");
      FUZZ_CHECK(unhex.text.size() <= (bytes.size() + 1) / 2, fuzz::PrintHex("bytes", bytes));
      break;
    }
    case 2: {
      const Evaluated address = Evaluate("INET_ATON(" + literal + ")");
      if (address.code == 0 && address.value.type == ValueType::Bigint) {
        FUZZ_CHECK(address.value.Bigint() >= 0 && address.value.Bigint() <= 0xFFFFFFFFll,
                   fuzz::PrintHex("bytes", bytes));
      }
      break;
    }
    default: {
      const std::string charset = kCharsets[numbers % std::size(kCharsets)];
      // The bytes decoded from the set, and a text passed through it.
      const Evaluated decoded = Evaluate("CONVERT(" + literal + " USING " + charset + ")");
      if (charset != "binary") FUZZ_CHECK(IsUtf8(decoded.text), fuzz::PrintHex("bytes", bytes));
      if (IsUtf8(bytes) && bytes.find('\'') == std::string_view::npos && bytes.find('\\') == std::string_view::npos &&
          bytes.find('\0') == std::string_view::npos) {
        const Evaluated passed = Evaluate("CONVERT('" + std::string(bytes) + "' USING " + charset + ")");
        if (charset != "binary") FUZZ_CHECK(IsUtf8(passed.text), fuzz::PrintHex("bytes", bytes));
      }
      break;
    }
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > kLargestInput) return 0;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  if ((flags & 1) == 0) {
    CheckParser(flags, input);
  } else {
    CheckBytes(input);
  }
  return 0;
}
