// The catalogue views over random catalogue states and random conditions.
// Input: the number of databases and objects, then per database a name pick,
// per object its database, name pick, id step, kind and dropped flag; then
// the form of the condition (an equality on SCHEMA through ANDs, SCHEMA
// under an OR, or none), its texts and the salt of its other part.
//
// Invariants, for V$OBJECT and V$SCHEMATA in a system session:
//  - every row kept passes the condition, checked again on the kept copy;
//  - no row is lost by narrowing: the rows are exactly the live user
//    objects (id 100 or more, not dropped) of the databases the condition
//    admits, and for V$SCHEMATA one row per name of the name list that
//    passes;
//  - a narrowed row shows SCHEMA as the equality wrote it.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/text/text_field.h"
#include "core/values/cell/value_cell_ops.h"
#include "formats/system_file_records.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/views/catalog_views.h"
#include "server/system/sessions/session_info.h"
#include "support/fuzz_check.h"
#include "support/fuzz_input.h"

namespace trelun {
namespace {

using fuzz::FuzzInput;

constexpr const char* kNames[] = {"shop", "Shop", "SHOP", "yard", "x", "Trelun", "mysql", "a_long_database_name"};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
constexpr int kMaxDatabases = 6;
constexpr int kMaxObjects = 40;
constexpr uint32_t kSchemaCell = 13;

std::string Text(const ValueCell& cell) {
  return cell.type == ValueType::Varchar ? std::string(cell.Text(), cell.length - 1) : std::string();
}

enum class Form : uint8_t { kEquality, kEither, kNone };

class FuzzScan : public SystemViewScan {
 public:
  Form form = Form::kNone;
  std::string first;   // the equality's text, or the first of the OR
  std::string second;  // the OR's second text
  uint32_t schema_cell = kSchemaCell;
  uint32_t salt = 0;
  std::vector<std::vector<std::string>> kept;

  bool HasCondition() const override { return true; }
  // SCHEMA's part (by bytes, as the rows show it) and a part over the row's
  // second cell (an id or a name).
  RowOutcome Decide(const SystemViewRow& row) const {
    const std::string schema = Text(row.cells[schema_cell]);
    if (form == Form::kEquality && schema != first) return RowOutcome::kFalse;
    if (form == Form::kEither && schema != first && schema != second) return RowOutcome::kFalse;
    const ValueCell& other = row.cells[1];
    const uint32_t key = other.type == ValueType::Int ? static_cast<uint32_t>(other.Int()) : static_cast<uint32_t>(Text(other).size());
    switch ((key + salt) % 4) {
      case 0: return RowOutcome::kFalse;
      case 1: return RowOutcome::kNotYetDecidable;
      case 2: return RowOutcome::kUnknown;
      default: return RowOutcome::kTrue;
    }
  }
  int32_t CheckRow(const SystemViewRow& row, RowOutcome& outcome) override {
    outcome = Decide(row);
    return kOk;
  }
  int32_t FindEqualValue(int32_t column, ValueCell& value, bool& found) override {
    found = form == Form::kEquality && static_cast<uint32_t>(column) == schema_cell + 1;
    if (found) value.SetStringRef(first.c_str(), static_cast<uint32_t>(first.size() + 1), 0);
    return kOk;
  }
  bool ReferencesColumn(int32_t column) const override {
    return form != Form::kNone && static_cast<uint32_t>(column) == schema_cell + 1;
  }
  int32_t AppendRow(const SystemViewRow& row) override {
    const RowOutcome again = Decide(row);
    FUZZ_CHECK(again == RowOutcome::kTrue || again == RowOutcome::kNotYetDecidable);
    std::vector<std::string> copy;
    for (uint32_t i = 0; i < row.cell_count; ++i) copy.push_back(Text(row.cells[i]));
    kept.push_back(copy);
    return kOk;
  }
};

struct Catalogue {
  CDictionaryManage dictionary;
  std::vector<ObjectInfo*> objects;
  ~Catalogue() {
    while (void* database = dictionary.TakeDeferred(DeferQueue::kDatabases)) {
      CDictionaryManage::FreeDatabaseInfo(static_cast<DatabaseInfo*>(database));
    }
    for (ObjectInfo* object : objects) FreeObjectInfo(object);
  }
};

void Build(FuzzInput& input, Catalogue& catalogue) {
  (void)catalogue.dictionary.InitIdMaps(8, 8, 8, 8, 8);
  const int databases = input.Byte() % kMaxDatabases + 1;
  for (int d = 0; d < databases; ++d) {
    DatabaseRecord record{};
    const char* name = kNames[input.Byte() % kNameCount];
    std::strncpy(record.name, name, sizeof record.name - 1);
    record.number = static_cast<uint8_t>(d == 0 ? 0 : 5 + d);
    record.charset = 33;
    record.collation = 33;
    if (catalogue.dictionary.AddDatabase(record, 0) != kOk) continue;
    if (d == 0) (void)catalogue.dictionary.AddDatabaseAlias("mysql", catalogue.dictionary.GetDatabase(0));
  }
  const int objects = input.Byte() % kMaxObjects;
  int32_t id = 90;
  for (int k = 0; k < objects; ++k) {
    ObjectInfo* object = NewObjectInfo();
    if (object == nullptr) return;
    catalogue.objects.push_back(object);
    const uint8_t slot = input.Byte() % databases;
    object->m_nDatabaseNo = static_cast<uint8_t>(slot == 0 ? 0 : 5 + slot);
    const std::string name = "o" + std::to_string(input.Byte() % 24);
    std::memcpy(object->m_sObjectName, name.c_str(), name.size());
    id += input.Byte() % 7 + 1;
    object->m_nObjectID = id;
    object->m_nObjectType = static_cast<uint8_t>(input.Byte() % 8);
    if (catalogue.dictionary.GetDatabase(object->m_nDatabaseNo) == nullptr) continue;
    if (catalogue.dictionary.RegisterObject(object) != kOk) continue;
    if (input.Flag()) SetDropping(*object, true);
  }
}

// The objects a database's name map holds (a name may be held twice: in
// capitals and, for a kind that keeps its case, as written).
std::set<const void*> MapValues(const CMapString& map) {
  std::set<const void*> values;
  const CMapString::Node* node = map.GetFirst();
  while (node != nullptr) {
    MapStringKey key;
    void* value = nullptr;
    map.GetNext(node, &key, &value, &node);
    values.insert(value);
  }
  return values;
}

std::string DatabaseName(const DatabaseInfo& database) {
  return std::string(ReadTextField(database.m_sDatabaseName, kDatabaseNameSize));
}

// The rows V$OBJECT must give: the live user objects the condition admits.
size_t ExpectedObjects(const Catalogue& catalogue, const FuzzScan& scan, const SessionInfo& session) {
  std::vector<const DatabaseInfo*> listed;
  if (scan.form == Form::kEquality) {
    if (const DatabaseInfo* named = catalogue.dictionary.FindDatabase(scan.first.c_str()); named != nullptr) {
      listed.push_back(named);
    }
  } else if (scan.form == Form::kEither) {
    for (int n = 0; n < kDatabaseSlots; ++n) {
      if (const DatabaseInfo* d = catalogue.dictionary.GetDatabase(static_cast<uint8_t>(n)); d != nullptr) {
        listed.push_back(d);
      }
    }
  } else if (const DatabaseInfo* current = session.database.load(); current != nullptr) {
    listed.push_back(current);
  }
  size_t expected = 0;
  std::vector<ValueCell> cells(15, ValueCell{});
  SystemViewRow row{15, cells.data()};
  for (const DatabaseInfo* database : listed) {
    const std::set<const void*> held = MapValues(database->m_mapObjects);
    const std::string schema = scan.form == Form::kEquality ? scan.first
                               : scan.form == Form::kEither ? DatabaseName(*database)
                                                            : std::string(session.database_name);
    for (const ObjectInfo* object : catalogue.objects) {
      if (object->m_nDatabaseNo != database->m_nDatabaseNo || object->m_nObjectID < kFirstUserObjectId) continue;
      if (IsDropping(*object) || held.count(object) == 0) continue;
      SetValueInt(row.cells[1], object->m_nObjectID);
      row.cells[kSchemaCell].SetStringRef(schema.c_str(), static_cast<uint32_t>(schema.size() + 1), 0);
      const RowOutcome outcome = scan.Decide(row);
      if (outcome == RowOutcome::kTrue || outcome == RowOutcome::kNotYetDecidable) ++expected;
    }
  }
  return expected;
}

void CheckObjects(FuzzInput& input, Catalogue& catalogue, SessionInfo& session) {
  FuzzScan scan;
  scan.form = static_cast<Form>(input.Byte() % 3);
  scan.first = kNames[input.Byte() % kNameCount];
  scan.second = kNames[input.Byte() % kNameCount];
  scan.salt = input.Byte();
  std::vector<ValueCell> cells(15, ValueCell{});
  SystemViewRow row{15, cells.data()};
  SystemViewContext context{&session, nullptr, nullptr, nullptr, false};
  context.dictionary = &catalogue.dictionary;
  const int32_t code = FillObjectView(context, row, scan);
  if (scan.form != Form::kEquality && session.database.load() == nullptr && scan.form == Form::kNone) {
    FUZZ_CHECK(code == kNoDatabaseSelected);
    return;
  }
  FUZZ_CHECK(code == kOk, std::fprintf(stderr, "code %d\n", code));
  FUZZ_CHECK(scan.kept.size() == ExpectedObjects(catalogue, scan, session), {
    std::fprintf(stderr, "kept %zu, expected %zu\n", scan.kept.size(), ExpectedObjects(catalogue, scan, session));
    for (const auto& kept : scan.kept) std::fprintf(stderr, "  %s %s in %s\n", kept[1].c_str(), kept[2].c_str(), kept[13].c_str());
  });
  for (const auto& kept : scan.kept) {
    if (scan.form == Form::kEquality) FUZZ_CHECK(kept[kSchemaCell] == scan.first);
  }
}

void CheckSchemata(FuzzInput& input, Catalogue& catalogue, SessionInfo& session) {
  FuzzScan scan;
  scan.schema_cell = 1;
  scan.form = Form::kNone;
  scan.salt = input.Byte();
  std::vector<ValueCell> cells(6, ValueCell{});
  SystemViewRow row{6, cells.data()};
  SystemViewContext context{&session, nullptr, nullptr, nullptr, false};
  context.dictionary = &catalogue.dictionary;
  FUZZ_CHECK(FillSchemataView(context, row, scan) == kOk);
  size_t expected = 0;
  for (const DatabaseNameNode* node = catalogue.dictionary.FirstDatabaseName(); node != nullptr;
       node = node->m_pNext.load()) {
    const std::string name = node->m_pDatabase->m_nDatabaseNo == 0
                                 ? std::string(ReadTextField(node->m_sName, kDatabaseNameSize))
                                 : DatabaseName(*node->m_pDatabase);
    const RowOutcome outcome = [&] {
      row.cells[1].SetStringRef(name.c_str(), static_cast<uint32_t>(name.size() + 1), 0);
      return scan.Decide(row);
    }();
    if (outcome == RowOutcome::kTrue || outcome == RowOutcome::kNotYetDecidable) ++expected;
    FUZZ_CHECK(!name.empty());
  }
  FUZZ_CHECK(scan.kept.size() == expected);
}

}  // namespace
}  // namespace trelun

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trelun;
  fuzz::FuzzInput input(data, size);
  Catalogue catalogue;
  Build(input, catalogue);
  SessionInfo session;
  session.kind = kSessionSystem;
  if (input.Flag()) {
    const uint8_t slot = input.Byte() % kMaxDatabases;
    DatabaseInfo* current = catalogue.dictionary.GetDatabase(static_cast<uint8_t>(slot == 0 ? 0 : 5 + slot));
    session.database.store(current);
    if (current != nullptr) std::strcpy(session.database_name, "current");
  }
  CheckObjects(input, catalogue, session);
  CheckSchemata(input, catalogue, session);
  return 0;
}
