// The values of one execution of a prepared statement written over those
// of an earlier one in the statement's arena, as a kept plan's copy takes
// them. Input: a count byte, the length n of the first parameter block,
// the first block (n bytes), then the second block. Both carry their
// types (as a first execution's block does).
//
// Invariants:
//  - every outcome is a result code;
//  - when both blocks decode, each first value stored as a one-cell list
//    and then written over by the second value of the same type reads back
//    as the second value: its type, its text bytes, or its fixed-width
//    bytes whole;
//  - writing one list's cell leaves every other list as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "core/common/result_codes.h"
#include "core/document/value_list.h"
#include "core/session/service_bson.h"
#include "server/protocol/mysql/execute_parameters.h"
#include "server/sql/evaluator/expr_evaluator.h"
#include "support/fuzz_check.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

bool Texts(ValueType type) { return type == ValueType::Varchar || type == ValueType::Blob; }

// The value read back from the list at `offset` is `expected`.
bool ReadsAs(ExprEvaluator& evaluator, uint32_t offset, const ValueCell& expected) {
  ValueCell one{};
  ValueList list;
  if (evaluator.ReadStoredList(offset, one, list) != kOk || list.count != 1) return false;
  const ValueCell& read = list.cells[0];
  if (read.type != expected.type) return false;
  if (!Texts(read.type)) return std::memcmp(&read, &expected, sizeof read) == 0;
  if (read.length != expected.length) return false;
  if (expected.Text() == nullptr) return read.Text() == nullptr;
  return read.Text() != nullptr && std::memcmp(read.Text(), expected.Text(), read.length) == 0;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  using namespace trelun::mysql;
  if (size < 2) return 0;
  const uint16_t count = data[0] % 9;
  const size_t first_size = std::min<size_t>(data[1], size - 2);
  const std::span<const uint8_t> first_block(data + 2, first_size);
  const std::span<const uint8_t> second_block(data + 2 + first_size, size - 2 - first_size);
  std::vector<ParameterLongData> long_data(count);
  std::vector<ParameterType> first_types;
  std::vector<ParameterType> second_types;
  ExecuteParameters first;
  ExecuteParameters second;
  const int32_t first_code = first.Decode(first_block, count, first_types, long_data, nullptr);
  const int32_t second_code = second.Decode(second_block, count, second_types, long_data, nullptr);
  FUZZ_CHECK(first_code >= 0 && second_code >= 0);
  if (first_code != kOk || second_code != kOk) return 0;

  CServiceBson arena;
  ServerSqlParser parser;
  if (!fuzz::StartExpressionArena(arena, parser)) return 0;
  ExprEvaluator evaluator;
  evaluator.arena = &arena;
  std::vector<uint32_t> lists(count);
  for (uint16_t k = 0; k < count; ++k) {
    ValueCell value = first.cells()[k];
    if (value.type == ValueType::HexLiteral) return 0;  // stored as a BLOB, read back as one
    if (evaluator.StoreValueList(ValueList{1, &value}, lists[k]) != kOk) return 0;
  }
  for (uint16_t k = 0; k < count; ++k) {
    const ValueCell& value = second.cells()[k];
    if (value.type != first.cells()[k].type) continue;  // a kept plan serves the same types only
    const int32_t code = evaluator.StoreListCell(lists[k], 0, value);
    FUZZ_CHECK(code == kOk || code == kOutOfMemory);
    if (code != kOk) return 0;
    FUZZ_CHECK(ReadsAs(evaluator, lists[k], value));
    for (uint16_t j = 0; j < count; ++j) {
      const bool rewritten = j <= k && second.cells()[j].type == first.cells()[j].type;
      FUZZ_CHECK(ReadsAs(evaluator, lists[j], rewritten ? second.cells()[j] : first.cells()[j]));
    }
  }
  return 0;
}
