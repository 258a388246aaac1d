#pragma once
#include "core/common/codes.h"
#include "core/dates/day_number.h"
