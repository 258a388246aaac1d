#include "server/protocol/mysql/variable_parameters.h"

#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/user_variables.h"
#include "core/values/cell/fresh_cells.h"
#include "server/protocol/mysql/mysql_session.h"

namespace trelun::mysql {

int32_t VariableParameters::Read(CMySQLSession& session, const char* names, uint32_t count, uint32_t size) {
  cells_.clear();
  bytes_.clear();
  cells_.reserve(count);
  bytes_.reserve(count);
  uint32_t at = 0;
  for (uint32_t k = 0; k < count; ++k) {
    if (at >= size) return kBadArgument;
    const size_t length = strnlen(names + at, size - at);
    if (at + length >= size) return kBadArgument;
    if (int32_t code = Add(session.FindUserVariable(std::string_view(names + at, length))); code != kOk) return code;
    at += static_cast<uint32_t>(length) + 1;
  }
  return kOk;
}

int32_t VariableParameters::Add(const UserVariable* variable) {
  if (variable == nullptr) {
    cells_.push_back(NullCell());
    return kOk;
  }
  ValueCell cell{};
  if (int32_t code = LoadUserVariableValue(*variable, cell); code != kOk) return code;
  if (cell.type == ValueType::Int) {
    const uint8_t sign = cell.sign;
    cell = BigintCell(sign != 0 ? static_cast<int64_t>(static_cast<uint32_t>(cell.Int())) : cell.Int());
    cell.sign = sign;
  } else if (ValueCell::HoldsBuffer(cell.type)) {
    // A text's length counts its NUL; the copy keeps it.
    std::string& copy = bytes_.emplace_back(cell.length != 0 ? cell.Text() : "", cell.length);
    const uint8_t collation = cell.collation;
    cell = BytesCell(cell.type, copy.data(), cell.length);
    cell.collation = collation;
  }
  cells_.push_back(cell);
  return kOk;
}

}  // namespace trelun::mysql
