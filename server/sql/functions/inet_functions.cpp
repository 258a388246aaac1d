#include "server/sql/functions/inet_functions.h"

#include <cstdio>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {

bool ReadIpv4Text(std::string_view text, uint32_t& address) {
  if (text.empty() || text.back() == '.') return false;
  uint64_t value = 0;
  uint32_t part = 0;
  int dots = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      part = part * 10 + static_cast<uint32_t>(c - '0');
      if (part > 255) return false;
    } else if (c == '.') {
      if (++dots > 3) return false;
      value = (value << 8) + part;
      part = 0;
    } else {
      return false;
    }
  }
  // Short forms: the missing parts are zeros before the last one.
  for (int missing = 3 - dots; missing > 0; --missing) value <<= 8;
  address = static_cast<uint32_t>((value << 8) + part);
  return true;
}

int32_t InetAtonBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  ArgumentText text;
  uint32_t address = 0;
  if (!ReadArgumentText(args[0], call.pool, text) || !ReadIpv4Text(text.text, address)) return NullResult(result);
  ReplaceValue(result, BigintCell(static_cast<int64_t>(address)));
  return kOk;
}

int32_t InetNtoaBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t value = 0;
  if (!ReadArgumentInteger(args[0], call.pool, value) || value < 0 || value > 0xFFFFFFFFLL) {
    return NullResult(result);
  }
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(value >> 24 & 0xFF),
                                   static_cast<unsigned>(value >> 16 & 0xFF), static_cast<unsigned>(value >> 8 & 0xFF),
                                   static_cast<unsigned>(value & 0xFF));
  return SetPoolText(call.pool, std::string_view(text, static_cast<size_t>(length)), result);
}

}  // namespace trelun
