#include "server/sql/functions/text_trim_functions.h"

#include <string_view>

#include "core/common/result_codes.h"
#include "server/sql/functions/argument_text.h"

namespace trelun {
namespace {

constexpr int64_t kTrimStart = 1;
constexpr int64_t kTrimEnd = 2;

std::string_view TrimText(std::string_view s, std::string_view remove, int64_t mode) {
  if (remove.empty()) return s;
  if ((mode & kTrimStart) != 0) {
    while (s.substr(0, remove.size()) == remove) s.remove_prefix(remove.size());
  }
  if ((mode & kTrimEnd) != 0) {
    while (s.size() >= remove.size() && s.substr(s.size() - remove.size()) == remove) s.remove_suffix(remove.size());
  }
  return s;
}

int32_t TrimSpaces(const FunctionCall& call, const ValueCell& argument, int64_t mode, ValueCell& result) {
  ArgumentText s;
  if (!ReadArgumentText(argument, call.pool, s)) return NullResult(result);
  return SetResultText(call, TrimText(s.text, " ", mode), s.binary, result);
}

}  // namespace

int32_t LtrimBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return TrimSpaces(call, args[0], kTrimStart, result);
}

int32_t RtrimBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  return TrimSpaces(call, args[0], kTrimEnd, result);
}

int32_t TrimBody(const FunctionCall& call, const ValueCell* args, ValueCell& result) {
  int64_t mode = 0;
  if (!ReadArgumentInteger(args[0], call.pool, mode)) return NullResult(result);
  if (args[1].type == ValueType::AbsentOperand) return TrimSpaces(call, args[2], mode, result);
  ArgumentText remove;
  ArgumentText s;
  if (!ReadArgumentText(args[1], call.pool, remove) || !ReadArgumentText(args[2], call.pool, s)) {
    return NullResult(result);
  }
  return SetResultText(call, TrimText(s.text, remove.text, mode), s.binary || remove.binary, result);
}

}  // namespace trelun
