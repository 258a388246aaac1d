#include "server/sql/front/placeholder_list.h"

#include <algorithm>
#include <functional>

namespace trelun {

std::vector<uint32_t> PlaceholderList::InTextOrder() const {
  std::vector<Mark> sorted = marks_;
  // Stable: of the records one mark got, the last read comes last.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Mark& a, const Mark& b) { return std::less<const char*>{}(a.at, b.at); });
  std::vector<uint32_t> records;
  records.reserve(sorted.size());
  for (size_t k = 0; k < sorted.size(); ++k) {
    if (k + 1 < sorted.size() && sorted[k + 1].at == sorted[k].at) continue;
    records.push_back(sorted[k].record);
  }
  return records;
}

}  // namespace trelun
