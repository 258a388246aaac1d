/*
 * Encodes calendar fields as a day-number double for the date tests; refused fields fail the test
 * without stopping it.
 */
#pragma once
#include <gtest/gtest.h>

#include "core/dates/day_number.h"

namespace trelun::date_test {

// The DATETIME of valid fields.
inline double Encode(int32_t y, int32_t m, int32_t d, int32_t h = 0, int32_t mi = 0, int32_t s = 0,
                     int32_t us = 0) {
  double v = 0;
  EXPECT_EQ(EncodeDateTime(&v, y, m, d, h, mi, s, us), 0) << y << "-" << m << "-" << d;
  return v;
}

}  // namespace trelun::date_test
