// The redo reader over group files a crash, a disk fault or a foreign
// writer left: the input holds the load stamp, the open group's index and
// three group files. Positioning, reading and both loads must stay inside
// the files and the read buffer, give 0 or the read failure, and hand out
// only whole entries that carry the record tag; the recovery plan built
// from the load holds each live entry once, applied oldest first and
// taken back newest first; with a saved point it leaves out only what it
// would have taken back, never what it applies. Each statement entry of the plan that makes a
// whole statement document is then replayed, taken back and applied in two
// halves by the ordinary tables' handler over a table that answers every
// change, failing some by row: the walks of its table nodes, record heads
// and step cells, and of an UPDATE's SET list, must stay inside the document.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "support/counting_table.h"
#include "core/session/service_bson.h"
#include "server/sql/exec/engine/statement_row_lists.h"
#include "server/sql/tablekinds/common_mem_object.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/storage/transaction/redo_statement.h"
#include "server/system/execute_context.h"
#include "formats/redo_record.h"
#include "server/storage/tests/support/redo_group_images.h"
#include "server/storage/transaction/redo_parse.h"
#include "server/storage/transaction/redo_recovery_plan.h"

namespace {

using namespace trelun;

constexpr size_t kPrefix = 8 + 1 + 2 + 2;  // stamp, open group, two cut points

void CheckList(const RedoEntryList& list) {
  for (const RedoDataEntry& entry : list.entries()) {
    const auto bytes = list.bytes(entry);
    formats::RedoRecordHead head{};
    if (bytes.size() < sizeof head) std::abort();
    std::memcpy(&head, bytes.data(), sizeof head);
    if (head.tag != formats::kRedoRecordTag || head.length != bytes.size() || head.stamp != entry.stamp) std::abort();
  }
}

void CheckLoad(int32_t rc) {
  if (rc != kOk && rc != kRedoReadFailed) std::abort();
}

void ReplayStatement(std::span<const uint8_t> entry) {
  std::vector<uint8_t> body;
  uint32_t length = 0;
  if (LoadRedoStatement(entry, &body, &length) != kOk) return;
  if (length >= body.size()) std::abort();
  CServiceBson arena;
  if (arena.AttachRequestBuffer(0, body.data(), static_cast<uint32_t>(body.size())) != kOk) return;
  ObjectInfo* keyed = fuzz::NewKeyedTable();
  fuzz::CountingTable table;
  table.table = keyed;
  StatementRowLists rows;
  TableKindServices services;
  services.tables = &table;
  services.record_heads = &rows;
  services.replay = &table;
  services.index_keys = &table;
  services.step_records = &table;
  services.release = &table;
  CCommonMemObject handler;
  const auto run = [&](auto operation) {
    CExecuteContext context;
    context.arena = &arena;
    context.statement_head = reinterpret_cast<const StatementHeadRecord*>(body.data());
    context.services = &services;
    (void)operation(context);
  };
  run([&](CExecuteContext& c) { return handler.ReplaySteps(c, 0); });
  run([&](CExecuteContext& c) { return handler.RevertSteps(c, 0); });
  run([&](CExecuteContext& c) { return handler.PreRecover(c, 0); });
  run([&](CExecuteContext& c) { return handler.ExecuteRecover(c, 0); });
  FreeObjectInfo(keyed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kPrefix) return 0;
  int64_t stamp = 0;
  uint16_t cuts[2] = {};
  std::memcpy(&stamp, data, sizeof stamp);
  const uint8_t open_group = data[8] % 3;
  std::memcpy(cuts, data + 9, sizeof cuts);
  const uint8_t* files = data + kPrefix;
  const size_t length = size - kPrefix;
  size_t first = cuts[0] % (length + 1);
  size_t second = cuts[1] % (length + 1);
  if (first > second) std::swap(first, second);

  testing::MemoryRedoSource source;
  source.groups.resize(3);
  source.groups[0].bytes.assign(files, files + first);
  source.groups[1].bytes.assign(files + first, files + second);
  source.groups[2].bytes.assign(files + second, files + length);

  const RedoReadSetup setup =
      testing::ThreeGroupSetup(static_cast<int32_t>(source.groups[open_group].bytes.size()), open_group, stamp);

  CTrelunRedoParse parse(setup, source);
  (void)parse.GetFirstTimestamp(stamp);
  if (parse.Init(stamp) == 1) {
    for (auto entry = parse.ReadNextEntry(); !entry.empty(); entry = parse.ReadNextEntry()) {
      formats::RedoRecordHead head{};
      if (entry.size() < sizeof head) std::abort();
      std::memcpy(&head, entry.data(), sizeof head);
      if (head.tag != formats::kRedoRecordTag || head.length != entry.size()) std::abort();
    }
  }
  CheckLoad(parse.LoadEntries(stamp));
  // The plan holds each live entry of the load once, in reading order; a
  // statement a cancel or a partial rollback took back is only taken back
  // again, never applied.
  RedoRecoveryPlan plan;
  if (BuildRedoRecoveryPlan(parse, 0, &plan) != kOk) std::abort();
  if (plan.left_as_saved != 0) std::abort();
  // With a saved point, what the save holds undone is left out of the take
  // back, and nothing else: the same statements are applied again.
  if (stamp > 0) {
    RedoRecoveryPlan saved;
    if (BuildRedoRecoveryPlan(parse, stamp, &saved) != kOk) std::abort();
    if (saved.apply.size() != plan.apply.size()) std::abort();
    if (saved.revert.size() + static_cast<size_t>(saved.left_as_saved) != plan.revert.size()) std::abort();
    if (saved.committed != plan.committed || saved.rolled_back != plan.rolled_back || saved.open != plan.open) {
      std::abort();
    }
  }
  size_t live_reverted = 0;
  for (const RedoPlanItem& item : plan.revert) live_reverted += item.entry->removed ? 0 : 1;
  for (const RedoPlanItem& item : plan.apply) {
    if (item.entry->removed) std::abort();
  }
  if (plan.apply.size() + live_reverted != parse.data_list(1).live() + parse.data_list(2).live()) std::abort();
  for (size_t i = 1; i < plan.apply.size(); ++i) {
    if (plan.apply[i - 1].entry->sequence >= plan.apply[i].entry->sequence) std::abort();
  }
  for (size_t i = 1; i < plan.revert.size(); ++i) {
    if (plan.revert[i - 1].entry->sequence <= plan.revert[i].entry->sequence) std::abort();
  }
  for (const RedoPlanItem& item : plan.apply) ReplayStatement(item.bytes());
  for (const RedoPlanItem& item : plan.revert) ReplayStatement(item.bytes());
  CheckLoad(parse.LoadRange(stamp > INT64_MIN + 64 ? stamp - 64 : stamp));
  for (int n = 1; n <= 3; ++n) CheckList(parse.data_list(n));
  return 0;
}
