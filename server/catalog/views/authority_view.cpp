// V$AUTHORITY: the authority records, read under the lock of the accounts
// so that none changes during the walk.
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/locks/lock_pair_scope.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/system_file_records.h"
#include "server/catalog/views/catalog_views.h"
#include "server/system/accounts/loaded_account_store.h"

namespace trelun {
namespace {

// A record's text field, which has no terminator when full.
template <size_t N>
struct FieldText {
  explicit FieldText(const char (&field)[N]) {
    const size_t length = strnlen(field, N);
    std::memcpy(text, field, length);
    text[length] = '\0';
  }
  char text[N + 1];
};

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
    const FieldText name(record.name);
    const FieldText description(record.description);
    SetValueInt(row.cells[0], record.number);
    SetViewText(row.cells[1], name.text);
    SetViewText(row.cells[2], description.text);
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
