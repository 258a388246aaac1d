#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

#include "core/catalog_base/column_types.h"
#include "core/sync/epoch_reclaimer.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"

namespace trelun {
namespace {

// Every code not listed gives 0; BIT and the blob codes by length and flag;
// YEAR (13) keeps its values as a SMALLINT.
TEST(ConvertMySQLType, EveryCode) {
  const std::map<int, uint8_t> listed = {
      {0, 240}, {1, 80},  {2, 81},  {3, 1},    {4, 3},    {5, 3},    {7, 4},    {8, 2},   {9, 1},   {10, 12},
      {11, 11}, {12, 4},  {13, 81}, {14, 4},  {17, 4},   {18, 4},   {19, 11},  {245, 30}, {246, 240}, {247, 247},
      {248, 248}, {249, 7}, {250, 7}, {251, 7}, {252, 7}, {253, 6}, {254, 5}};
  for (int code = 0; code < 256; ++code) {
    if (code == 16) continue;
    auto it = listed.find(code);
    const uint8_t expected = it == listed.end() ? 0 : it->second;
    EXPECT_EQ(ConvertMySQLType(static_cast<uint8_t>(code), 0, 7), expected) << code;
    const uint8_t with_flag = code >= 249 && code <= 252 ? 8 : expected;
    EXPECT_EQ(ConvertMySQLType(static_cast<uint8_t>(code), 1, 7), with_flag) << code;
  }
  const std::pair<uint32_t, uint8_t> bits[] = {{0, 80}, {7, 80}, {8, 81}, {15, 81}, {16, 1},
                                               {31, 1}, {32, 2}, {64, 2}, {0xFFFFFFFF, 2}};
  for (auto [length, type] : bits) EXPECT_EQ(ConvertMySQLType(16, 0, length), type) << length;
}

TEST(GetValueTypeClass, EveryCode) {
  const std::map<int, uint8_t> classes = {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {11, 1}, {12, 1},
                                          {240, 1}, {6, 2}, {8, 2}, {10, 5}};
  for (int type = 0; type < 256; ++type) {
    auto it = classes.find(type);
    EXPECT_EQ(GetValueTypeClass(static_cast<uint8_t>(type)), it == classes.end() ? 0 : it->second) << type;
  }
}

TableFieldInfo Definition(const char* name, uint8_t mysql_type, uint32_t length, uint8_t value_type) {
  TableFieldInfo d;
  InitFieldDefinition(&d);
  std::strcpy(d.m_sFieldName, name);
  d.m_nMySQLType = mysql_type;
  d.m_nLength = length;
  d.m_nValueType = value_type;
  d.m_nFieldNo = 3;
  d.m_nPosition = 1;
  d.m_nScale = 2;
  d.m_bPrimaryKey = 1;
  return d;
}

TEST(MakeFieldInfo, CopiesTheDefinition) {
  struct Case {
    uint8_t mysql_type;
    uint32_t length;
    uint8_t given_type;
    uint8_t length_kept;
    uint8_t value_type;
  } cases[] = {
      {253, 255, 0, 255, 6},  // VARCHAR(255) keeps its length
      {253, 256, 0, 0, 6},    // longer lengths are not kept
      {3, 11, 2, 11, 2},      // a given value type wins over the MySQL code
      {16, 12, 0, 12, 81},    // BIT by its length
  };
  for (const Case& c : cases) {
    TableFieldInfo d = Definition("amount", c.mysql_type, c.length, c.given_type);
    FieldInfo f;
    std::memset(&f, 0xAB, sizeof f);
    MakeFieldInfo(d, &f);
    EXPECT_EQ(f.m_nLength, c.length_kept) << c.length;
    EXPECT_EQ(f.m_nValueType, c.value_type) << int{c.mysql_type};
    EXPECT_EQ(f.m_nFieldNo, 3);
    EXPECT_EQ(f.m_nPosition, 1);
    EXPECT_EQ(f.m_bNullable, 1);
    EXPECT_EQ(f.m_bPrimaryKey, 1);
    EXPECT_EQ(f.m_nScale, 2);
    EXPECT_EQ(f.m_nFlag6, 0);
    EXPECT_STREQ(f.m_sFieldName, "amount");
    EXPECT_EQ(f.m_sFieldName[63], 0);
  }
}

TEST(FieldDefinition, ReleasedBuffersWaitForReaders) {
  TableFieldInfo d;
  InitFieldDefinition(&d);
  d.m_pDefaultText = strdup("0");
  d.m_pOnUpdateText = strdup("now()");
  d.m_nEnumCount = 3;
  d.m_pEnumNames = static_cast<char**>(calloc(3, sizeof(char*)));
  d.m_pEnumNames[0] = strdup("");
  d.m_pEnumNames[1] = strdup("a");
  d.m_pEnumNames[2] = strdup("b");
  d.m_pGenerated = static_cast<GeneratedColumnExpr*>(calloc(1, sizeof(GeneratedColumnExpr)));
  d.m_pGenerated->m_pText = strdup("a + 1");
  const char* held = d.m_pEnumNames[1];
  {
    EpochGuard reader;  // a reader that loaded a member before the release
    std::thread([&] { ReleaseFieldAuxData(&d); }).join();
    EXPECT_EQ(d.m_pEnumNames, nullptr);
    EXPECT_EQ(d.m_nEnumCount, 0);
    EXPECT_EQ(d.m_pGenerated, nullptr);
    EXPECT_STREQ(held, "a");  // still readable (ASan)
  }
  DrainRetired();
  // Destroying an emptied definition frees nothing twice.
  DestroyFieldDefinition(&d);
}

TEST(ObjectInfo, ColumnNameMapRefusesADuplicateColumn) {
  ObjectInfo* object = NewObjectInfo();
  object->m_nFieldNum = 3;
  object->m_nFieldArraySize = 4;
  object->m_pFieldInfo = static_cast<FieldInfo*>(calloc(4, sizeof(FieldInfo)));
  const char* names[] = {"id", "Name", "name"};
  for (int i = 0; i < 3; ++i) {
    object->m_pFieldInfo[i].m_nFieldNo = static_cast<uint8_t>(i + 1);
    std::strcpy(object->m_pFieldInfo[i].m_sFieldName, names[i]);
  }
  EXPECT_EQ(InitObjectFieldNameMap(object), 25);
  object->m_pFieldInfo[2].m_nFieldNo = 0;  // an empty entry is skipped
  ASSERT_EQ(InitObjectFieldNameMap(object), 0);
  EXPECT_EQ(object->m_mapFieldName.Find("NAME"), 2);
  EXPECT_EQ(object->m_mapFieldName.BucketCount(), 8);
  EXPECT_EQ(ObjectField(*object, 2)->m_nFieldNo, 2);
  EXPECT_EQ(ObjectField(*object, 4), nullptr);

  // Column 2 generated: VIRTUAL only when every mark agrees.
  EXPECT_FALSE(IsExpressionField(*object, 2));  // no schema
  object->m_pTableSchema = static_cast<TableSchema*>(calloc(1, sizeof(TableSchema)));
  object->m_pTableSchema->m_pTableFieldInfo = static_cast<TableFieldInfo*>(calloc(4, sizeof(TableFieldInfo)));
  TableFieldInfo& definition = object->m_pTableSchema->m_pTableFieldInfo[1];
  object->m_pFieldInfo[1].m_bExpression = 1;
  definition.m_bExpression = 1;
  EXPECT_FALSE(IsExpressionField(*object, 2));  // no stored expression
  definition.m_pGenerated = static_cast<GeneratedColumnExpr*>(calloc(1, sizeof(GeneratedColumnExpr)));
  EXPECT_TRUE(IsExpressionField(*object, 2));
  definition.m_pGenerated->m_nStorage = 1;  // STORED
  EXPECT_FALSE(IsExpressionField(*object, 2));
  for (uint32_t c : {0u, 1u, 3u, 4u}) EXPECT_FALSE(IsExpressionField(*object, c)) << c;
  FreeObjectInfo(object);
}

TEST(ObjectKindName, PrintsUnknownOutsideTheNamedKinds) {
  EXPECT_STREQ(ObjectKindName(7), "Table2");
  EXPECT_STREQ(ObjectKindName(6), "Unknown");
  EXPECT_STREQ(ObjectKindName(8), "Unknown");
}

}  // namespace
}  // namespace trelun
