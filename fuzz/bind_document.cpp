// Parsed statement documents, mutated, bound on a small catalogue: a
// document reaches the binder from clients as well as from the server's
// own parser, so no byte of it may lead the binder astray. Input: a flag
// byte (bit 0 the session shows the JSON document column, bit 1 it is a
// user session without rights, else a system session; bits 2-3 the rows
// every sub-query run at bind answers, bit 4 the variables are frozen
// after binding), the SQL text, then the mutations: 3 bytes each, a
// little-endian offset into the document and a byte it is XORed with.
//
// Invariants:
//  - binding returns, whatever the document (no crash, no read outside the
//    arena under the sanitizers, no leak);
//  - a user without an account is refused before anything is bound;
//  - the slot array fits the byte of its count, and every object the
//    context holds for a table number is an object of the catalogue;
//  - the head's data end stays inside the document;
//  - binding is a function of the text: a second fresh copy, mutated the
//    same way, binds to the same result and the same printed document.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/binder_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/exec/execution_services.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/tests/support/binder_catalogue.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"
#include "support/parse_arena.h"

namespace trelun {
namespace {

class FuzzSession final : public ParseSessionView {
 public:
  uint32_t SqlMode() const override { return 0; }
  bool CurrentDatabase(uint8_t& number) const override {
    number = testing::kShop;
    return true;
  }
  uint8_t Collation() const override { return 33; }
  void ClearDiagnostics() override {}
  int CurrentRecentIndex() const override { return 0; }
  const char* RecentStatement(int) const override { return nullptr; }
  void RemovePreparedStatement(const char*) override {}
  // The parsing account holds every right: the binder decides them on its own.
  int32_t CheckServerRight(uint32_t) override { return kOk; }
  int32_t CheckTableRight(const ObjectInfo&, uint32_t) override { return kOk; }
};

// Sub-queries run at bind answer `rows` rows of the value 7.
class FuzzSubqueries final : public BindSubqueryRunner {
 public:
  explicit FuzzSubqueries(uint32_t rows) : rows_(rows) {}
  int32_t RunScalar(CServiceBson&, uint32_t, ValueCell& value, uint32_t& rows) override {
    value = rows_ == 0 ? NullCell() : IntCell(7);
    rows = rows_;
    return kOk;
  }

 private:
  uint32_t rows_;
};

// Every variable and parameter reads as the length of its name.
class FuzzValues final : public ExecutionServices {
 public:
  int32_t GetConstantValue(const OperandRecord& head, const uint8_t*, bool, CTrelunBufferPool&,
                           ValueCell& out) override {
    out = IntCell(head.length);
    return kOk;
  }
  int32_t SetVariableValue(const OperandRecord&, const uint8_t*, const ValueCell&) override { return kOk; }
  int32_t CallFunction(CTrelunBufferPool&, uint8_t, const FunctionArgList&, const ValueCell*, ValueCell&,
                       RandomState*) override {
    return kUnderDevelopment;
  }
  int32_t GetTableObject(int32_t, uint8_t, const ObjectInfo*&) override { return kUnderDevelopment; }
};

bool IsCatalogueObject(const testing::BinderCatalogue& catalogue, const ObjectInfo* object) {
  const ObjectInfo* found = catalogue.Find(object->m_nObjectID);
  return found == object || (found != nullptr && found->m_pCompanion == object) ||
         (object->m_nObjectID == testing::kGraphG + 1 && catalogue.Find(testing::kGraphG)->m_pCompanion == object);
}

// Parses `text` into a fresh arena, applies the mutations and binds it:
// false when the text does not parse.
bool BindCopy(const testing::BinderCatalogue& catalogue, uint8_t flags, std::string_view text,
              std::string_view mutations, int32_t& result, std::string& dump);

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  if (size > 4096) return 0;
  static testing::BinderCatalogue catalogue;
  fuzz::FuzzInput input(data, size);
  const uint8_t flags = input.Byte();
  const std::string_view text = input.Part();
  const std::string_view mutations = input.Rest();
  std::string dumps[2];
  int32_t results[2] = {0, 0};
  for (int copy = 0; copy < 2; ++copy) {
    if (!BindCopy(catalogue, flags, text, mutations, results[copy], dumps[copy])) return 0;
  }
  FUZZ_CHECK(results[0] == results[1], fuzz::PrintHex("text", text));
  FUZZ_CHECK(results[0] != kOk || dumps[0] == dumps[1], fuzz::PrintHex("text", text));
  return 0;
}

namespace trelun {
namespace {

bool BindCopy(const testing::BinderCatalogue& catalogue, uint8_t flags, std::string_view text,
              std::string_view mutations, int32_t& result, std::string& dump) {
  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return false;
  CParseSql parser;
  FuzzSession session;
  parser.arena = &arena;
  parser.session = &session;
  KeywordID first = 0;
  if (fuzz::ParseUnchangedCopy(parser, arena, text, session, &first) != kOk) return false;
  uint8_t* document = arena.GetBuffer() + arena.BaseOffset();
  const uint32_t used = arena.Length() - arena.BaseOffset();
  for (size_t at = 0; at + 3 <= mutations.size(); at += 3) {
    uint16_t offset = 0;
    std::memcpy(&offset, mutations.data() + at, sizeof offset);
    if (offset < used) document[offset] ^= static_cast<uint8_t>(mutations[at + 2]);
  }

  BinderSession who;
  who.system_session = (flags & 2) == 0;
  who.account_id = (flags & 2) != 0 ? 0x1234 : 0;
  who.user_name = "fuzz";
  who.user_host = "%";
  who.current_database = testing::kShop;
  who.has_current_database = true;
  who.show_json_column = (flags & 1) != 0;
  BinderServices services;
  services.dictionary = &catalogue.dictionary;
  FuzzSubqueries subqueries((flags >> 2) & 3);
  FuzzValues values;
  services.subqueries = &subqueries;
  services.values = &values;
  CExecuteContext context{};
  char message[256] = {};
  context.message_text = message;
  context.message_size = sizeof message;
  CExecutePlanManager manager;
  manager.SetSession(context, arena, who, services);
  int32_t rc = manager.BuildExecutePlan();
  if (rc == kOk && (flags & 16) != 0) rc = manager.FreezeVariables();

  const uint8_t* after = arena.GetBuffer() + arena.BaseOffset();
  const auto bound = LoadRecord<StatementHeadRecord>(after);
  if ((flags & 2) != 0) {
    // No account store knows the user: refused before any table is bound.
    FUZZ_CHECK(rc == kAccessDenied || rc == kBadArgument, fuzz::PrintHex("text", text));
    FUZZ_CHECK(context.table_slot_count == 0, fuzz::PrintHex("text", text));
  }
  FUZZ_CHECK(context.table_slot_count <= kMaxTableSlots, fuzz::PrintHex("text", text));
  for (uint32_t n = 1; n < context.table_slot_count; ++n) {
    const ObjectInfo* object = context.slot_objects[n];
    FUZZ_CHECK(object == nullptr || IsCatalogueObject(catalogue, object), fuzz::PrintHex("text", text));
  }
  FUZZ_CHECK(rc == kOk || rc > 0, fuzz::PrintHex("text", text));
  FUZZ_CHECK(bound.data_end <= arena.Length() - arena.BaseOffset() || rc != kOk, fuzz::PrintHex("text", text));
  result = rc;
  if (rc == kOk) {
    const std::span<const uint8_t> document_bytes(after, bound.data_end);
    (void)StatementPrinter::Print(document_bytes, dump);  // a mutated record prints as refused, alike in both
  }
  return true;
}

}  // namespace
}  // namespace trelun
