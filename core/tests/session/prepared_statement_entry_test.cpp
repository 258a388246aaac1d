/*
 * Checks that a prepared statement is one block holding its name and then its text, and that the
 * map keeps one entry per exact name, with a later store replacing the earlier one.
 */
#include "core/session/prepared_statement_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "core/maps/trelun_map_cache.h"

namespace trelun {
namespace {

TEST(PreparedStatementEntry, LayoutNameThenText) {
  PreparedStatementEntry* entry = MakePreparedStatementEntry("stmt", "SELECT ?");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->text_offset, 4 + 9);
  EXPECT_EQ(entry->text_length, 8);
  EXPECT_STREQ(entry->Name(), "stmt");
  EXPECT_EQ(entry->Text(), "SELECT ?");
  EXPECT_EQ(reinterpret_cast<const char*>(entry)[entry->text_offset + 8], '\0');
  // The entry comes from the malloc family and belongs to the caller.
  std::free(entry);
  EXPECT_EQ(MakePreparedStatementEntry("", "x"), nullptr);
  // The explicit length keeps the inner null, which would cut the name short when read as a C
  // string.
  EXPECT_EQ(MakePreparedStatementEntry(std::string_view("a\0b", 3), "x"), nullptr);
}

TEST(PreparedStatementEntry, MapReplacesAndFindsByExactName) {
  CTrelunMapCache map;
  ASSERT_EQ(StorePreparedStatement(map, "s", "SELECT 1"), kOk);
  ASSERT_EQ(StorePreparedStatement(map, "S", "SELECT 2"), kOk);
  ASSERT_EQ(StorePreparedStatement(map, "s", "SELECT 3"), kOk);
  // Names differ by case: "s" was replaced, "S" stands beside it.
  EXPECT_EQ(map.Count(), 2);
  ASSERT_NE(FindPreparedStatement(map, "s"), nullptr);
  EXPECT_EQ(FindPreparedStatement(map, "s")->Text(), "SELECT 3");
  EXPECT_EQ(FindPreparedStatement(map, "S")->Text(), "SELECT 2");
  EXPECT_EQ(FindPreparedStatement(map, "x"), nullptr);
  EXPECT_EQ(StorePreparedStatement(map, "", "SELECT 4"), kBadArgument);
  EXPECT_TRUE(map.CheckInvariants());
}

}  // namespace
}  // namespace trelun
