#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/common/result_codes.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/tests/support/dictionary_stand.h"
#include "server/catalog/views/builtin_objects.h"
#include "server/catalog/views/system_view_frame.h"

namespace trelun {
namespace {

using testing::MakeDatabaseRecord;

class LoadedDictionary {
 public:
  LoadedDictionary() { Load(); }
  ~LoadedDictionary() {
    dictionary.ClearDictionary();
    DrainRetired();
  }
  void Load() {
    ASSERT_EQ(dictionary.InitIdMaps(256, 8, 8, 8, 8), kOk);
    for (auto [name, number] : {std::pair{"Trelun", 0}, {"information_schema", 1}, {"perf", 2}, {"Sys", 5}}) {
      ASSERT_EQ(dictionary.AddDatabase(MakeDatabaseRecord(name, static_cast<uint8_t>(number)), 0), kOk);
    }
    ASSERT_EQ(CreateSystemObjects(dictionary), kOk);
  }
  void Reload() {
    dictionary.ClearDictionary();
    DrainRetired();
    Load();
  }
  CDictionaryManage dictionary;
};

const char* TypeName(uint8_t type) {
  switch (static_cast<ValueType>(type)) {
    case ValueType::Int: return "INT";
    case ValueType::Bigint: return "BIGINT";
    case ValueType::Double: return "DOUBLE";
    case ValueType::DateTime: return "DATETIME";
    case ValueType::Char: return "CHAR";
    case ValueType::Varchar: return "VARCHAR";
    default: return "?";
  }
}

// The objects as the dictionary holds them, in the order of construction.
std::string Listing(const CDictionaryManage& d) {
  std::ostringstream out;
  for (const BuiltinObjectDefinition& definition : BuiltinObjectDefinitions()) {
    const ObjectInfo* o = d.FindObjectByID(definition.id);
    if (o == nullptr) {
      out << "missing " << definition.id << "\n";
      continue;
    }
    out << std::string(ReadTextField(o->m_sObjectName, kObjectNameSize)) << " id=" << o->m_nObjectID
        << " db=" << int{o->m_nDatabaseNo} << " kind=" << int{o->m_nObjectType}
        << " class=" << int{o->m_nImplementClass} << " columns=" << int{o->m_nFieldNum} << "\n";
    for (uint32_t k = 0; k < o->m_nFieldArraySize; ++k) {
      const FieldInfo& f = o->m_pFieldInfo[k];
      out << "  " << int{f.m_nFieldNo} << " " << std::string(ReadTextField(f.m_sFieldName, kFieldNameSize)) << " "
          << TypeName(f.m_nValueType) << "\n";
    }
  }
  return out.str();
}

TEST(CreateSystemObjects, ColumnsMatchTheGoldenListing) {
  LoadedDictionary loaded;
  std::ifstream file(TRELUN_TEST_DATA_DIR "/builtin_columns.txt");
  ASSERT_TRUE(file.good());
  std::stringstream golden;
  golden << file.rdbuf();
  EXPECT_EQ(Listing(loaded.dictionary), golden.str());
}

TEST(CreateSystemObjects, EightyObjectsWithTheirFixedIds) {
  LoadedDictionary loaded;
  std::set<int32_t> expected = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 14, -9, -10, -11, -81, -180};
  for (int32_t id = -13; id >= -29; --id) expected.insert(id);
  for (int32_t id = -31; id >= -55; --id) expected.insert(id);
  for (int32_t id = -57; id >= -65; --id) expected.insert(id);
  for (int32_t id = -68; id >= -79; --id) expected.insert(id);
  std::set<int32_t> ids;
  for (const BuiltinObjectDefinition& definition : BuiltinObjectDefinitions()) {
    const ObjectInfo* o = loaded.dictionary.FindObjectByID(definition.id);
    ASSERT_NE(o, nullptr) << definition.name;
    ids.insert(o->m_nObjectID);
    // Found by its name in any case, in database 5.
    std::string lower(definition.name);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(loaded.dictionary.FindObject(lower.c_str(), kSystemDatabase), o) << definition.name;
    EXPECT_EQ(o->m_nDatabaseNo, kSystemDatabase);
    EXPECT_EQ(o->m_nFieldArraySize, o->m_nFieldNum) << definition.name;
    EXPECT_EQ(o->m_nFileNo, 0);
    EXPECT_EQ(o->m_nDataID, 0u);
    EXPECT_EQ(o->m_pView, nullptr);
    EXPECT_EQ(o->m_pTableSchema, nullptr);
    for (uint32_t k = 0; k < o->m_nFieldNum; ++k) EXPECT_EQ(o->m_pFieldInfo[k].m_bNullable, 1) << definition.name;
  }
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(BuiltinObjectDefinitions().back().id, -180);  // SYS_CONFIG comes last
}

// mysql.general_log and mysql.slow_log: in database 0 under their names in
// any case, with ids no built-in view has, and without rows of their own.
TEST(CreateSystemObjects, CompatibilityTablesStandInTheMySqlDatabase) {
  LoadedDictionary loaded;
  std::set<int32_t> view_ids;
  for (const BuiltinObjectDefinition& d : BuiltinObjectDefinitions()) view_ids.insert(d.id);
  struct Case {
    const char* name;
    int32_t id;
    uint32_t columns;
  } cases[] = {{"general_log", -102, 6}, {"SLOW_LOG", -118, 12}};
  ASSERT_EQ(CompatibilityTableDefinitions().size(), std::size(cases));
  for (const Case& c : cases) {
    const ObjectInfo* o = loaded.dictionary.FindObject(c.name, 0);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_EQ(o->m_nObjectID, c.id);
    EXPECT_EQ(o->m_nDatabaseNo, 0);
    EXPECT_EQ(o->m_nFieldNum, c.columns);
    EXPECT_EQ(view_ids.count(c.id), 0u) << c.name;
    SystemViewProducer producer = nullptr;
    EXPECT_EQ(FindSystemViewProducer(c.id, producer), kOk) << c.name;
    EXPECT_EQ(producer, nullptr) << c.name;
  }
}

TEST(CreateSystemObjects, ColumnLookupIgnoresCase) {
  LoadedDictionary loaded;
  const ObjectInfo* session = loaded.dictionary.FindObject("V$SESSION", kSystemDatabase);
  const ObjectInfo* instance = loaded.dictionary.FindObject("v$instance", kSystemDatabase);
  ASSERT_NE(session, nullptr);
  ASSERT_NE(instance, nullptr);
  struct Case {
    const ObjectInfo* object;
    const char* name;
    uint8_t column;
  } cases[] = {
      {session, "DB", 33}, {session, "db", 33}, {session, "sessionid", 1}, {session, "nothing", 0},
      {instance, "cache lru", 17}, {instance, "CACHE QUENE", 18}, {instance, "CACHELRU", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.object->m_mapFieldName.Find(c.name), c.column) << c.name;
}

TEST(CreateSystemObjects, TempViewAndDual) {
  LoadedDictionary loaded;
  struct Case {
    int32_t id;
    const char* name;
    ObjectKind kind;
    uint8_t implement_class;
  } cases[] = {{kTempViewId, "V$TEMPVIEW", ObjectKind::View, kCommonTableClass},
               {0, "DUAL", ObjectKind::SystemView, kSystemTableClass}};
  for (const Case& c : cases) {
    const ObjectInfo* o = loaded.dictionary.FindObjectByID(c.id);
    ASSERT_NE(o, nullptr) << c.name;
    EXPECT_STREQ(o->m_sObjectName, c.name);
    EXPECT_EQ(o->m_nObjectType, static_cast<uint8_t>(c.kind));
    EXPECT_EQ(o->m_nImplementClass, c.implement_class);
    ASSERT_EQ(o->m_nFieldNum, 1);
    EXPECT_STREQ(o->m_pFieldInfo[0].m_sFieldName, "X");
    EXPECT_EQ(o->m_pFieldInfo[0].m_nValueType, static_cast<uint8_t>(ValueType::Varchar));
  }
}

TEST(CreateSystemObjects, ASecondLoadBuildsEqualObjects) {
  LoadedDictionary loaded;
  const std::string first = Listing(loaded.dictionary);
  loaded.Reload();
  EXPECT_EQ(Listing(loaded.dictionary), first);
}

TEST(CreateSystemObjects, AMissingDatabaseIsSkipped) {
  CDictionaryManage d;
  ASSERT_EQ(d.InitIdMaps(8, 8, 8, 8, 8), kOk);
  EXPECT_EQ(CreateSystemObjects(d), kOk);
  EXPECT_EQ(d.FindObjectByID(0), nullptr);
  d.ClearDictionary();
  DrainRetired();
}

// The view a database's object map gives for a name, as a lookup of
// database.name finds it; null when it names nothing.
const ObjectInfo* Named(const CDictionaryManage& d, const char* database, const char* name) {
  const DatabaseInfo* found = d.FindDatabase(database);
  return found == nullptr ? nullptr : d.FindObject(name, found->m_nDatabaseNo);
}

TEST(RegisterViewAliases, MySqlNamesGiveTheViewsThemselves) {
  LoadedDictionary loaded;
  RegisterViewAliases(loaded.dictionary);
  struct Case {
    const char* database;
    const char* name;
    int32_t view;  // 1: not found
  } cases[] = {
      {"information_schema", "tables", -41},
      {"INFORMATION_SCHEMA", "TABLES", -41},
      {"Information_Schema", "Tables", -41},
      {"information_schema", "CHARACTER_SETS", -49},
      {"information_schema", "STATISTICS", -79},
      {"information_schema", "TABLE_CONSTRAINTS", -64},
      {"Trelun", "user", 8},
      {"trelun", "USER", 8},
      {"Trelun", "columns_priv", -62},
      {"perf", "USER_VARIABLES_BY_THREAD", -77},
      {"perf", "EVENTS_STAGES_HISTORY_LONG", -74},
      {"Sys", "SESSION", -76},
      // A second name belongs to its own database only.
      {"Trelun", "SESSION", 1},
      {"information_schema", "user", 1},
      {"perf", "TABLES", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + "." + c.name);
    const ObjectInfo* found = Named(loaded.dictionary, c.database, c.name);
    if (c.view == 1) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    // No copy: the view keeps its id, name and database.
    EXPECT_EQ(found, loaded.dictionary.FindObjectByID(c.view));
    EXPECT_EQ(found->m_nDatabaseNo, kSystemDatabase);
  }
  // A reload enters them again; the clearing frees each view once.
  loaded.Reload();
  RegisterViewAliases(loaded.dictionary);
  EXPECT_EQ(Named(loaded.dictionary, "Trelun", "db"), loaded.dictionary.FindObjectByID(-59));
}

TEST(RegisterViewAliases, AMissingDatabaseSkipsOnlyItsOwnNames) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, uint8_t>> databases;
    const char* database;
    const char* name;
    bool found;
  } cases[] = {
      {"without information_schema", {{"Trelun", 0}, {"perf", 2}, {"Sys", 5}}, "Trelun", "proc", true},
      {"without information_schema", {{"Trelun", 0}, {"perf", 2}, {"Sys", 5}}, "perf", "VARIABLES_BY_THREAD", true},
      {"without information_schema", {{"Trelun", 0}, {"perf", 2}, {"Sys", 5}}, "Sys", "SESSION", true},
      {"without the system database", {{"Trelun", 0}, {"information_schema", 1}}, "Trelun", "user", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.database + "." + c.name);
    CDictionaryManage d;
    ASSERT_EQ(d.InitIdMaps(256, 8, 8, 8, 8), kOk);
    for (auto [name, number] : c.databases) ASSERT_EQ(d.AddDatabase(MakeDatabaseRecord(name, number), 0), kOk);
    ASSERT_EQ(CreateSystemObjects(d), kOk);
    RegisterViewAliases(d);
    EXPECT_EQ(Named(d, c.database, c.name) != nullptr, c.found);
    d.ClearDictionary();
    DrainRetired();
  }
}

}  // namespace
}  // namespace trelun
