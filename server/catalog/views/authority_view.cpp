// V$AUTHORITY: the authority records, read under the lock of the accounts
// so that none changes during the walk.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/system_file_records.h"
#include "server/catalog/views/catalog_views.h"
#include "server/system/accounts/loaded_account_store.h"

namespace trelun {
namespace {

int32_t OfferAuthorities(const CMapSimple& records, SystemViewRow& row, SystemViewScan& scan) {
  EpochGuard epoch;
  const auto* node = records.GetFirst();
  int32_t code = kOk;
  while (node != nullptr && code == kOk) {
    int32_t key = 0;
    void* value = nullptr;
    records.GetNext(node, &key, &value, &node);
    if (key == -1 || value == nullptr) continue;
    const auto& record = *static_cast<const SystemPrivilegeRecord*>(value);
    SetValueInt(row.cells[0], record.number);
    SetViewText(row.cells[1], ReadTextField(record.name));
    SetViewText(row.cells[2], ReadTextField(record.description));
    code = OfferViewRow(scan, row);
  }
  return code;
}

}  // namespace

int32_t FillAuthorityView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan) {
  if (row.cell_count < 3) return kInvalidDataType;
  if (context.accounts == nullptr) return kNullArgument;
  if (context.authority_lock == nullptr) return OfferAuthorities(context.accounts->privileges_by_number(), row, scan);
  LockPairScope hold(*context.authority_lock);
  return OfferAuthorities(context.accounts->privileges_by_number(), row, scan);
}

}  // namespace trelun
