// The producers by view id. A built-in view without a producer of its own
// yields an empty result.
#include "core/common/result_codes.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/views/privilege_views.h"
#include "server/catalog/views/status_view.h"
#include "server/catalog/views/system_variables.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {
namespace {

struct ProducerEntry {
  int32_t view_id;
  SystemViewProducer producer;
};

constexpr int32_t kDualId = 0;
constexpr int32_t kVariablesViewId = -32;
constexpr int32_t kStatusViewId = -33;
constexpr int32_t kVersionViewId = -75;

constexpr ProducerEntry kProducers[] = {
    {kDualId, FillDualView},
    {kTempViewId, FillDualView},
    {kVariablesViewId, FillVariablesView},
    {kStatusViewId, FillStatusView},
    {kVersionViewId, FillVersionView},
    {kUserViewId, FillUserView},
    {kDatabasePrivilegeViewId, FillDatabasePrivilegeView},
    {kTablePrivilegeViewId, FillTablePrivilegeView},
    {kRoutinePrivilegeViewId, FillRoutinePrivilegeView},
    {kColumnPrivilegeViewId, FillColumnPrivilegeView},
};

bool IsBuiltinView(int32_t view_id) {
  for (const BuiltinObjectDefinition& definition : BuiltinObjectDefinitions()) {
    if (definition.id == view_id) return true;
  }
  return false;
}

}  // namespace

int32_t FindSystemViewProducer(int32_t view_id, SystemViewProducer& producer) {
  producer = nullptr;
  for (const ProducerEntry& entry : kProducers) {
    if (entry.view_id == view_id) {
      producer = entry.producer;
      return kOk;
    }
  }
  return IsBuiltinView(view_id) ? kOk : kInvalidDataType;
}

}  // namespace trelun
