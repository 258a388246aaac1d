#pragma once
// A fixture for date function tests: calls through CallFunction with a fake
// session, the result shown as "text:TYPE" (NULL, or "error N") and its type
// checked against the declared one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/tests/support/cells.h"
#include "core/values/cell/cell_views.h"
#include "core/values/conversions/value_text_form.h"
#include "server/sql/functions/call_function.h"
#include "core/parse/function_codes.h"
#include "server/sql/functions/result_types.h"
#include "server/sql/tests/functions/fake_session.h"

namespace trelun::testing {

class DateCalls : public ::testing::Test {
 protected:
  // "text:TYPE" of a call, or "error N"; the type of a non-NULL result is
  // checked against the declared one.
  std::string Shown(uint8_t code, std::vector<ValueCell> args, uint8_t sub_code = 0) {
    ValueCell result{};
    const int32_t rc = Call(code, args, result, sub_code);
    if (rc != kOk) return "error " + std::to_string(rc);
    std::vector<ValueType> types;
    for (const ValueCell& a : args) types.push_back(a.type);
    ValueType declared = ValueType::None;
    if (result.type != ValueType::Null &&
        GetFunctionResultType(code, sub_code, types.data(), static_cast<uint8_t>(types.size()), declared) == kOk) {
      EXPECT_EQ(TypeName(result.type), std::string(TypeName(declared))) << "code " << int(code);
    }
    if (result.type == ValueType::Null) return "NULL";
    if (result.type == ValueType::Varchar) return std::string(TextOf(result)) + ":VARCHAR";
    char text[kValueTextSize];
    const int length = WriteValueText(result, text);
    return std::string(text, static_cast<size_t>(length < 0 ? 0 : length)) + ":" + TypeName(result.type);
  }

  int32_t Call(uint8_t code, std::vector<ValueCell>& args, ValueCell& result, uint8_t sub_code = 0) {
    const FunctionArgList list{static_cast<uint8_t>(args.size()), sub_code, 0, 0};
    return CallFunction(pool_, &session_, code, list, args.data(), result);
  }

  // The value of the INTERVAL operand `amount unit`.
  ValueCell Interval(const ValueCell& amount, int unit) {
    std::vector<ValueCell> args{amount, IntCell(unit)};
    ValueCell result{};
    EXPECT_EQ(Call(function_code::kInterval, args, result), kOk);
    return result;
  }

  CTrelunBufferPool pool_;
  testing::FakeSession session_;
};

}  // namespace trelun::testing
