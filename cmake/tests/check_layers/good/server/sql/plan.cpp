#include "core/dates/day_number.h"
#include "formats/row.h"
