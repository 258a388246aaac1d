#pragma once
// The order in which a table's keys are shown (SHOW CREATE TABLE, SHOW
// INDEX, the statistics view), as MySQL shows them: the primary key, then
// the unique keys, then the others, each group in the order the keys were
// made. The table's own key list keeps the order its readers rely on.
#include <vector>

namespace trelun {

struct IndexInfo;
struct ObjectInfo;

std::vector<const IndexInfo*> ShownIndexOrder(const ObjectInfo& object);

}  // namespace trelun
