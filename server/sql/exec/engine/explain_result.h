#pragma once
// The EXPLAIN result set: MySQL's twelve traditional columns (id,
// select_type, table, partitions, type, possible_keys, key, key_len, ref,
// rows, filtered, Extra), one row per ExplainRow.
#include <cstdint>
#include <vector>

#include "server/sql/exec/engine/explain_rows.h"
#include "server/sql/exec/result_set_starter.h"

namespace trelun {

[[nodiscard]] int32_t SendExplainRows(const std::vector<ExplainRow>& rows, mysql::ResultSetStarter& results);

}  // namespace trelun
