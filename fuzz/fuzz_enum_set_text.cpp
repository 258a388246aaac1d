// ENUM and SET values that a statement supplies as text or numbers, turned
// into their stored form and back. Input: a selector byte, a number
// (8 bytes), then the text.
//
// Invariants:
//  - a value is stored only when every item names a member: the stored
//    ENUM number is within the member list, the SET mask has no bit beyond
//    the members;
//  - the text of a stored SET mask converts back to the same mask, and the
//    text of a stored ENUM number back to the same number;
//  - the stored value, read back as a column's value (marked, carrying its
//    definition), shows that same text wherever a text is wanted.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/memory/arena_pool.h"
#include "core/text/text_field.h"
#include "core/values/cell/fresh_cells.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/member_text.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/dictionary/enum_set_values.h"
#include "server/catalog/tests/support/table_stand.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  static testing::TableHolder table(testing::MakeTable(
      {{"E", ValueType::Enum, {"a", "Bb", "c c", ""}}, {"S", ValueType::Set, {"x", "Yy", "z", "é"}}}));
  fuzz::FuzzInput input(data, size);
  const uint8_t selector = input.Byte();
  const auto number = input.Number<int64_t>();
  const std::string text(input.Part());
  const uint32_t column = selector & 1;
  ValueCell in = (selector & 2) != 0 ? BigintCell(number)
                                     : BytesCell(ValueType::Varchar, text.c_str(), static_cast<uint32_t>(text.size()));
  ValueCell stored{};
  if (ConvertEnumSetValue(*table, column, in, stored) != kOk) return 0;
  if (stored.type == ValueType::Null) return 0;
  ValueCell shown{};
  if (column == 0) {
    FUZZ_CHECK(stored.Int() >= 0 && stored.Int() <= 4, std::fprintf(stderr, "member %d\n", stored.Int()));
    FUZZ_CHECK(GetEnumText(*table, 0, stored.Int(), shown) == kOk);
  } else {
    FUZZ_CHECK((static_cast<uint64_t>(stored.Bigint()) >> 4) == 0);
    FUZZ_CHECK(GetSetText(*table, 1, stored.Bigint(), shown) == kOk);
  }
  ValueCell marked = stored;
  marked.owner = column == 0 ? kEnumMark : kSetMark;
  marked.SetColumnInfo(&table->m_pTableSchema->m_pTableFieldInfo[column]);
  CTrelunBufferPool pool;
  char scratch[4];  // short, so that longer SET texts come from the pool
  std::string_view names;
  FUZZ_CHECK(ReadMemberText(marked, scratch, sizeof scratch, &pool, &names));
  const std::string_view expected = ReadTextField(shown.Text(), shown.length);
  FUZZ_CHECK(names == expected, std::fprintf(stderr, "'%.*s' against '%.*s'\n", static_cast<int>(names.size()),
                                             names.data(), static_cast<int>(expected.size()), expected.data()));
  ValueCell again{};
  FUZZ_CHECK(ConvertEnumSetValue(*table, column, shown, again) == kOk);
  const int64_t first = column == 0 ? stored.Int() : stored.Bigint();
  const int64_t second = column == 0 ? again.Int() : again.Bigint();
  // ENUM('a','Bb','c c','') has two empty texts: entry 0 and member 4.
  if (!(column == 0 && first == 4)) {
    FUZZ_CHECK(first == second, std::fprintf(stderr, "%lld then %lld\n", static_cast<long long>(first),
                                             static_cast<long long>(second)));
  }
  shown.ReleaseBuffer();
  return 0;
}
