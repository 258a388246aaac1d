// The access plans' estimates of a cached index: the file's own estimate of
// the range, asked with the statement's session; the kinds and cases the
// file cannot answer give no estimate rather than a failure.
#include <gtest/gtest.h>

#include "core/values/cell/fresh_cells.h"
#include "server/sql/optimizer/index_file_estimates.h"
#include "server/storage/cache/cache_seams.h"
#include "server/storage/tests/support/cached_index_keys_fixture.h"
#include "server/system/execute_context.h"

namespace trelun::storage::testing {
namespace {


class CachedIndexEstimatesTest : public CachedIndexKeys {
 protected:
  KeyConditionList Above(int32_t value) {
    KeyConditionList list;
    list.count = 1;
    list.items[0].kind = kKindGreater;
    list.items[0].type = static_cast<uint8_t>(ValueType::Int);
    list.items[0].low = IntCell(value);
    return list;
  }
};

TEST_P(CachedIndexEstimatesTest, RangesAreEstimatedByTheTreeWithTheStatementsSession) {
  for (int32_t v = 1; v <= 3000; ++v) ASSERT_EQ(Insert(v, 100 + v), kOk);
  index->m_nFileType = kCachedIndexFileKind;
  index->m_pIndexFile = file.get();  // as the file binds the descriptors it knows
  index->m_nIndexType = kind;
  IndexFileEstimates estimates;
  CExecuteContext context{};
  context.session = Context().session;
  context.stamp = 100;
  const KeyConditionList list = Above(2990);
  KeyEstimateRequest direct;
  direct.conditions = &list;
  ASSERT_EQ(file->EstimateKeyRange(Context(), index, kind, direct), kOk);
  int64_t rows = -1;
  ASSERT_EQ(estimates.EstimateRowsFor(&context, *index, list, nullptr, 0, rows), kOk);
  EXPECT_EQ(rows, direct.second_estimate);
  EXPECT_GE(rows, 1);
  EXPECT_LT(rows, 3000);
  ExpectNothingHeld();

  // No statement, no session: no estimate (the plan counts the table's rows).
  EXPECT_EQ(estimates.EstimateRows(*index, list, nullptr, 0, rows), kNoIndexEstimate);
  // An index of another file kind answers through its own estimates.
  index->m_nFileType = 0;
  EXPECT_EQ(estimates.EstimateRowsFor(&context, *index, list, nullptr, 0, rows), kNoIndexEstimate);
  EXPECT_GE(estimates.SpreadFactor(*index), 1);
}

INSTANTIATE_TEST_SUITE_P(KeyKinds, CachedIndexEstimatesTest, ::testing::Values(uint8_t{11}, uint8_t{28}));

}  // namespace
}  // namespace trelun::storage::testing
