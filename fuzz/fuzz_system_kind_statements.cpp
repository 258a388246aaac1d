// Schema statements through the system table kind's handler, on records
// made of the input: the first byte chooses the statement class (CREATE,
// DROP, others), the next four the first record's handle, the rest is the
// statement arena (its first records, names, links). An in-memory system
// file with fake data and index files takes the changes.
//
// Invariants:
//  - nothing is read outside the arena (handles, links and texts are
//    bounded by it; a link back is refused);
//  - ALTER SYSTEM SET writes no parameter unless all its values passed, and
//    only one a running server may change;
//  - what the dictionary holds afterwards is what a load of the system
//    file gives: every database name and every table that stayed.
#include <cstdint>
#include <cstring>
#include <set>
#include <string>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "core/text/text_field.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/sql/exec/set_session_variables.h"
#include "server/sql/tablekinds/handler_kinds.h"
#include "server/sql/tablekinds/system_kind_services.h"
#include "server/system/execute_context.h"
#include "server/system/system_parameters.h"
#include "support/fuzz_check.h"

namespace trelun {
namespace {

std::set<std::string> Databases(const CDictionaryManage& dictionary) {
  std::set<std::string> names;
  for (int n = 0; n < kDatabaseSlots; ++n) {
    if (const DatabaseInfo* d = dictionary.GetDatabase(static_cast<uint8_t>(n))) {
      names.insert(std::to_string(n) + ":" + std::string(ReadTextField(d->m_sDatabaseName)));
    }
  }
  return names;
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  static testing::SchemaScratch scratch;
  static const std::vector<uint8_t> pristine = scratch.bytes;
  if (scratch.setup_result != kOk || size < 6 || size > 0x8000) return 0;
  scratch.bytes = pristine;
  scratch.files.objects.clear();
  scratch.files.indexes.clear();
  FUZZ_CHECK(scratch.Load() == kOk);
  SystemKindServices services;
  services.schema = scratch.services;
  // ALTER SYSTEM SET: a parameter is written only once every value of the
  // statement passed, and only one a running server may change.
  int32_t parameter_writes = 0;
  services.run_parameters = [&parameter_writes](CExecuteContext& context, uint32_t first) {
    const EvaluateSetValue evaluate = [](uint32_t, ValueCell&) { return kInvalidExpression; };
    const SystemParameterWriter write = [&parameter_writes](int32_t parameter, int32_t) {
      FUZZ_CHECK(IsLiveParameter(parameter));
      ++parameter_writes;
      return kOk;
    };
    const int32_t code = ApplySystemParameters(*context.arena, first, evaluate, write);
    FUZZ_CHECK(code == kOk || parameter_writes == 0);
    return code;
  };
  SetSystemKindServices(&services);

  CServiceBson arena;
  uint8_t* place = nullptr;
  uint32_t base = 0;
  FUZZ_CHECK(AllocRecord(arena, static_cast<uint32_t>(size - 5), place, base) == kOk);
  std::memcpy(place, data + 5, size - 5);
  StatementHeadRecord head{};
  const uint8_t classes[] = {static_cast<uint8_t>(StatementClass::kCreate), static_cast<uint8_t>(StatementClass::kDrop),
                             static_cast<uint8_t>(StatementClass::kAdministration), 2, 1};
  head.statement_class = classes[data[0] % sizeof classes];
  uint32_t first = 0;
  std::memcpy(&first, data + 1, sizeof first);
  head.first_record = base + first % static_cast<uint32_t>(size);
  char message[256] = {};
  CExecuteContext context;
  context.arena = &arena;
  context.statement_head = &head;
  context.stamp = 0x3000;
  context.message_text = message;
  context.message_size = sizeof message;
  CSysMemObject handler;
  if (handler.ExecuteDML(context, 0, 0) == kOk && head.statement_class != 1) {
    (void)handler.ExecuteTable(context, 0, 0);
  }
  FUZZ_CHECK(strnlen(message, sizeof message) < sizeof message);
  const std::set<std::string> held = Databases(scratch.dictionary);
  FUZZ_CHECK(scratch.Load() == kOk);
  FUZZ_CHECK(Databases(scratch.dictionary) == held);
  SetSystemKindServices(nullptr);
  return 0;
}
