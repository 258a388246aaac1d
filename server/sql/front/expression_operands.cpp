// The operand readers: the token (or the few tokens) at the start of a
// range become one OperandRecord in the statement arena.
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/parse/keyword_ids.h"
#include "core/parse/literal_charset.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/like_pattern.h"
#include "core/text/sql_mode.h"
#include "core/values/cell/number_text.h"
#include "core/values/decimal/decimal_text.h"
#include "core/values/decimal/packed_decimal.h"
#include "server/sql/front/expression_parser.h"
#include "server/sql/front/expression_seams.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/placeholder_list.h"

namespace trelun {
namespace {

// ConvertForTarget treats both values alike: a literal under either introducer is bytes, and its
// token is left unconverted whatever the target type is.
constexpr uint8_t kIntroducerBinary = 9;
constexpr uint8_t kIntroducerBinarySet = 63;  // _binary'..'
constexpr uint8_t kMarkNoIntroducer = 255;  // hexadecimal strings, TRUE and FALSE
constexpr uint8_t kJsonDocumentColumn = 254;
constexpr uint8_t kPathArrow = 11;
constexpr uint8_t kPathUnquoteArrow = 12;
// One below INT32_MAX, and the test in WriteInteger is inclusive: 2147483646 is written as INT,
// 2147483647 already as BIGINT.
constexpr int32_t kLargestInt = 2147483646;
// Compared with nameLength - 1 in ReadUserVariable, because the length that GetUpperName reports
// there includes the terminating NUL.
constexpr int32_t kLongestVariableName = 511;

// Where one operand is read: the state, the range, and the last token used.
struct Reader {
  ExprParseState& state;
  TokenRange& range;
  int32_t b;  // first token
  // Starts equal to b, and a reader that takes more than one token must move it. CheckFollower
  // looks at e + 1, and the entry points hand e back to the caller through range.first.
  int32_t e;  // last token consumed
  // Zero when no introducer stands before the literal. ConvertForTarget uses it as the source
  // character set, and for 0x.. and b'..' a nonzero value makes ReadOperand read the digits as a
  // string instead of a number.
  uint8_t introducer;

  // range.end is exclusive. Use this test for tokens that must belong to the expression; Exists
  // ignores the range and asks only whether the token list has the index, so it can accept a token
  // past range.end.
  bool InRange(int32_t i) const { return i < range.end && i < TokenCount(state); }
  bool Exists(int32_t i) const { return i < TokenCount(state); }
  KeywordID Id(int32_t i) const { return TokenId(state, i); }
  // Passes the code through, so an error path can set the position and return in one statement.
  int32_t Fail(int32_t code, int32_t at) const {
    state.error_position = at;
    return code;
  }
  ServerSqlParser& Parser() const { return *state.parser; }
  ExpressionSeams* Seams() const { return state.parser->expressionSeams; }
};

// Cuts text that does not fit: at most kMessageArgumentSize - 1 bytes are copied, which leaves
// room for the NUL. The cut counts bytes, not characters.
void SetMessageArgument(ServerSqlParser& parser, const char* text, int32_t length) {
  const auto room = static_cast<int32_t>(ServerSqlParser::kMessageArgumentSize) - 1;
  const int32_t n = length < room ? length : room;
  std::memcpy(parser.messageArgument, text, static_cast<size_t>(n));
  parser.messageArgument[n] = '\0';
}

// Writes a record of `size` bytes: the head and `length` payload bytes
// (payload may be shorter than the declared length; the rest stays zero).
int32_t WriteOperand(ExprParseState& state, OperandRecord head, const void* payload, uint32_t payloadBytes,
                     uint32_t size, uint32_t& offset) {
  uint8_t* place = nullptr;
  // offset is set here, so a record that must refer to another one can be written only after that
  // other one; WriteJsonOperand relies on this for its path.
  if (NewRecord(state, size, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, head);
  // size must cover sizeof head plus payloadBytes. The callers pass it as a constant, 28 for a
  // 4-byte payload and 32 or 33 for an 8-byte one, so a larger OperandRecord means revising those
  // constants. A null payload goes with payloadBytes 0, as for NULL and the star.
  if (payloadBytes > 0) std::memcpy(place + sizeof head, payload, payloadBytes);
  return kOk;
}

// The record is value-initialised, so fields the caller does not set afterwards are zero. Columns,
// parameters, routine variables and JSON operands pass type 0; literals and the @ variables pass a
// ValueType.
OperandRecord Head(uint8_t type, OperandKind kind, int32_t length) {
  OperandRecord head{};
  head.type = type;
  head.kind = static_cast<uint8_t>(kind);
  head.length = length;
  return head;
}

// The literal's token in UTF-8, the server's text: for a target column
// from the connection's set, and wherever it stands from its introducer's
// (`_latin1'é'` holds the two latin1 letters its two bytes name, as MySQL
// reads it). The token list keeps the client's bytes, so a range read twice
// is never converted twice.
int32_t ConvertForTarget(Reader& r, LiteralToken& token) {
  ExprParseState& s = r.state;
  const TokenList& list = *s.tokens;
  token = LiteralToken{list.words[r.b], list.lengths[r.b], static_cast<uint8_t>(list.kinds[r.b])};
  const bool bytes = r.introducer == kIntroducerBinary || r.introducer == kIntroducerBinarySet;
  const bool named_set = r.introducer != 0 && !bytes;
  bool convert = named_set;
  // For target types 249 to 254 the target decides and replaces the default taken from the
  // introducer. A `_latin1'..'` literal is left as it is for type 252 when target_binary is set,
  // but is converted for type 253. For other targets only a named, non-binary introducer causes a
  // conversion.
  if (s.target_type >= 249 && s.target_type <= 252) {
    convert = s.target_binary == 0 && !bytes;
  } else if (s.target_type == 253 || s.target_type == 254) {
    convert = !bytes;
  }
  if (!convert) return kOk;
  // The introducer wins over the connection: with `_latin1` the bytes are read as latin1 even when
  // the connection uses another set.
  const uint8_t source = named_set ? r.introducer : r.Parser().Collation();
  return ConvertColumnLiteralCharset(source, &token, &s.arena->ScratchPool());
}

// The escape character of a LIKE pattern: "\" unless ESCAPE 'c' follows.
int32_t ReadEscape(Reader& r, char (&escape)[8]) {
  escape[0] = '\\';
  escape[1] = '\0';
  if (!r.InRange(r.b + 1) || !TokenIs(r.state, r.b + 1, "ESCAPE")) return kOk;
  const int32_t at = r.b + 2;
  // The token is a quote, one byte and a quote, so ESCAPE '!' is taken, while '' and '!!' are
  // refused at the position of the literal.
  if (!r.InRange(at) || TokenLength(r.state, at) != 3 ||
      r.Parser().CopyStringLiteral(TokenWord(r.state, at), 3, escape, sizeof escape) != 1) {
    return r.Fail(kExpectedExpression, at);
  }
  // Consumes the whole ESCAPE clause. Without this CheckFollower would meet the word ESCAPE right
  // after the pattern instead of the token that follows the clause.
  r.e = at;
  return kOk;
}

// Works in a fixed order: the raw token is converted to the target's character set, then unquoted
// into a cell, and only then, if it is a LIKE pattern, compiled. The conversion comes first
// because it works on the token text, quotes included.
int32_t ReadQuotedString(Reader& r, uint32_t& offset) {
  LiteralToken token{};
  if (int32_t code = ConvertForTarget(r, token); code != kOk) return code;
  ValueCell cell{};
  const int32_t got = r.Parser().GetStringValue(token.text, token.length, cell);
  if (got == kOutOfMemory) return kOutOfMemory;
  if (got != 1) return r.Fail(kExpectedExpression, r.b);
  AppendToken(r.state, r.b);
  const char* text = cell.Text();
  auto length = static_cast<int32_t>(cell.length);  // counts the NUL
  // A literal counts as a pattern only when it directly follows the LIKE token. A string deeper in
  // the right-hand side, such as the first argument in LIKE CONCAT('a', b), is stored as plain
  // text.
  if (r.b >= 1 && TokenIs(r.state, r.b - 1, "like")) {
    char escape[8];
    if (int32_t code = ReadEscape(r, escape); code != kOk) return code;
    const ParseSessionView* session = r.Parser().session;
    const bool noBackslash = session != nullptr && (session->SqlMode() & sql_mode::kNoBackslashEscapes) != 0;
    int32_t compiledLength = 0;
    // The first call gets no output buffer and only measures compiledLength; the second fills a
    // buffer of that size. Both calls must get the same text, escape and backslash mode, or the
    // measured size would not match what is written.
    if (int rc = ConvertLikePattern(text, length, escape, noBackslash, nullptr, compiledLength); rc != kOk) {
      return rc;
    }
    uint8_t* compiled = nullptr;
    if (r.state.arena->AllocTempBuffer(static_cast<uint32_t>(compiledLength), compiled, true) != kOk) {
      return kOutOfMemory;
    }
    if (int rc = ConvertLikePattern(text, length, escape, noBackslash, reinterpret_cast<char*>(compiled),
                                    compiledLength);
        rc != kOk) {
      return rc;
    }
    text = reinterpret_cast<const char*>(compiled);
    length = compiledLength;
  }
  OperandRecord head = Head(static_cast<uint8_t>(ValueType::Varchar), OperandKind::kLiteral, length);
  head.string_literal = 1;
  head.introducer = r.introducer;
  return WriteOperand(r.state, head, text, static_cast<uint32_t>(length), static_cast<uint32_t>(length) + 25, offset);
}

int32_t WriteDouble(Reader& r, std::string_view text, uint32_t& offset) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value beyond the DOUBLE range is refused, as MySQL refuses it.
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value)) {
    return r.Fail(kExpectedExpression, r.b);
  }
  return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::Double), OperandKind::kLiteral, 8), &value,
                      sizeof value, 32, offset);
}

// Called for integer and decimal tokens only. Hexadecimal literals have token kinds of their own,
// so an e found here is not a hex digit.
bool HasExponent(std::string_view text) {
  return text.find_first_of("eE") != std::string_view::npos;
}

int32_t WriteInteger(Reader& r, uint64_t whole, uint32_t& offset) {
  if (whole <= static_cast<uint64_t>(kLargestInt)) {
    const auto small = static_cast<int32_t>(whole);
    return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::Int), OperandKind::kLiteral, 4), &small,
                        sizeof small, 29, offset);
  }
  OperandRecord head = Head(static_cast<uint8_t>(ValueType::Bigint), OperandKind::kLiteral, 8);
  // The payload is the same 64 bits either way, and this flag tells how to read them. 3000000000
  // is stored with flag 0; 9223372036854775808 is 2^63, has the bit pattern of INT64_MIN and gets
  // flag 1.
  head.unsigned_integer = whole > static_cast<uint64_t>(INT64_MAX) ? 1 : 0;
  const auto v = static_cast<int64_t>(whole);
  return WriteOperand(r.state, head, &v, sizeof v, 33, offset);
}

int32_t ReadNumber(Reader& r, uint32_t& offset) {
  AppendToken(r.state, r.b);
  const std::string_view text(TokenWord(r.state, r.b), static_cast<size_t>(TokenLength(r.state, r.b)));
  // A number with an exponent is a DOUBLE, as MySQL reads it; a DECIMAL
  // could not hold 1e300.
  if (HasExponent(text)) return WriteDouble(r, text, offset);
  // An integer is INT when it fits 32 bits, BIGINT when it fits 64, and
  // BIGINT UNSIGNED up to 2^64 - 1, as MySQL types it; only a longer one is
  // a DECIMAL.
  uint64_t whole = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
  // All three tests are needed. 18446744073709551616 overflows uint64_t and reports an error, and
  // 1.5 stops at the point with end short of the text, so both go on to the DECIMAL path. A
  // kDecimal token goes there whatever from_chars made of it.
  if (r.Id(r.b) != token::kDecimal && error == std::errc{} && end == text.data() + text.size()) {
    return WriteInteger(r, whole, offset);
  }
  DecimalValue value{};
  if (int32_t code = DecimalFromText(text, value); code != kOk) return code;
  unsigned char packed[kPackedDecimalMaxSize];
  int32_t size = 0;
  if (int32_t code = PackDecimal(value, packed, &size); code != kOk) return code;
  return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::Decimal), OperandKind::kLiteral, size), packed,
                      static_cast<uint32_t>(size), static_cast<uint32_t>(size) + 25, offset);
}

// Reads both spellings, 0b101 and b'101': leading zeros are skipped, then the letter b and an
// optional quote. The digits end at the closing quote or at the end of the token, and a digit
// other than 0 or 1 gives kInvalidData.
int32_t ReadBitLiteral(Reader& r, uint32_t& offset) {
  AppendToken(r.state, r.b);
  const char* w = TokenWord(r.state, r.b);
  const int32_t n = TokenLength(r.state, r.b);
  int32_t i = 0;
  while (i < n && w[i] == '0') ++i;
  if (i >= n || (w[i] != 'b' && w[i] != 'B')) return kInvalidData;
  ++i;
  if (i < n && w[i] == '\'') ++i;
  uint64_t value = 0;
  int32_t digits = 0;
  for (; i < n && w[i] != '\''; ++i) {
    if (w[i] != '0' && w[i] != '1') return kInvalidData;
    value = (value << 1) | static_cast<uint64_t>(w[i] - '0');
    ++digits;
  }
  OperandRecord head = Head(static_cast<uint8_t>(ValueType::Bigint), OperandKind::kLiteral, 8);
  // For a bit literal this field holds the number of digits written, not a character set. b'0011'
  // is stored as value 3 with 4 digits, so the leading zeros are not lost. The field is one byte,
  // hence the limit of 255.
  head.introducer = static_cast<uint8_t>(digits > 255 ? 255 : digits);
  return WriteOperand(r.state, head, &value, sizeof value, 32, offset);
}

int32_t ReadHexNumber(Reader& r, uint32_t& offset) {
  AppendToken(r.state, r.b);
  const int32_t n = TokenLength(r.state, r.b);
  // The digits are not decoded here: the token's own characters are stored. For 0x41 that is four
  // characters with a declared length of 5, where the fifth byte is the NUL left by the zeroed
  // record.
  return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::HexLiteral), OperandKind::kLiteral, n + 1),
                      TokenWord(r.state, r.b), static_cast<uint32_t>(n), static_cast<uint32_t>(n) + 25, offset);
}

// The string of `bytes` bytes in `decoded` (one byte more, zero, for the
// NUL), as X'..' writes it.
int32_t WriteHexBytes(Reader& r, const uint8_t* decoded, size_t bytes, uint32_t& offset) {
  AppendToken(r.state, r.b);
  OperandRecord head = Head(static_cast<uint8_t>(ValueType::Varchar), OperandKind::kLiteral,
                            static_cast<int32_t>(bytes) + 1);
  // This mark is stored in place of r.introducer, also when ReadIntroducedDigits calls with a
  // character set named in front of the digits.
  head.introducer = kMarkNoIntroducer;
  return WriteOperand(r.state, head, decoded, static_cast<uint32_t>(bytes) + 1, static_cast<uint32_t>(bytes) + 25,
                      offset);
}

// Zeroed room for `bytes` bytes and their NUL.
int32_t DecodedRoom(Reader& r, size_t bytes, uint8_t*& decoded) {
  // The zeroing matters to both callers: it supplies the closing NUL that WriteHexBytes copies,
  // and ReadIntroducedDigits builds its bytes by OR-ing digits into them.
  return r.state.arena->AllocTempBuffer(static_cast<uint32_t>(bytes) + 1, decoded, true) == kOk ? kOk : kOutOfMemory;
}

int32_t ReadHexString(Reader& r, uint32_t& offset) {
  const char* w = TokenWord(r.state, r.b);
  const int32_t n = TokenLength(r.state, r.b);
  // X, two quotes and an even number of digits make an odd token length. X'ABC' has length 6 and
  // is refused, with the whole token as the message argument.
  if (n % 2 == 0) {
    SetMessageArgument(r.Parser(), w, n);
    return r.Fail(kSqlSyntaxErrorNear, r.b);
  }
  // The 3 is the X and the two quotes: X'4142' has length 7, so 4 digits and 2 bytes.
  const auto bytes = static_cast<size_t>((n - 3) / 2);
  uint8_t* decoded = nullptr;
  if (int32_t code = DecodedRoom(r, bytes, decoded); code != kOk) return code;
  size_t count = 0;
  const std::string_view digits(w + 2, static_cast<size_t>(n - 3));
  // The count is checked as well as the code, so a decode that stops early is not stored as a
  // shorter string.
  if (HexToBinary(digits, decoded, bytes, &count) != kOk || count != bytes) return kBadArgument;
  return WriteHexBytes(r, decoded, bytes, offset);
}

// Returns -1 for anything that is not a hex digit. ReadIntroducedDigits uses it for bits too and
// therefore also refuses values above 1 in that case.
int32_t DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// After an introducer, 0x.. and b'..' are strings of the bytes their digits
// spell, as X'..' is (`_latin1 0x41` is 'A'); an odd first digit or bits
// short of a byte fill the first byte from the right.
int32_t ReadIntroducedDigits(Reader& r, bool bits, uint32_t& offset) {
  const char* w = TokenWord(r.state, r.b);
  const int32_t n = TokenLength(r.state, r.b);
  const int32_t from = 2;  // after 0x, 0b or b'
  // Only the quoted spelling ends in a quote. b'01' and 0b01 both come out as the digits 01, since
  // the part in front is two characters long in either form.
  const int32_t to = n > 0 && w[n - 1] == '\'' ? n - 1 : n;
  const int32_t per_byte = bits ? 8 : 2;
  const int32_t width = bits ? 1 : 4;
  const int32_t digits = to - from;
  if (digits <= 0) return r.Fail(kExpectedExpression, r.b);
  // Rounds up, so a partly filled first byte gets its own place: 3 hex digits need 2 bytes, and 7
  // bits need 1.
  const auto bytes = static_cast<size_t>((digits + per_byte - 1) / per_byte);
  uint8_t* decoded = nullptr;
  if (int32_t code = DecodedRoom(r, bytes, decoded); code != kOk) return code;
  // Digit k (from the right) lands in byte bytes - 1 - k / per_byte.
  for (int32_t k = 0; k < digits; ++k) {
    const int32_t value = DigitValue(w[to - 1 - k]);
    if (value < 0 || (bits && value > 1)) return r.Fail(kExpectedExpression, r.b);
    // Digits are placed from the right. For 0x141 the digit 1 (k = 0) and the digit 4 (k = 1,
    // shifted by 4) form the last byte 0x41, and the leading 1 (k = 2) lands in byte 0, giving 01
    // 41. b'1000001' fills one byte, also 0x41.
    decoded[bytes - 1 - static_cast<size_t>(k / per_byte)] |= static_cast<uint8_t>(value << (width * (k % per_byte)));
  }
  return WriteHexBytes(r, decoded, bytes, offset);
}

// The source text from token `from` to the end of token `to`, spacing kept.
void AppendSourceSpan(ExprParseState& state, int32_t from, int32_t to) {
  const TokenList& list = *state.tokens;
  const int32_t start = list.offsets[from];
  const int32_t stop = list.offsets[to] + list.lengths[to];
  // Without source text nothing is appended, and the operand itself is still written.
  if (list.text == nullptr || stop <= start) return;
  AppendText(state, list.text + start, stop - start);
}

int32_t ReadUserVariable(Reader& r, uint32_t& offset, bool eachToken) {
  const int32_t at = r.b + 1;
  char name[ServerSqlParser::kUpperNameBufferSize];
  int32_t nameLength = 0;
  // GetUpperName reports success with 0, whereas GetNameToken returns 0 when it fails; the two
  // tests must not be swapped. The record holds the upper-case name, so @total and @TOTAL give the
  // same payload.
  if (r.Parser().GetUpperName(TokenWord(r.state, at), TokenLength(r.state, at), name, nameLength) != 0 ||
      nameLength - 1 > kLongestVariableName) {
    return kBadArgument;
  }
  // ParseVariableOperand asks for the text token by token; ReadOperand asks for the source span,
  // which keeps the spacing as typed. ReadSystemVariable makes the same choice.
  if (eachToken) {
    AppendToken(r.state, r.b);
    AppendToken(r.state, at);
  } else {
    AppendSourceSpan(r.state, r.b, at);
  }
  r.e = at;
  const int32_t tokenLength = TokenLength(r.state, at);
  // Names of up to three characters share the minimum record of 29 bytes, and longer ones get the
  // token length plus 25: @ab takes 29 bytes, @total takes 30.
  const auto size = static_cast<uint32_t>(tokenLength > 3 ? tokenLength + 25 : 29);
  return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::Varchar), OperandKind::kUserVariable, nameLength),
                      name, static_cast<uint32_t>(nameLength), size, offset);
}

int32_t ReadSystemVariable(Reader& r, uint32_t& offset, bool eachToken) {
  if (!r.InRange(r.b + 2)) return r.Fail(kSelectSyntaxError, r.b + 2);
  int32_t nameAt = r.b + 2;
  OperandKind kind = OperandKind::kSystemVariable;
  // For @@GLOBAL.x the tokens from b on are @, @, GLOBAL, the dot and x, so the name is at b + 4.
  // A word other than GLOBAL or SESSION before the dot is itself taken as the variable's name, and
  // the dot is left to CheckFollower.
  if (r.InRange(r.b + 4) && r.Id(r.b + 3) == token::kDot) {
    if (TokenIs(r.state, r.b + 2, "GLOBAL")) {
      kind = OperandKind::kGlobalSystemVariable;
      nameAt = r.b + 4;
    } else if (TokenIs(r.state, r.b + 2, "SESSION")) {
      kind = OperandKind::kSessionSystemVariable;
      nameAt = r.b + 4;
    }
  }
  if (eachToken) {
    for (int32_t i = r.b; i <= nameAt; ++i) AppendToken(r.state, i);
  } else {
    AppendSourceSpan(r.state, r.b, nameAt);
  }
  r.e = nameAt;
  const int32_t n = TokenLength(r.state, nameAt);
  // The declared length counts the NUL and is at least 4. Unlike a user variable, the name is
  // stored as written in the token, without folding its case.
  const int32_t length = n + 1 < 4 ? 4 : n + 1;
  const auto size = static_cast<uint32_t>(n > 3 ? n + 25 : 29);
  return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::Varchar), kind, length), TokenWord(r.state, nameAt),
                      static_cast<uint32_t>(n), size, offset);
}

int32_t ReadVariable(Reader& r, uint32_t& offset, bool eachToken) {
  if (!r.InRange(r.b + 1)) return r.Fail(kSelectSyntaxError, r.b + 1);
  // A second @ directly after the first is what separates @@name from @name.
  if (r.Id(r.b + 1) != token::kAt) return ReadUserVariable(r, offset, eachToken);
  return ReadSystemVariable(r, offset, eachToken);
}

// A JSON path from `first` up to the first operator or the range end; its
// record offset, or 0 without a path.
int32_t ReadJsonPath(Reader& r, int32_t first, uint32_t& path) {
  // Offset 0 means that no path was given. In that case r.e is not touched, so the caller must
  // already have set it to the $ token.
  path = 0;
  if (!r.InRange(first) || r.Id(first) != token::kDot) return kOk;
  int32_t stop = first;
  while (stop < r.range.end && stop < TokenCount(r.state) && GetOperatorKind(r.state, stop) == kNoOperator) ++stop;
  ExpressionSeams* seams = r.Seams();
  const int32_t code = seams == nullptr
                           ? kUnderDevelopment
                           : seams->ParseJsonPath(r.Parser(), *r.state.tokens, first, stop, path);
  // The path reader names the word at fault in the parser.
  if (code != kOk) return r.Fail(code, r.Parser().errorWord);
  // stop is the first operator or the end of the range and does not belong to the path, so the
  // last token consumed is the one before it.
  r.e = stop - 1;
  return kOk;
}

// Stores the document operand with the offset of its path record as a 4-byte payload. path_form is
// set even when there is no path, so a payload of 0 is what marks the bare $.
int32_t WriteJsonOperand(Reader& r, OperandKind kind, uint8_t table, int32_t pathFirst, uint32_t& offset) {
  AppendText(r.state, "$", 1);
  uint32_t path = 0;
  if (int32_t code = ReadJsonPath(r, pathFirst, path); code != kOk) return code;
  OperandRecord head = Head(0, kind, 4);
  head.column_number = kJsonDocumentColumn;
  head.table_number = table;
  head.path_form = kOperandPathFollows;
  return WriteOperand(r.state, head, &path, sizeof path, 28, offset);
}

int32_t WriteColumn(Reader& r, int32_t at, uint8_t table, uint8_t introducer, uint32_t& offset) {
  char name[ServerSqlParser::kNameBufferSize];
  // The result is not tested because ReadName and ReadQualifiedTarget have already read the same
  // token successfully before control gets here.
  r.Parser().GetNameToken(TokenWord(r.state, at), TokenLength(r.state, at), name);
  const int32_t n = TokenLength(r.state, at);
  OperandRecord head = Head(0, OperandKind::kColumn, n + 1);
  head.table_number = table;
  head.introducer = introducer;
  return WriteOperand(r.state, head, name, static_cast<uint32_t>(std::strlen(name)), static_cast<uint32_t>(n) + 25,
                      offset);
}

int32_t ReadRowAlias(Reader& r, uint32_t& offset) {
  const bool isNew = r.Id(r.b) == keyword::kNew;
  uint8_t event = 0;
  ExpressionSeams* seams = r.Seams();
  const bool trigger = seams != nullptr && seams->TriggerEvent(event);
  // NEW and OLD are valid only in a trigger, and each is ruled out for one event: event 4 refuses
  // NEW, event 2 refuses OLD. Passing this line also proves that seams is not null, which the
  // TriggerColumn call below depends on.
  if (!trigger || event == (isNew ? 4 : 2)) return isNew ? kNewKeywordMisplaced : kOldKeywordMisplaced;
  if (!r.Exists(r.b + 1) || r.Id(r.b + 1) != token::kDot) return r.Fail(kExpectedExpression, r.b);
  const int32_t at = r.b + 2;
  if (!r.Exists(at)) return r.Fail(kSelectSyntaxError, at);
  const OperandKind kind = isNew ? OperandKind::kNewColumn : OperandKind::kOldColumn;
  if (r.Id(at) == token::kDollar) {
    r.e = at;
    return WriteJsonOperand(r, kind, 0, at + 1, offset);
  }
  char name[ServerSqlParser::kNameBufferSize];
  if (r.Parser().GetNameToken(TokenWord(r.state, at), TokenLength(r.state, at), name) == 0) {
    return r.Fail(kExpectedExpression, at);
  }
  const uint8_t column = seams->TriggerColumn(name);
  // Column number 0 stands for not found, so real columns must be numbered from 1. The name is put
  // in the message argument before the error is returned.
  if (column == 0) {
    SetMessageArgument(r.Parser(), name, static_cast<int32_t>(std::strlen(name)));
    return kUnknownColumn;
  }
  AppendText(r.state, name, 0);
  r.e = at;
  const int32_t n = TokenLength(r.state, at);
  OperandRecord head = Head(0, kind, n + 1 < 4 ? 4 : n + 1);
  head.column_number = column;
  return WriteOperand(r.state, head, name, static_cast<uint32_t>(std::strlen(name)),
                      static_cast<uint32_t>(n > 3 ? n + 25 : 29), offset);
}

// After the qualifier (table number known, e at its last token): the
// column, star or JSON root after ".".
int32_t ReadQualifiedTarget(Reader& r, uint8_t table, uint32_t& offset) {
  if (!r.InRange(r.e + 1) || r.Id(r.e + 1) != token::kDot) return r.Fail(kSelectSyntaxError, r.e + 1);
  const int32_t at = r.e + 2;
  if (!r.Exists(at)) return r.Fail(kSelectSyntaxError, at);
  const KeywordID id = r.Id(at);
  // Set before the branches, since the star, the $ and the column name all consume this token;
  // ReadJsonPath moves it further when a path follows.
  r.e = at;
  if (id == token::kStar) {
    if (r.state.no_star_flag != 0) return r.Fail(kSelectSyntaxError, at);
    AppendText(r.state, "*", 1);
    OperandRecord head = Head(0, OperandKind::kColumn, 0);
    // The star has no name, so the record is a bare head with length 0, and this flag tells it
    // apart from a named column.
    head.all_columns = 1;
    head.table_number = table;
    return WriteOperand(r.state, head, nullptr, 0, 25, offset);
  }
  if (id == token::kDollar) return WriteJsonOperand(r, OperandKind::kColumn, table, at + 1, offset);
  char name[ServerSqlParser::kNameBufferSize];
  if (r.Parser().GetNameToken(TokenWord(r.state, at), TokenLength(r.state, at), name) == 0) {
    return r.Fail(kExpectedExpression, at);
  }
  AppendText(r.state, name, 0);
  return WriteColumn(r, at, table, 0, offset);
}

// Tries the first name as a schema, then as a table. In s.t.c the second dot confirms the schema
// reading, and the table slot is looked up with both names; s.c has no second dot and falls
// through to the lookup by table alone.
int32_t ReadQualified(Reader& r, const char* name, uint32_t& offset) {
  ExpressionSeams* seams = r.Seams();
  if (seams != nullptr && seams->IsFromSchema(name)) {
    const int32_t at = r.b + 2;
    char table[ServerSqlParser::kNameBufferSize];
    if (!r.InRange(at) || r.Parser().GetNameToken(TokenWord(r.state, at), TokenLength(r.state, at), table) == 0 ||
        table[0] == '\0') {
      return r.Fail(kSelectSyntaxError, at);
    }
    // schema.table.column; a bare schema.name reads as table.column below.
    if (r.InRange(at + 1) && r.Id(at + 1) == token::kDot) {
      const uint8_t number = seams->FindTableSlot(name, table, 0);
      if (number == 0) return r.Fail(kSelectSyntaxError, at);
      AppendText(r.state, name, 0);
      AppendText(r.state, ".", 1);
      AppendText(r.state, table, 0);
      AppendText(r.state, ".", 1);
      // ReadQualifiedTarget expects e at the last token of the qualifier and looks for the dot at
      // e + 1, so e has to be moved to the table name first.
      r.e = at;
      return ReadQualifiedTarget(r, number, offset);
    }
  }
  const int32_t mode = r.b >= 1 && TokenIs(r.state, r.b - 1, "node") ? kTableSlotNodeMode : 0;
  const uint8_t number = seams == nullptr ? 0 : seams->FindTableSlot("", name, mode);
  // Slot 0 means that no table matched, or that there are no seams to ask; either way the error
  // points at the qualifier.
  if (number == 0) return r.Fail(kSelectSyntaxError, r.b);
  AppendText(r.state, name, 0);
  AppendText(r.state, ".", 1);
  r.e = r.b;
  return ReadQualifiedTarget(r, number, offset);
}

bool BeginsWithArrow(const ExprParseState& state, int32_t i) {
  const char* w = TokenWord(state, i);
  // Tests only the first two characters, so it accepts both -> and ->>; ReadArrow tells them apart
  // by the token's length.
  return TokenLength(state, i) >= 2 && w[0] == '-' && w[1] == '>';
}

int32_t ReadArrow(Reader& r, const char* name, uint32_t& offset) {
  const int32_t at = r.b + 2;
  if (!r.InRange(at) || TokenLength(r.state, at) < 2) return r.Fail(kExpectedExpression, at);
  ValueCell path{};
  const int32_t got = r.Parser().GetStringValue(TokenWord(r.state, at), TokenLength(r.state, at), path);
  if (got == kOutOfMemory) return kOutOfMemory;
  if (got != 1) return r.Fail(kExpectedExpression, at);
  const bool unquote = TokenLength(r.state, r.b + 1) >= 3;
  const auto nameLength = static_cast<int32_t>(std::strlen(name));
  // The literal's bytes, without the NUL that may end them.
  const auto pathLength = static_cast<int32_t>(strnlen(path.Text(), path.length));
  AppendText(r.state, name, nameLength);
  AppendToken(r.state, r.b + 1);
  AppendToken(r.state, at);
  r.e = at;
  OperandRecord head = Head(0, OperandKind::kColumn, nameLength + pathLength + 2);
  head.path_form = unquote ? kPathUnquoteArrow : kPathArrow;
  uint8_t* place = nullptr;
  // Room for the name, its NUL and the path token with its quotes. For c->'$.a' this is 1 + 1 + 5
  // + 25 = 32, while the declared length is 1 + 3 + 2 = 6: c, NUL, three path bytes, NUL.
  const auto size = static_cast<uint32_t>(nameLength + 1 + TokenLength(r.state, at) + 25);
  if (NewRecord(r.state, size, place, offset) != kOk) return kOutOfMemory;
  StoreRecord(place, head);
  std::memcpy(place + sizeof head, name, static_cast<size_t>(nameLength));
  // Skips one byte after the name, which stays zero and ends it. The two strings are therefore
  // found one behind the other, which is why this record is filled by hand and not through
  // WriteOperand.
  std::memcpy(place + sizeof head + nameLength + 1, path.Text(), static_cast<size_t>(pathLength));
  return kOk;
}

int32_t ReadRoutineName(Reader& r, const char* name, uint32_t& offset) {
  ExpressionSeams* seams = r.Seams();
  // seams is used without a null test because ReadName, the only caller, has already made it.
  if (!seams->HasVariableTable()) return kNullArgument;
  int32_t number = 0;
  // A routine variable hides a column of the same name. The record holds the variable's number,
  // not its name; only when this lookup fails is the name tried as a known column, and a name that
  // is neither becomes the message argument.
  if (seams->FindRoutineVariable(name, number)) {
    AppendToken(r.state, r.b);
    return WriteOperand(r.state, Head(0, OperandKind::kRoutineVariable, 4), &number, sizeof number, 28, offset);
  }
  char upper[ServerSqlParser::kUpperNameBufferSize];
  int32_t upperLength = 0;
  if (r.Parser().GetUpperName(name, static_cast<int32_t>(std::strlen(name)), upper, upperLength) == 0 &&
      r.Parser().IsKnownColumnName(upper)) {
    AppendToken(r.state, r.b);
    return WriteColumn(r, r.b, 0, 0, offset);
  }
  SetMessageArgument(r.Parser(), name, static_cast<int32_t>(std::strlen(name)));
  return kUnknownProcedureVariable;
}

int32_t ReadName(Reader& r, uint32_t& offset) {
  char name[ServerSqlParser::kNameBufferSize];
  if (r.Parser().GetNameToken(TokenWord(r.state, r.b), TokenLength(r.state, r.b), name) == 0) {
    return r.Fail(kExpectedExpression, r.b);
  }
  // What follows the name decides the form, and the order matters: a qualifier or an arrow is
  // recognised before the routine lookup, so t.c inside a routine is still read as a column and
  // only a bare name can become a routine variable.
  if (r.InRange(r.b + 1) && r.Id(r.b + 1) == token::kDot) return ReadQualified(r, name, offset);
  if (r.InRange(r.b + 1) && BeginsWithArrow(r.state, r.b + 1)) return ReadArrow(r, name, offset);
  ExpressionSeams* seams = r.Seams();
  if (seams != nullptr && seams->InRoutine()) return ReadRoutineName(r, name, offset);
  AppendToken(r.state, r.b);
  return WriteColumn(r, r.b, 0, r.introducer, offset);
}

int32_t ReadOperand(Reader& r, uint32_t& offset) {
  const KeywordID id = r.Id(r.b);
  switch (id) {
    case token::kString: return ReadQuotedString(r, offset);
    case token::kInteger:
    case token::kDecimal: return ReadNumber(r, offset);
    case token::kEnd:
    case keyword::kNull:
    case keyword::kUnknown:
      AppendToken(r.state, r.b);
      return WriteOperand(r.state, Head(static_cast<uint8_t>(ValueType::Null), OperandKind::kLiteral, 0), nullptr, 0,
                          25, offset);
    // The same token gives two kinds of value: b'01000001' alone is the BIGINT 65, but after an
    // introducer it is the one-byte string 0x41.
    case token::kBitLiteral: return r.introducer != 0 ? ReadIntroducedDigits(r, true, offset) : ReadBitLiteral(r, offset);
    case token::kHexNumber: return r.introducer != 0 ? ReadIntroducedDigits(r, false, offset) : ReadHexNumber(r, offset);
    case token::kHexString: return ReadHexString(r, offset);
    case token::kAt: return ReadVariable(r, offset, false);
    case token::kQuestion: {
      AppendText(r.state, "?", 1);
      const uint32_t zero = 0;
      if (int32_t code = WriteOperand(r.state, Head(0, OperandKind::kParameter, 4), &zero, sizeof zero, 28, offset);
          code != kOk) {
        return code;
      }
      PlaceholderList* parameters = r.Parser().parameters;
      if (parameters != nullptr) {
        const TokenList& list = *r.state.tokens;
        // Runs after the record is written because it needs that record's offset. It pairs the
        // offset with the position of the ? in the source text.
        parameters->Add(list.text + list.offsets[r.b], offset);
      }
      return kOk;
    }
    case token::kDollar: return WriteJsonOperand(r, OperandKind::kColumn, 0, r.b + 1, offset);
    case token::kEmpty: {  // '': a quoted string like any other, only empty
      AppendToken(r.state, r.b);
      const char zero = 0;
      OperandRecord head = Head(static_cast<uint8_t>(ValueType::Varchar), OperandKind::kLiteral, 1);
      head.string_literal = 1;
      return WriteOperand(r.state, head, &zero, 1, 25, offset);
    }
    case keyword::kNew:
    case keyword::kOld: return ReadRowAlias(r, offset);
    case keyword::kTrue:
    case keyword::kFalse: {
      AppendToken(r.state, r.b);
      // The record is an INT of 1 or 0, and the mark in introducer distinguishes it from a written
      // 1 or 0, which WriteInteger stores with introducer 0.
      const int32_t value = id == keyword::kTrue ? 1 : 0;
      OperandRecord head = Head(static_cast<uint8_t>(ValueType::Int), OperandKind::kLiteral, 4);
      head.introducer = kMarkNoIntroducer;
      return WriteOperand(r.state, head, &value, sizeof value, 28, offset);
    }
    default: return ReadName(r, offset);
  }
}

// The token after an operand must continue the expression; COLLATE, which
// the expression's reader takes with its name, may follow.
int32_t CheckFollower(Reader& r, bool variableForm) {
  // The end of the range is a valid end of the operand. variableForm is the stricter check: it
  // does not accept COLLATE, a semicolon or a following operand in a concatenation, only an
  // operator, a closing parenthesis or the outer join marker.
  const int32_t next = r.e + 1;
  if (!r.InRange(next)) return kOk;
  if (!variableForm && r.range.concatenation != 0) return kOk;
  if (!variableForm && TokenIs(r.state, next, "COLLATE")) return kOk;
  const KeywordID id = r.Id(next);
  if (GetOperatorKind(r.state, next) != kNoOperator || id == token::kCloseParen || IsOuterJoinMarker(r.state, next)) {
    return kOk;
  }
  if (!variableForm && id == token::kSemicolon) return kOk;
  return r.Fail(kExpectedExpression, next);
}

}  // namespace

// On success range.first is the last token consumed, not the next one: a single-token operand
// leaves it unchanged, and t.c moves it forward by two. On failure range.first keeps its value,
// though a record may already be in the arena, since the follower is checked after the write.
int32_t ParseExpressionItem(ExprParseState& state, TokenRange& range, uint32_t& offset, uint8_t introducer) {
  Reader r{state, range, range.first, range.first, introducer};
  if (!r.Exists(r.b)) return r.Fail(kExpectedExpression, r.b);
  if (int32_t code = ReadOperand(r, offset); code != kOk) return code;
  if (int32_t code = CheckFollower(r, false); code != kOk) return code;
  range.first = r.e;
  return kOk;
}

int32_t ParseVariableOperand(ExprParseState& state, TokenRange& range, uint32_t& offset) {
  Reader r{state, range, range.first, range.first, 0};
  // The operand must begin with @; other operands are refused here before anything is written.
  // range.first is advanced as in ParseExpressionItem.
  if (!r.Exists(r.b) || r.Id(r.b) != token::kAt) return r.Fail(kExpectedExpression, r.b);
  if (int32_t code = ReadVariable(r, offset, true); code != kOk) return code;
  if (int32_t code = CheckFollower(r, true); code != kOk) return code;
  range.first = r.e;
  return kOk;
}

}  // namespace trelun
