// Calls the text functions on random texts, counts and positions: the first
// byte picks the function, then three 64-bit numbers, then the texts
// (separated by FF FE). Every text lives in a buffer of its exact size, so a
// body that reads past a text is caught. Checks: results stay within the
// largest result, CHAR_LENGTH is at most LENGTH, UPPER keeps the character
// count, and REVERSE twice gives well-formed text back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/memory/arena_pool.h"
#include "core/session/statement_records.h"
#include "core/values/cell/cell_views.h"
#include "core/values/cell/fresh_cells.h"
#include "platform/utf.h"
#include "server/sql/functions/argument_text.h"
#include "server/sql/functions/call_function.h"
#include "server/sql/tests/functions/fake_session.h"
#include "core/parse/function_codes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace {

using namespace trelun;

// A function and the kinds of its arguments: t text, n number, o an
// omitted argument or a number.
struct Shape {
  uint8_t code;
  const char* kinds;
};

constexpr Shape kShapes[] = {
    {function_code::kConcat, "ttt"},       {function_code::kConcatWs, "ttt"},
    {function_code::kLength, "t"},         {function_code::kCharLength, "t"},
    {function_code::kBitLength, "t"},      {function_code::kSubstring, "tno"},
    {function_code::kMid, "tnn"},          {function_code::kLeft, "tn"},
    {function_code::kRight, "tn"},         {function_code::kLower, "t"},
    {function_code::kUpper, "t"},          {function_code::kLtrim, "t"},
    {function_code::kRtrim, "t"},          {function_code::kTrim, "ntt"},
    {function_code::kReplace, "ttt"},      {function_code::kLocate, "tto"},
    {function_code::kInstr, "tt"},         {function_code::kPosition, "tt"},
    {function_code::kStrcmp, "tt"},        {function_code::kLpad, "tnt"},
    {function_code::kRpad, "tnt"},         {function_code::kRepeat, "tn"},
    {function_code::kReverse, "t"},        {function_code::kSubstringIndex, "ttn"},
    {function_code::kInsert, "tnnt"},      {function_code::kAscii, "t"},
    {function_code::kOrd, "t"},            {function_code::kQuote, "t"},
    {function_code::kSpace, "n"},          {function_code::kHex, "t"},
    {function_code::kUnhex, "t"},          {function_code::kConv, "tnn"},
};

// Texts in buffers of their exact size (the NUL counted), as cells.
class Texts {
 public:
  ValueCell Add(std::string_view text, bool binary) {
    auto& buffer = buffers_.emplace_back(std::make_unique<char[]>(text.size() + 1));
    if (!text.empty()) std::memcpy(buffer.get(), text.data(), text.size());
    buffer[text.size()] = '\0';
    ValueCell cell = BytesCell(ValueType::Varchar, buffer.get(), static_cast<uint32_t>(text.size() + 1));
    cell.collation = binary ? kCollationBinary : 0;
    return cell;
  }

 private:
  std::vector<std::unique_ptr<char[]>> buffers_;
};

ValueCell Number(int64_t n, uint8_t kind) {
  // Small counts and positions most of the time, any 64-bit value sometimes.
  if ((kind & 3) != 0) return IntCell(static_cast<int32_t>(n % 40));
  return BigintCell(n);
}

// Results are bounded at 1 MiB, so that the long results the inputs ask
// for stay quick to make and check.
constexpr uint64_t kLargestResult = 1048576;

int32_t Call(CTrelunBufferPool& pool, uint8_t code, std::vector<ValueCell>& args, ValueCell& result) {
  static testing::FakeSession session;
  session.largest_result_text = kLargestResult;
  const FunctionArgList list{static_cast<uint8_t>(args.size()), 0, 0, 0};
  return CallFunction(pool, &session, code, list, args.data(), result);
}

void CheckResult(const ValueCell& result) {
  if (result.type != ValueType::Varchar) return;
  FUZZ_CHECK(result.length >= 1 && result.length - 1 <= kLargestResult);
}

void CheckInvariants(CTrelunBufferPool& pool, Texts& texts, std::string_view text, bool binary) {
  std::vector<ValueCell> one{texts.Add(text, binary)};
  ValueCell length{};
  ValueCell characters{};
  FUZZ_CHECK(Call(pool, function_code::kLength, one, length) == 0);
  FUZZ_CHECK(Call(pool, function_code::kCharLength, one, characters) == 0);
  FUZZ_CHECK(characters.Int() <= length.Int(), fuzz::PrintHex("text", text));
  // Malformed bytes group differently once reversed or in the other case;
  // well-formed text and binary text keep their characters.
  if (!binary && platform::FindInvalidUtf8(text) != text.size()) return;
  // Well-formed text in the other case keeps its character count.
  ValueCell upper{};
  if (Call(pool, function_code::kUpper, one, upper) == 0 && upper.type == ValueType::Varchar) {
    std::vector<ValueCell> changed{upper};
    ValueCell upper_characters{};
    FUZZ_CHECK(Call(pool, function_code::kCharLength, changed, upper_characters) == 0);
    FUZZ_CHECK(upper_characters.Int() == characters.Int(), fuzz::PrintHex("text", text));
  }
  ValueCell once{};
  ValueCell twice{};
  if (Call(pool, function_code::kReverse, one, once) != 0) return;
  std::vector<ValueCell> again{once};
  if (Call(pool, function_code::kReverse, again, twice) != 0) return;
  FUZZ_CHECK(TextOf(twice) == text, fuzz::PrintHex("text", text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0x10000) return 0;
  fuzz::FuzzInput input(data, size);
  const Shape& shape = kShapes[input.Byte() % std::size(kShapes)];
  const uint8_t flags = input.Byte();
  const int64_t numbers[3] = {input.Number<int64_t>(), input.Number<int64_t>(), input.Number<int64_t>()};
  std::string_view parts[4];
  for (std::string_view& part : parts) part = input.Part();
  CTrelunBufferPool pool;
  Texts texts;
  std::vector<ValueCell> args;
  size_t next_number = 0;
  size_t next_text = 0;
  for (const char* kind = shape.kinds; *kind != '\0'; ++kind) {
    const bool omitted = *kind == 'o' && (flags & 4) != 0;
    if (*kind == 't') {
      args.push_back(texts.Add(parts[next_text++ % std::size(parts)], (flags & 8) != 0));
    } else if (omitted) {
      args.push_back(TypeOnlyCell(ValueType::AbsentOperand));
    } else {
      args.push_back(Number(numbers[next_number++ % 3], flags));
    }
  }
  ValueCell result{};
  if (Call(pool, shape.code, args, result) == 0) CheckResult(result);
  CheckInvariants(pool, texts, parts[0], (flags & 8) != 0);
  return 0;
}
