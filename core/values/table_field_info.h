#pragma once
// The column definition record lives with the other catalogue records that
// the core library reads.
#include "core/catalog_base/table_field_info.h"
