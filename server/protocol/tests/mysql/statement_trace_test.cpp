// Which statements the trace mask selects: the mask is one of its fixed
// values, compared for equality.
#include "server/protocol/mysql/statement_trace.h"

#include <gtest/gtest.h>

#include "core/parse/keyword_ids.h"

namespace trelun::mysql {
namespace {

TEST(StatementTrace, TheMaskSelectsByEqualityNotByBits) {
  using namespace keyword;
  struct Case {
    uint32_t mask;
    KeywordID word;
    bool on_arrival;
    MessageCode on_success;
  };
  const Case cases[] = {
      {1, kSelect, true, 0},       {1, kInsert, false, 0},      {2, kInsert, true, 0},
      {4, kUpdate, true, 0},       {8, kDelete, true, 0},       {8, kSelect, false, 0},
      {14, kCreate, true, 0},      {14, kAlter, true, 0},       {14, kSelect, false, 0},
      {14, kGrant, false, 0},      {128, kSet, true, 0},        {0, kSelect, false, 0},
      // 3 is not SELECT and INSERT: only the listed values select anything.
      {3, kSelect, false, 0},      {3, kInsert, false, 0},      {15, kSelect, false, 0},
      {21, kInsert, false, 307002011}, {21, kUpdate, false, 0}, {22, kUpdate, false, 307002012},
      {23, kDelete, false, 307002013}, {24, kInsert, false, 307002014}, {24, kDelete, false, 307002014},
      {24, kSelect, false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TracedOnArrival(c.mask, c.word), c.on_arrival) << c.mask << " " << c.word;
    EXPECT_EQ(SuccessTraceCode(c.mask, c.word), c.on_success) << c.mask << " " << c.word;
  }
}

}  // namespace
}  // namespace trelun::mysql
