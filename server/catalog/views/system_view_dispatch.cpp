// The producers by view id. A built-in view or compatibility table without
// a producer of its own yields an empty result.
#include "core/common/result_codes.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/views/catalog_views.h"
#include "server/catalog/views/create_table_text.h"
#include "server/catalog/views/diagnostics_views.h"
#include "server/catalog/views/listing_views.h"
#include "server/catalog/views/profile_views.h"
#include "server/catalog/views/server_info_views.h"
#include "server/catalog/views/session_views.h"
#include "server/catalog/views/privilege_views.h"
#include "server/catalog/views/runtime_figure_views.h"
#include "server/catalog/views/status_view.h"
#include "server/catalog/views/stored_view_texts.h"
#include "server/catalog/views/system_variables.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {
namespace {

// Ties a view id to the function that makes its rows; several ids may share one function.
struct ProducerEntry {
  int32_t view_id;
  SystemViewProducer producer;
};

// These numbers must equal the ids callers ask for. Nothing checks them at compile time: with a
// wrong number, a built-in view would miss its entry and come out empty without an error, or
// answer with another view's rows. Ids used in the table but not defined in this block come from
// the included headers.
constexpr int32_t kDualId = 0;
constexpr int32_t kVariablesViewId = -32;
constexpr int32_t kStatusViewId = -33;
constexpr int32_t kVersionViewId = -75;
constexpr int32_t kDataFileViewId = 1;
constexpr int32_t kObjectViewId = 2;
constexpr int32_t kSequenceViewId = 4;
constexpr int32_t kAuthorityViewId = 9;
constexpr int32_t kSchemataViewId = 11;
constexpr int32_t kSchemaTableViewId = -9;
constexpr int32_t kDictionaryViewId = -28;
constexpr int32_t kProfilesViewId = -34;
constexpr int32_t kProfileViewId = -35;
constexpr int32_t kProfilingViewId = -36;
constexpr int32_t kTablesViewId = -41;
constexpr int32_t kTableViewId = 10;
constexpr int32_t kPartitionsViewId = -63;
constexpr int32_t kIndexesViewId = -37;
constexpr int32_t kFieldsViewId = -38;
constexpr int32_t kColumnsViewId = -39;
constexpr int32_t kCreateSqlViewId = -42;
constexpr int32_t kProcessListViewId = -40;
constexpr int32_t kEnginesViewId = -43;
constexpr int32_t kEngineStatusViewId = -44;
constexpr int32_t kErrorsViewId = -45;
constexpr int32_t kWarningsViewId = -46;
constexpr int32_t kCharsetViewId = -49;
constexpr int32_t kCollationsViewId = -53;
constexpr int32_t kViewsViewId = -54;
constexpr int32_t kKeyColumnUsageViewId = 12;
constexpr int32_t kConstraintsViewId = -64;
constexpr int32_t kReferentialConstraintsViewId = -81;
constexpr int32_t kGrantsViewId = -47;
constexpr int32_t kIndexStatisticsViewId = -79;
constexpr int32_t kStatisticsViewId = -10;
constexpr int32_t kWorkloadViewId = -14;
constexpr int32_t kParameterViewId = -15;

// The search stops at the first match, so an id must appear once; a second entry for it would
// never be reached. Apart from that, the order has no meaning. A new view needs its entry here, as
// being among the built-in definitions alone gives it no rows.
constexpr ProducerEntry kProducers[] = {
    {kDualId, FillDualView},
    {kTempViewId, FillDualView},
    {kVariablesViewId, FillVariablesView},
    {kStatusViewId, FillStatusView},
    {kVersionViewId, FillVersionView},
    {kDataFileViewId, FillDataFileView},
    {kObjectViewId, FillObjectView},
    {kSequenceViewId, FillSequenceView},
    {kAuthorityViewId, FillAuthorityView},
    {kSchemataViewId, FillSchemataView},
    {kSchemaTableViewId, FillSchemaTableView},
    {kDictionaryViewId, FillDictionaryView},
    {kProfilesViewId, FillProfilesView},
    {kProfileViewId, FillProfileView},
    {kProfilingViewId, FillProfilingView},
    {kUserViewId, FillUserView},
    {kDatabasePrivilegeViewId, FillDatabasePrivilegeView},
    {kTablePrivilegeViewId, FillTablePrivilegeView},
    {kRoutinePrivilegeViewId, FillRoutinePrivilegeView},
    {kColumnPrivilegeViewId, FillColumnPrivilegeView},
    {kTablesViewId, FillTablesView},
    {kTableViewId, FillTableView},
    {kPartitionsViewId, FillPartitionsView},
    {kIndexesViewId, FillIndexesView},
    {kIndexStatisticsViewId, FillIndexStatisticsView},
    {kKeyColumnUsageViewId, FillKeyColumnUsageView},
    {kConstraintsViewId, FillConstraintsView},
    {kReferentialConstraintsViewId, FillReferentialConstraintsView},
    {kGrantsViewId, FillGrantsView},
    {kFieldsViewId, FillFieldsView},
    {kCreateSqlViewId, FillCreateSqlView},
    {kColumnsViewId, FillColumnsView},
    {kProcessListViewId, FillProcessListView},
    {kEnginesViewId, FillEnginesView},
    {kErrorsViewId, FillErrorsView},
    {kWarningsViewId, FillWarningsView},
    {kEngineStatusViewId, FillEngineStatusView},
    {kCharsetViewId, FillCharsetView},
    {kCollationsViewId, FillCollationsView},
    {kViewsViewId, FillViewsView},
    {kStatisticsViewId, FillStatisticsView},
    {kWorkloadViewId, FillWorkloadView},
    {kParameterViewId, FillParameterView},
};

// Looks through both lists, the built-in objects and the compatibility tables, to tell a known
// view without rows from an id that does not exist.
bool IsBuiltinView(int32_t view_id) {
  for (const auto definitions : {BuiltinObjectDefinitions(), CompatibilityTableDefinitions()}) {
    for (const BuiltinObjectDefinition& definition : definitions) {
      if (definition.id == view_id) return true;
    }
  }
  return false;
}

}  // namespace

// There are three outcomes. An id in the table, such as -32, gives kOk and its producer, here
// FillVariablesView. An id found only among the definitions gives kOk and a null producer. Any
// other id gives kInvalidDataType. Callers must therefore test the producer as well as the code
// before they call it.
int32_t FindSystemViewProducer(int32_t view_id, SystemViewProducer& producer) {
  // Reset first, so that a pointer left from an earlier lookup cannot pass for the result of this
  // one.
  producer = nullptr;
  for (const ProducerEntry& entry : kProducers) {
    if (entry.view_id == view_id) {
      producer = entry.producer;
      return kOk;
    }
  }
  // Reached only when no entry matched, so the definitions are not searched for views that have a
  // producer.
  return IsBuiltinView(view_id) ? kOk : kInvalidDataType;
}

}  // namespace trelun
