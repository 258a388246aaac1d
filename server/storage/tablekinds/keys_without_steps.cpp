#include "server/storage/tablekinds/keys_without_steps.h"

#include <algorithm>
#include <cstddef>

#include "core/common/result_codes.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/tablekinds/replay_data_file.h"
#include "server/storage/tablekinds/step_lists.h"
#include "server/storage/tablekinds/table_kind_services.h"
#include "server/system/execute_context.h"

namespace trelun {
namespace {

// The indexes one node's steps name. A table has few; an id past the
// bound is not kept, so its index is told as unnamed: a fill too many
// costs the start time, never a key.
constexpr size_t kNamedBound = 64;

struct NamedIndexes {
  uint32_t ids[kNamedBound] = {};
  size_t count = 0;
  bool rows = false;

  void Add(uint32_t id) {
    if (Has(id) || count == kNamedBound) return;
    ids[count++] = id;
  }
  bool Has(uint32_t id) const { return std::find(ids, ids + count, id) != ids + count; }
};

int32_t GatherNamed(CExecuteContext& context, const uint8_t* table_node, NamedIndexes* named) {
  StepListCursor cursor(context, table_node);
  for (;;) {
    StepRecord* step = nullptr;
    if (const int32_t code = cursor.Next(&step); code != kOk) return code;
    if (step == nullptr) return kOk;
    const auto kind = static_cast<StepKind>(step->kind);
    if (IsRowStep(kind)) named->rows = true;
    if (IsIndexStep(kind)) named->Add(step->index_id());
  }
}

}  // namespace

int32_t NoteKeysWithoutSteps(CExecuteContext& context, const uint8_t* table_node) {
  if ((context.flags & kContextReplay) == 0 || context.services == nullptr || context.services->replay == nullptr ||
      context.current_object == nullptr) {
    return kOk;
  }
  NamedIndexes named;
  if (const int32_t code = GatherNamed(context, table_node, &named); code != kOk) return code;
  if (!named.rows) return kOk;
  for (const IndexInfo* index = context.current_object->m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (named.Has(static_cast<uint32_t>(index->m_nIndexID))) continue;
    if (const int32_t code = context.services->replay->NoteKeyWithoutSteps(context, *index); code != kOk) {
      return code;
    }
  }
  return kOk;
}

}  // namespace trelun
