#include "core/dates/day_number.h"
#include <vector>
#include "gtest/gtest.h"
