/*
 * Adds, erases and looks up pairs in set_, keeping the pair (0, 0) out because it is the mark of
 * an erased entry.
 */
#include "core/maps/map_data_modify.h"

#include "core/maps/map_results.h"

namespace trelun {

int32_t CMapDataModify::Add(uint8_t file_number, uint32_t number) {
  if (file_number == 0 && number == 0) return map_result::kBadArgument;
  return set_.Add(DataModifyEntry{file_number, {}, number, nullptr});
}

int32_t CMapDataModify::Remove(uint8_t file_number, uint32_t number) {
  if (file_number == 0 && number == 0) return map_result::kOk;
  if (DataModifyEntry* e = set_.Find(DataModifyEntry{file_number, {}, number, nullptr})) {
    // Only the pair is zeroed; the entry keeps its next link, so entries chained behind it stay
    // reachable.
    e->file_number = 0;
    e->number = 0;
  }
  return map_result::kOk;
}

bool CMapDataModify::Contains(uint8_t file_number, uint32_t number) {
  if (file_number == 0 && number == 0) return false;
  return set_.Find(DataModifyEntry{file_number, {}, number, nullptr}) != nullptr;
}

}  // namespace trelun
