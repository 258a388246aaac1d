/*
 * Answers the SQL functions about the session (user, database, row counts, last insert id) and a
 * few that stand beside them, such as those for character sets, UUID and MD5. Most bodies read one
 * value through call.session and hand it to a helper that builds the cell, with texts placed in
 * the call's pool. A body that cannot do without a session returns kNullArgument before it touches
 * the result. LastInsertIdBody is the one that also writes to the session.
 */
#include "server/sql/functions/session_functions.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/dates/date_text.h"
#include "core/dates/time_zone.h"
#include "core/digest/md5_digest.h"
#include "core/values/cell/cell_text.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/text_order_of.h"
#include "core/values/conversions/value_conversions.h"
#include "core/values/conversions/value_text_form.h"
#include "platform/guid.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/function_results.h"
#include "server/sql/functions/session_view.h"
#include "core/text/collation_ids.h"
#include "server/catalog/views/charset_names.h"

namespace trelun {
namespace {

// "name@host", or the name alone when the host is empty.
int32_t UserAtHost(CTrelunBufferPool& pool, std::string_view name, std::string_view host, ValueCell& result) {
  if (host.empty()) return SetPoolText(pool, name, result);
  // For "root" and "localhost" this is 4 + 1 + 9 = 14, and the buffer takes 15 bytes with the
  // closing NUL.
  const size_t length = name.size() + 1 + host.size();
  // The length is compared as a size_t before it is narrowed to 32 bits, so an oversized one ends
  // as kOutOfMemory rather than as a small buffer.
  char* text = length < CTrelunBufferPool::kMaxRequest ? static_cast<char*>(pool.Alloc(static_cast<uint32_t>(length + 1)))
                                                       : nullptr;
  if (text == nullptr) {
    ReplaceValue(result, NullCell());
    return kOutOfMemory;
  }
  std::memcpy(text, name.data(), name.size());
  text[name.size()] = '@';
  std::memcpy(text + name.size() + 1, host.data(), host.size());
  text[length] = '\0';
  // The length handed over counts the closing NUL, hence the added 1.
  result.SetStringRef(text, static_cast<uint32_t>(length + 1), 0);
  return kOk;
}

int32_t Bigint(int64_t value, ValueCell& result) {
  ReplaceValue(result, BigintCell(value));
  return kOk;
}

bool IsBinaryText(const ValueCell& v) {
  return TextOrderOf(v) != TextOrder::kCollation;
}

// Text in a character set, not bytes.
bool IsCollatedText(const ValueCell& v) {
  return (v.type == ValueType::Varchar || v.type == ValueType::Clob) && !IsBinaryText(v);
}

// Whether the argument is text of a character set: a text value that is not
// bytes, or a text column the binder named (whose values under a _bin
// collation compare as bytes, yet it names its set).
bool HasTextSet(const FunctionCall& call, const ValueCell& v) {
  // A column is accepted by its type alone, before the byte order of its value is asked about;
  // without this a _bin column would be reported as binary.
  const bool column_text = call.argument_charset != 0 && (v.type == ValueType::Varchar || v.type == ValueType::Clob);
  return column_text || IsCollatedText(v);
}

// The collation of a call's text argument: its column's (the binder gives
// it), else the connection's, as MySQL gives a literal.
uint8_t TextCollationOf(const FunctionCall& call) {
  if (call.argument_charset != 0) return call.argument_charset;
  // 0 stands for no collation known, from the binder as from the session, and falls through to the
  // server's default.
  const uint8_t connection = call.session != nullptr ? call.session->ConnectionCollation() : 0;
  return connection != 0 ? connection : kDefaultCollationId;
}

}  // namespace

// Uses the name and host of the login, where CurrentUserBody uses those of the account, so the two
// can differ for one session.
int32_t UserBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  return UserAtHost(call.pool, call.session->LoginUser(), call.session->LoginHost(), result);
}

int32_t CurrentUserBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  return UserAtHost(call.pool, call.session->AccountUser(), call.session->AccountHostPattern(), result);
}

int32_t ConnectionIdBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  // An id above 2147483647 turns negative in the INT cell, and the sign mark below makes it read
  // as unsigned again: 3000000000 is held as -1294967296.
  ValueCell id = IntCell(static_cast<int32_t>(call.session->ConnectionId()));
  id.sign = 1;  // unsigned
  ReplaceValue(result, id);
  return kOk;
}

// Works without a session too, by falling back on the server's own version text.
int32_t VersionBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  const std::string_view text = call.session != nullptr ? call.session->VersionText() : ServerVersionText();
  return SetPoolText(call.pool, text, result);
}

int32_t DatabaseBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  // No database chosen is an ordinary NULL with kOk, unlike a missing session, which is an error.
  if (!call.session->HasDatabase()) {
    ReplaceValue(result, NullCell());
    return kOk;
  }
  return SetPoolText(call.pool, call.session->Database(), result);
}

int32_t FoundRowsBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  // An unknown count is refused with an error, so that the marker value never reaches the client
  // as a number.
  if (call.session->FoundRows() == SessionView::kCountUnknown) return kFunctionUnderDevelopment;
  return Bigint(call.session->FoundRows(), result);
}

int32_t RowCountBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  if (call.session->RowCount() == SessionView::kCountUnknown) return kFunctionUnderDevelopment;
  return Bigint(call.session->RowCount(), result);
}

// Without an argument it reads the session's id; with one it stores that value in the session and
// returns it, so LAST_INSERT_ID(42) gives 42 and stores 42.
int32_t LastInsertIdBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  if (call.count == 0) return Bigint(call.session->LastInsertId(), result);
  if (args[0].type == ValueType::Null) {
    // NULL stores 0 but is still returned as NULL.
    call.session->SetLastInsertId(0);
    ReplaceValue(result, NullCell());
    return kOk;
  }
  ValueCell id{};
  const int32_t code = ConvertValueTo(args[0], &call.pool, ValueType::Bigint, id, false);
  // A value that does not become a BIGINT gives NULL and leaves the stored id as it was.
  if (code != kOk || id.type != ValueType::Bigint) {
    ReplaceValue(result, NullCell());
    return code;
  }
  call.session->SetLastInsertId(id.Bigint());
  return Bigint(id.Bigint(), result);
}

int32_t CharsetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  // Numbers, dates and byte strings have no set and are named "binary", and so is a collation id
  // without a name.
  const char* name = HasTextSet(call, args[0]) ? CharsetName(CharsetOfCollationId(TextCollationOf(call))) : nullptr;
  return SetPoolText(call.pool, name != nullptr ? name : "binary", result);
}

int32_t CollationBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  // Takes its collation from the same helper as CharsetBody, so both describe the same set for one
  // argument.
  const char* name = HasTextSet(call, args[0]) ? CollationName(TextCollationOf(call)) : nullptr;
  return SetPoolText(call.pool, name != nullptr ? name : "binary", result);
}

int32_t CoercibilityBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int32_t derivation = 5;  // a number or a date
  // Tested before the types, so a missing value gives 6 even when it comes from a text column.
  // Otherwise a text column gives 2 and other text 4.
  if (IsMissing(args[0])) {
    derivation = 6;
  } else if (args[0].type == ValueType::Varchar || args[0].type == ValueType::Blob ||
             args[0].type == ValueType::Clob) {
    derivation = call.argument_charset != 0 ? 2 : 4;
  }
  ReplaceValue(result, IntCell(derivation));
  return kOk;
}

int32_t BenchmarkBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t count = 0;
  // An unsigned BIGINT above the signed range reads as a negative int64_t, so a negative count is
  // turned down only when the sign mark is 0.
  if (!ReadArgumentInteger(args[0], call.pool, count) || (count < 0 && args[0].sign == 0)) {
    ReplaceValue(result, NullCell());
    return kOk;
  }
  ReplaceValue(result, IntCell(0));
  return kOk;
}

int32_t DbTimezoneBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  char text[16];
  const int32_t hours = GetTimeZoneHours();
  // The plus is added only above zero, since %d writes the minus itself: 8 gives "+8", -5 gives
  // "-5" and 0 gives "0".
  const int length = std::snprintf(text, sizeof text, hours > 0 ? "+%d" : "%d", hours);
  return SetPoolText(call.pool, std::string_view(text, static_cast<size_t>(length)), result);
}

int32_t UuidBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  static constexpr char kDigits[] = "0123456789abcdef";
  platform::Guid guid;
  if (!platform::NewGuid(&guid)) {
    ReplaceValue(result, NullCell());
    return kFunctionFailed;
  }
  // 32 hex digits and 4 dashes fill the array exactly. There is no closing NUL, so the length is
  // passed along with the text.
  char text[36];
  size_t out = 0;
  for (size_t i = 0; i < guid.bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the usual groups of 8, 4, 4, 4 and 12 digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
    text[out++] = kDigits[guid.bytes[i] >> 4];
    text[out++] = kDigits[guid.bytes[i] & 0x0F];
  }
  return SetPoolText(call.pool, std::string_view(text, sizeof text), result);
}

int32_t Md5Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText input;
  // An argument that gives no text makes the result NULL, not the digest of an empty string.
  if (!ReadArgumentText(args[0], call.pool, input)) {
    ReplaceValue(result, NullCell());
    return kOk;
  }
  Md5Digest digest;
  digest.Update(input.text.data(), input.text.size());
  char hex[kMd5HexSize];
  digest.FinalHex(hex);
  // kMd5HexSize has room for one byte more than the digits, and that byte is kept out of the text.
  return SetPoolText(call.pool, std::string_view(hex, kMd5HexSize - 1), result);
}

}  // namespace trelun
