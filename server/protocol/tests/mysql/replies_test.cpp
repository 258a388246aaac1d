// What the replies carry: the MySQL number and SQLSTATE of a result code,
// the ERR text, and the OK and EOF bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "server/protocol/mysql/error_numbers.h"
#include "server/protocol/mysql/protocol_constants.h"
#include "server/protocol/mysql/response_packets.h"

namespace trelun::mysql {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ErrorNumbers, CodesReachClientsAsMySqlsErrorsWithTheirStates) {
  struct Case {
    int32_t code;
    uint16_t number;
    const char* sqlstate;
  };
  const Case cases[] = {
      {kDeadlock, 1213, "40001"},                   // clients retry on it
      {kCreateDuplicateColumnName, 1060, "42S21"},  // a single code inside the 701-836 range
      {kUnknownCommand, 1047, "08S01"},
      {kUnderDevelopment, 1235, "42000"},
      {kNoDatabaseSelected, 1046, "3D000"},
      {kUnknownDatabase, 1049, "42000"},
      {kUnknownDatabaseOnShow, 1049, "42000"},
      {kTableNotFound, 1146, "42S02"},
      {kAccessDenied, 1227, "42000"},
      {kTableAccessDenied, 1142, "42000"},
      {kColumnAccessDenied, 1143, "42000"},
      {kDatabaseAccessDenied, 1044, "42000"},
      {kAccessDeniedForUser, 1045, "28000"},
      {kOutOfMemory, 1037, "HY001"},
      {kStatementMemoryLimit, 1038, "HY001"},
      {kException, 1105, "HY000"},
      {kUserPasswordExpired, 1862, "HY000"},  // the login's own choice over the range table
      {kDataTooLongForColumn, 1406, "22001"},
      {kUnknownCharacterSet, 1115, "42000"},
      {kUnknownCollation, 1273, "HY000"},
      {kUnknownSystemVariable, 1193, "HY000"},  // a single code beside the 701-836 and 839-900 ranges
      {kTooBigPrecision, 1426, "42000"},
      {kColumnSpecifiedTwice, 1110, "42000"},
      {500, 1149, "42000"},
      // The binder's refusals of names, positions and set operations.
      {kInvalidQueryField, 1055, "42000"},
      {kOrderByInvalid, 1054, "42S22"},
      {kGroupByInvalid, 1054, "42S22"},
      {kUnionFieldCountMismatch, 1222, "21000"},
      {kFieldTableNotSpecified, 1052, "23000"},
      {520 + 4, 1170, "42000"},
      {999, 1149, "42000"},
      // What the parser reads and refuses, as MySQL numbers it.
      {kSqlSyntaxError, 1064, "42000"},
      {kDuplicateTableAlias, 1066, "42000"},
      {kMultiplePrimaryKeyDefinitions, 1068, "42000"},
      {kCreateDuplicateIndexName, 1061, "42000"},
      {kFieldNameTooLong, 1059, "42000"},
      {kPlanTooManyTables, 1116, "HY000"},
      {1064, 1062, "23000"},
      {8605, 1324, "42000"},
      {kInsertNotNullFieldIsNull, 1048, "23000"},
      {kFieldHasNoDefault, 1364, "HY000"},
      {kCheckConstraintViolated, 3819, "HY000"},
      // No MySQL counterpart: the generic error, never a number of another
      // meaning or a client-side one.
      {kFailed, 1105, "HY000"},
      {1050, 1105, "HY000"},
      {1062, 1105, "HY000"},
      {1047 + 1, 1105, "HY000"},
      {19, 1105, "HY000"},
      // NOWAIT finding the row held: MySQL's 3572.
      {kNowaitLockUnavailable, 3572, "HY000"},
      // No room for a row in its file: MySQL's "The table is full".
      {kDataFileNoEmptyBlocks, 1114, "HY000"},
      {kBtreeFileFull, 1114, "HY000"},
      {kHashFileFull, 1114, "HY000"},
      {-4, 1105, "HY000"},
      {2'000'000'100, 1105, "HY000"},
  };
  for (const Case& c : cases) {
    const MySqlError error = MySqlErrorOf(c.code);
    EXPECT_EQ(error.number, c.number) << c.code;
    EXPECT_STREQ(error.sqlstate, c.sqlstate) << c.code;
  }
}

TEST(ErrorNumbers, ANumberTheStateTableLacksIsHY000) {
  // Below, between and above the rows, and at both ends of the table.
  for (uint16_t number : {0, 1005, 1011, 1106, 3159, 65535}) EXPECT_STREQ(SqlStateOf(number), "HY000") << number;
  EXPECT_STREQ(SqlStateOf(1006), "HY000");
  EXPECT_STREQ(SqlStateOf(3158), "22032");
}

TEST(ErrorText, NamesTheCodeTakesTheArgumentAndIsCutWholeCharacters) {
  char buffer[kErrMessageLimit + 1];
  EXPECT_EQ(FormatErrorMessage(kTableNotFound, "T1", buffer, ",Schema: (6)Trelun"),
            "Trelun error:302, description:Table 'T1' doesn't exist,Schema: (6)Trelun");
  EXPECT_EQ(FormatErrorMessage(1, "ignored", buffer), "Trelun error:1, description:Failed");
  // A NOT NULL refusal names its column as MySQL's 1048 does.
  EXPECT_EQ(FormatErrorMessage(kInsertNotNullFieldIsNull, "v", buffer),
            "Trelun error:700, description:Column 'v' cannot be null");
  EXPECT_EQ(FormatErrorMessage(987654, {}, buffer), "Trelun error:987654, description:Unknown error!");
  // A directive in the argument is text.
  EXPECT_EQ(FormatErrorMessage(kTableNotFound, "%s%n", buffer), "Trelun error:302, description:Table '%s%n' doesn't exist");
  // A syntax error reads as MySQL writes it: the quoted text, the line.
  EXPECT_EQ(FormatErrorMessage(kSqlSyntaxError, "= 1", buffer, " at line 3"),
            "You have an error in your SQL syntax; check the manual that corresponds to your MySQL server version for "
            "the right syntax to use near '= 1' at line 3");

  // Three-byte characters across the limit: the cut never splits one.
  std::string wide;
  for (int i = 0; i < 200; ++i) wide += "\xE4\xB8\xAD";
  for (size_t shift = 0; shift < 3; ++shift) {
    const std::string argument = std::string(shift, 'x') + wide;
    const std::string_view text = FormatErrorMessage(kTableNotFound, argument, buffer, ",Schema: (6)Trelun");
    EXPECT_LE(text.size(), kErrMessageLimit);
    EXPECT_GT(text.size(), kErrMessageLimit - 3);
    EXPECT_EQ(buffer[text.size()], '\0');
    const std::string prefix = "Trelun error:302, description:Table '" + argument;
    EXPECT_EQ(prefix.compare(0, text.size(), text), 0) << "the text is a prefix of the whole";
    EXPECT_NE(static_cast<uint8_t>(prefix[text.size()]) & 0xC0, 0x80) << "cut before a continuation byte";
  }
}

TEST(ErrPayload, CarriesNumberStateAndText) {
  Bytes out;
  BuildErrPayload(kUnknownDatabaseOnUse, "nosuch", &out);
  const std::string text = "Trelun error:154, description:Unknown database 'nosuch'";
  Bytes expected = {kErrHead, 0x19, 0x04, '#', '4', '2', '0', '0', '0'};
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(out, expected);
}

TEST(OkPayload, IsByteExactWithAndWithoutSessionTracking) {
  struct Case {
    const char* name;
    OkFields fields;
    uint32_t capabilities;
    Bytes expected;
  };
  OkFields plain;
  plain.status = kStatusAutocommit;
  OkFields counted = plain;
  counted.affected_rows = 251;  // the first that needs the 0xFC form
  counted.last_insert_id = 7;
  counted.warnings = 1;
  OkFields schema = plain;
  schema.schema_changed = true;
  schema.schema = "testdb";
  OkFields more = plain;
  more.more_results = true;
  OkFields info = plain;
  info.info = "hi";
  const Case cases[] = {
      {"plain", plain, kClientProtocol41, {0, 0, 0, 2, 0, 0, 0}},
      {"plain, tracking", plain, kClientSessionTrack, {0, 0, 0, 2, 0, 0, 0}},
      {"counts", counted, kClientProtocol41, {0, 0xFC, 251, 0, 7, 2, 0, 1, 0}},
      {"schema, no tracking", schema, kClientProtocol41, {0, 0, 0, 2, 0, 0, 0}},
      {"schema, tracking",
       schema,
       kClientSessionTrack,
       {0, 0, 0, 0x02, 0x40, 0, 0, 0, 9, 1, 7, 6, 't', 'e', 's', 't', 'd', 'b'}},
      {"more results", more, kClientProtocol41, {0, 0, 0, 0x0A, 0, 0, 0}},
      {"info", info, kClientProtocol41, {0, 0, 0, 2, 0, 0, 0, 2, 'h', 'i'}},
      {"info, tracking", info, kClientSessionTrack, {0, 0, 0, 2, 0, 0, 0, 2, 'h', 'i'}},
  };
  for (const Case& c : cases) {
    Bytes out;
    BuildOkPayload(c.fields, c.capabilities, &out);
    EXPECT_EQ(out, c.expected) << c.name;
  }
  Bytes eof;
  BuildEofPayload(3, kStatusAutocommit, &eof);
  EXPECT_EQ(eof, (Bytes{kEofHead, 3, 0, 2, 0}));
}

}  // namespace
}  // namespace trelun::mysql
