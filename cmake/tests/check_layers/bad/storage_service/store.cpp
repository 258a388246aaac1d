#include "formats/row.h"
#include "server/sql/plan.h"
