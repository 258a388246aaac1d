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

namespace trelun {
namespace {

// "name@host", or the name alone when the host is empty.
int32_t UserAtHost(CTrelunBufferPool& pool, std::string_view name, std::string_view host, ValueCell& result) {
  if (host.empty()) return SetPoolText(pool, name, result);
  const size_t length = name.size() + 1 + host.size();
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

}  // namespace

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
  ValueCell id = IntCell(static_cast<int32_t>(call.session->ConnectionId()));
  id.sign = 1;  // unsigned
  ReplaceValue(result, id);
  return kOk;
}

int32_t VersionBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  const std::string_view text = call.session != nullptr ? call.session->VersionText() : ServerVersionText();
  return SetPoolText(call.pool, text, result);
}

int32_t DatabaseBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  if (!call.session->HasDatabase()) {
    ReplaceValue(result, NullCell());
    return kOk;
  }
  return SetPoolText(call.pool, call.session->Database(), result);
}

int32_t FoundRowsBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  if (call.session->FoundRows() == SessionView::kCountUnknown) return kFunctionUnderDevelopment;
  return Bigint(call.session->FoundRows(), result);
}

int32_t RowCountBody(const FunctionCall& call, const ValueCell*, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  if (call.session->RowCount() == SessionView::kCountUnknown) return kFunctionUnderDevelopment;
  return Bigint(call.session->RowCount(), result);
}

int32_t LastInsertIdBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  if (call.session == nullptr) return kNullArgument;
  if (call.count == 0) return Bigint(call.session->LastInsertId(), result);
  if (args[0].type == ValueType::Null) {
    call.session->SetLastInsertId(0);
    ReplaceValue(result, NullCell());
    return kOk;
  }
  ValueCell id{};
  const int32_t code = ConvertValueTo(args[0], &call.pool, ValueType::Bigint, id, false);
  if (code != kOk || id.type != ValueType::Bigint) {
    ReplaceValue(result, NullCell());
    return code;
  }
  call.session->SetLastInsertId(id.Bigint());
  return Bigint(id.Bigint(), result);
}

int32_t CharsetBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const bool text = args[0].type == ValueType::Varchar && !IsBinaryText(args[0]);
  return SetPoolText(call.pool, text ? "utf8" : "binary", result);
}

int32_t CollationBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  const bool text = args[0].type == ValueType::Varchar && !IsBinaryText(args[0]);
  return SetPoolText(call.pool, text ? "utf8_general_ci" : "binary", result);
}

int32_t BenchmarkBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t count = 0;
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
  char text[36];
  size_t out = 0;
  for (size_t i = 0; i < guid.bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text[out++] = '-';
    text[out++] = kDigits[guid.bytes[i] >> 4];
    text[out++] = kDigits[guid.bytes[i] & 0x0F];
  }
  return SetPoolText(call.pool, std::string_view(text, sizeof text), result);
}

int32_t Md5Body(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText input;
  if (!ReadArgumentText(args[0], call.pool, input)) {
    ReplaceValue(result, NullCell());
    return kOk;
  }
  Md5Digest digest;
  digest.Update(input.text.data(), input.text.size());
  char hex[kMd5HexSize];
  digest.FinalHex(hex);
  return SetPoolText(call.pool, std::string_view(hex, kMd5HexSize - 1), result);
}

}  // namespace trelun
