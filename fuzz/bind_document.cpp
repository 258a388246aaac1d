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
//  - a planned first block's table steps each sit at the position the
//    position map gives their table;
//  - binding is a function of the text: a second fresh copy, mutated the
//    same way, binds to the same result and the same printed document;
//  - a bound query goes on through the access plan of each of its tables
//    (the table alone, its join key and its hash key, over indexes of the
//    catalogue's tables): the plan returns, its records hold at most eight
//    key parts each, its estimates are finite and not negative, and it is
//    a function of the document as well.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/session/access_records.h"
#include "core/session/binder_records.h"
#include "core/session/plan_records.h"
#include "core/session/query_records.h"
#include "core/session/service_bson.h"
#include "core/session/statement_printer.h"
#include "core/session/statement_records.h"
#include "core/values/cell/fresh_cells.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/sql/binder/block_planner.h"
#include "server/sql/binder/plan_manager.h"
#include "server/sql/evaluator/execution_services.h"
#include "server/sql/front/expression_steps.h"
#include "server/sql/front/parse_session.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/optimizer/access_plan.h"
#include "server/sql/optimizer/block_access.h"
#include "server/sql/optimizer/join_block_planner.h"
#include "server/sql/tests/support/binder_catalogue.h"
#include "server/sql/tests/support/key_search_stand.h"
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

// Indexes of every built key class on the catalogue's tables, added once.
void AddIndexes(testing::BinderCatalogue& catalogue) {
  struct Shape {
    int32_t table;
    uint8_t columns[3];
    uint8_t key_type;
    uint8_t kind;
  };
  const Shape shapes[] = {{testing::kTableT, {1, 0, 0}, 11, 0},  {testing::kTableT, {2, 3, 0}, 17, 2},
                          {testing::kTableT, {3, 0, 0}, 1, 0},   {testing::kTableK, {1, 0, 0}, 11, 1},
                          {testing::kTableK, {2, 0, 0}, 28, 0},  {testing::kTableK, {2, 0, 0}, 25, 0},
                          {testing::kTableK, {4, 3, 0}, 17, 0},  {testing::kTableU, {1, 2, 0}, 17, 0}};
  int32_t id = 900;
  for (const Shape& shape : shapes) {
    ObjectInfo* table = catalogue.Find(shape.table);
    IndexInfo* index = NewIndexInfo();
    if (table == nullptr || index == nullptr) continue;
    index->m_nIndexID = id++;
    std::snprintf(index->m_sIndexName, sizeof index->m_sIndexName, "i%d", index->m_nIndexID);
    index->m_nIndexType = shape.key_type;
    index->m_nIndexKind = shape.kind;
    index->m_pObject = table;
    for (int k = 0; k < 3 && shape.columns[k] != 0; ++k) index->m_nKeyFields[k] = shape.columns[k];
    index->m_pNext = table->m_pIndexList;
    table->m_pIndexList = index;
  }
}

// The access plans of the bound query's tables, appended to `dump`.
void PlanTables(const testing::BinderCatalogue& catalogue, CServiceBson& arena, CExecuteContext& context,
                std::string_view text, std::string& dump);

// Two data files for ALTER SYSTEM to name: a data file and an index file.
class FuzzDataFiles final : public DataFileLookup {
 public:
  int32_t FindByName(std::string_view name, DataFileFacts* facts) const override {
    return Find(name, false, facts);
  }
  int32_t FindByPath(std::string_view path, DataFileFacts* facts) const override { return Find(path, true, facts); }

 private:
  int32_t Find(std::string_view text, bool by_path, DataFileFacts* facts) const {
    for (const DataFileFacts& file : {DataFileFacts{3, 2, "db/x.dbf", "main", 4096},
                                      DataFileFacts{4, 3, "db/t.dbf", "trees", 8192}}) {
      if ((by_path ? file.path : file.name) != text) continue;
      *facts = file;
      return kOk;
    }
    return kDataFileDoesNotExist;
  }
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
  trelun::RegisterBlockPlanner(&trelun::BuiltInBlockPlanner());
  using namespace trelun;
  if (size > 4096) return 0;
  static testing::BinderCatalogue catalogue;
  static const bool indexed = (AddIndexes(catalogue), true);
  (void)indexed;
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

// The chain of a planned block: every table step at its table's position.
void CheckPlan(CServiceBson& arena, uint32_t block_at, std::string_view text) {
  DocumentView view(&arena);
  QueryBlock block{};
  JoinPlanHead head{};
  if (!view.Load(block_at, block) || !IsPlanned(block) || !view.Load(PlanHeadOf(block), head)) return;
  const uint8_t* map = view.At(head.position_map, head.map_length);
  FUZZ_CHECK(map != nullptr, fuzz::PrintHex("text", text));
  uint32_t step_at = head.first_step;
  for (uint32_t n = 0; step_at != 0 && n <= 64; ++n) {
    PlanTableRecord step{};
    FUZZ_CHECK(view.Load(step_at, step), fuzz::PrintHex("text", text));
    if (step.form != kPlanStepTable) return;
    FUZZ_CHECK(step.table_number < head.map_length && map[step.table_number] == step.position,
               fuzz::PrintHex("text", text));
    step_at = step.next;
  }
}

bool BindCopy(const testing::BinderCatalogue& catalogue, uint8_t flags, std::string_view text,
              std::string_view mutations, int32_t& result, std::string& dump) {
  CServiceBson arena;
  if (!fuzz::AttachFuzzArena(arena)) return false;
  ServerSqlParser parser;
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
  testing::KeySearchStand stand;
  if ((flags & 4) != 0) services.plan_access = &stand;
  const FuzzDataFiles files;
  services.data_files = &files;
  FuzzSubqueries subqueries((flags >> 5) & 3);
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
  if (rc == kOk) CheckPlan(arena, bound.first_record, text);
  result = rc;
  if (rc == kOk) {
    const std::span<const uint8_t> document_bytes(after, bound.data_end);
    (void)StatementPrinter::Print(document_bytes, dump);  // a mutated record prints as refused, alike in both
    PlanTables(catalogue, arena, context, text, dump);
  }
  return true;
}

void CheckRecords(CServiceBson& arena, uint32_t first, std::string_view text, std::string& dump) {
  int32_t count = 0;
  for (uint32_t record = first; record != 0 && count < 64; ++count) {
    const uint8_t* place = RecordAddress(arena, record);
    FUZZ_CHECK(place != nullptr, fuzz::PrintHex("text", text));
    const auto head = LoadRecord<IndexAccessRecord>(place);
    FUZZ_CHECK(head.part_count <= 8 && head.estimated_rows >= 0, fuzz::PrintHex("text", text));
    dump += " r" + std::to_string(head.index_id) + "/" + std::to_string(head.part_count) + "/" +
            std::to_string(head.estimated_rows);
    record = head.next;
  }
  FUZZ_CHECK(count < 64, fuzz::PrintHex("text", text));
}

void PlanTables(const testing::BinderCatalogue& catalogue, CServiceBson& arena, CExecuteContext& context,
                std::string_view text, std::string& dump) {
  const auto head = LoadRecord<StatementHeadRecord>(arena.GetBuffer() + arena.BaseOffset());
  if (head.statement_class != static_cast<uint8_t>(StatementClass::kSelect)) return;
  const uint8_t* block_place = RecordAddress(arena, head.first_record);
  if (block_place == nullptr) return;
  const auto block = LoadRecord<QueryBlock>(block_place);
  const uint8_t* clauses_place = RecordAddress(arena, block.clauses);
  const uint32_t where = clauses_place == nullptr ? 0 : LoadRecord<BlockClauses>(clauses_place).where;
  uint32_t item = block.first_table_ref;
  for (uint8_t number = 1; item != 0 && number <= 8; ++number) {
    const uint8_t* from_place = RecordAddress(arena, item);
    if (from_place == nullptr) return;
    const auto from = LoadRecord<BoundTableRef>(from_place);
    item = from.next;
    AccessTable table;
    AccessRequest request;
    DescribeBlockTable(block, from, catalogue.Find(from.object_id), number, table, request);
    for (int question = 0; question < 3; ++question) {
      CAccessPlan plan(&context, arena);
      int32_t rc = plan.Init(where, table, nullptr, &request);
      if (rc == kOk) {
        const uint64_t earlier = (uint64_t{1} << (number - 1)) - 1;  // the tables before this one
        rc = question == 0 ? plan.ChooseIndex() : question == 1 ? plan.FindJoinKey(earlier) : plan.FindHashKey(earlier);
      }
      FUZZ_CHECK(rc >= 0, fuzz::PrintHex("text", text));
      FUZZ_CHECK(std::isfinite(plan.EstimatedRows()) && plan.EstimatedRows() >= 0, fuzz::PrintHex("text", text));
      dump += " plan" + std::to_string(rc);
      if (rc == kOk) CheckRecords(arena, plan.Result(), text, dump);
    }
  }
}

}  // namespace
}  // namespace trelun
