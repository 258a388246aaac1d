#pragma once
// What SHOW INDEX and the statistics view give as a key's cardinality: the
// estimated number of distinct values of its first `part + 1` columns.
#include <cstdint>
#include <optional>

namespace trelun {

struct IndexInfo;
struct ObjectInfo;

// A primary or unique key's whole column list holds one value per row: the
// row count. Any other prefix is the product of its columns' distinct
// counts (a column's NULLs counted as one value) from the statistics
// ANALYZE TABLE keeps, never above the row count. Unknown (nullopt) where
// a column of the prefix has no statistics, as MySQL shows NULL for a key
// it has no figure of.
std::optional<int64_t> KeyCardinality(const ObjectInfo& object, const IndexInfo& index, int part);

}  // namespace trelun
