// Join keys of many types put into a hash join's build side and probed:
// the probe must visit every build row whose key SQL finds equal to the
// probe key, whatever the types (numbers of every kind, numeric and other
// text, case and trailing spaces), and the map is made in the class of the
// first probe, so later probes of another class must still find theirs.
// Input: a byte of build keys (up to 64), then one key after another:
// a type byte (0 INT, 1 BIGINT, 2 DOUBLE, 3 VARCHAR, 4 NULL) and its
// payload (4 or 8 bytes; a length byte and that many bytes of text).
//
// Invariants:
//  - building and probing return kOk (no crash, no leak under ASan);
//  - for every probe key and every build row with CompareTruth(=) true,
//    the probe visits that row.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/evaluator/value_compare.h"
#include "server/sql/exec/hash_join_table.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

constexpr size_t kMaxKeys = 64;

ValueCell ReadKey(fuzz::FuzzInput& in, std::vector<std::string>& texts) {
  switch (in.Byte() % 5) {
    case 0:
      return IntCell(in.Number<int32_t>());
    case 1:
      return BigintCell(in.Number<int64_t>());
    case 2: {
      const double value = static_cast<double>(in.Number<int32_t>()) / 4.0;  // finite, some fractions
      return DoubleCell(value, ValueType::Double);
    }
    case 3: {
      const uint8_t length = in.Byte() % 12;
      std::string& text = texts.emplace_back();
      for (uint8_t i = 0; i < length && !in.Empty(); ++i) text.push_back(static_cast<char>(in.Byte()));
      text.push_back('\0');  // stored rows count their text's NUL
      return BytesCell(ValueType::Varchar, text.data(), static_cast<uint32_t>(text.size()));
    }
    default:
      return NullCell();
  }
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput in(data, size);
  std::vector<std::string> texts;
  texts.reserve(2 * kMaxKeys + 2);  // cells refer into the strings
  const size_t build_count = in.Byte() % kMaxKeys;
  std::vector<ValueCell> build;
  for (size_t i = 0; i < build_count && !in.Empty(); ++i) build.push_back(ReadKey(in, texts));
  std::vector<ValueCell> probes;
  while (!in.Empty() && probes.size() < kMaxKeys) probes.push_back(ReadKey(in, texts));

  HashJoinTable table(nullptr);
  for (size_t i = 0; i < build.size(); ++i) {
    RowSlot row;
    row.data_id = i + 1;
    FUZZ_CHECK(table.AddRow(row, i + 1, build[i]) == kOk);
  }
  for (const ValueCell& probe : probes) {
    HashJoinTable::Probe walk;
    FUZZ_CHECK(table.BeginProbe(&probe, walk) == kOk);
    std::set<uint64_t> visited;
    for (const RowSlot* row = table.NextMatch(walk); row != nullptr; row = table.NextMatch(walk)) {
      visited.insert(row->data_id);
    }
    for (size_t i = 0; i < build.size(); ++i) {
      if (CompareTruth(20, probe, build[i], TextOrder::kCollation) != kAnswerTrue) continue;
      FUZZ_CHECK(visited.count(i + 1) == 1, std::fprintf(stderr, "build key %zu missed\n", i));
    }
  }
  return 0;
}
