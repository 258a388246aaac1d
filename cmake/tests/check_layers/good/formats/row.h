#pragma once
#include "core/dates/day_number.h"
