// CREATE TABLE texts through the real parser and both phases of CREATE
// TABLE into an in-memory system file: what the start-up load then makes
// of the records equals what AddTable registered. (The parser does not
// take CHECK clauses yet; their records are shown with built definitions.)
#include <gtest/gtest.h>

#include <string>

#include "core/common/result_codes.h"
#include "server/catalog/schema/table_definition.h"
#include "server/catalog/tests/support/schema_scratch.h"
#include "server/catalog/tests/support/table_description.h"
#include "server/sql/tests/support/parsed_create_table.h"

namespace trelun::testing {
namespace {

TEST(CreateTableFromText, WhatLoadsEqualsWhatWasRegistered) {
  const char* texts[] = {
      "CREATE TABLE t (a INT)",
      "CREATE TABLE orders (id INT UNSIGNED NOT NULL AUTO_INCREMENT, customer BIGINT, price DECIMAL(10,2), "
      "note VARCHAR(40) DEFAULT 'none', code CHAR(4), day DATE, "
      "placed DATETIME DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP, body TEXT, "
      "state ENUM('a','','bc') COMMENT 'ab', PRIMARY KEY (id), UNIQUE KEY (customer), KEY (note(10)), "
      "KEY k123456789012345678901234567890123456789 (customer, day))",
      "CREATE TABLE k (a INT, b VARCHAR(40000), KEY (a), KEY (a), KEY a_2 (b(10)))",
      "CREATE TABLE f (a INT) TABLEFILE 'f3' INDEXFILE 'f5'",
      "CREATE TABLE s (a INT, b INT) INITRANS 200",
  };
  SchemaScratch scratch;
  ASSERT_EQ(scratch.setup_result, kOk);
  ParsedCreateTable parsed(0);
  int64_t stamp = 0x2000;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(parsed.Parse(text), kOk);
    const AddTableCall call = parsed.call(++stamp);
    ASSERT_EQ(scratch.Create(call), kOk);
    const int32_t id = DefinedId(LoadRecord<CreateTableRecord>(parsed.arena().ConvertOffset2Addr(call.table)).reserved0);
    const ObjectInfo* made = scratch.dictionary.FindObjectByID(id);
    ASSERT_NE(made, nullptr);
    const std::string registered = DescribeTable(*made);
    ASSERT_EQ(scratch.Load(), kOk);
    const ObjectInfo* loaded = scratch.dictionary.FindObjectByID(id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(DescribeTable(*loaded), registered);
  }
}

}  // namespace
}  // namespace trelun::testing
