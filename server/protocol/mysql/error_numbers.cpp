#include "server/protocol/mysql/error_numbers.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "core/common/result_codes.h"

namespace trelun::mysql {
namespace {

// Result codes first..last that mean the error MySQL numbers `number`. The
// first matching row wins, so a single code listed before a range takes
// precedence over it.
struct CodeRange {
  int32_t first;
  int32_t last;
  uint16_t number;
};

constexpr CodeRange kCodeRanges[] = {
    // Choices of the login: MySQL's own numbers for an expired or disabled
    // account, and the handshake read failure as MySQL's "bad handshake".
    {kReadHandshakeFailed, kReadHandshakeFailed, 1043},
    {kUserDisabled, kUserDisabled, 3118},
    {kUserPasswordExpired, kUserPasswordExpired, 1862},
    {kDataTooLongForColumn, kDataTooLongForColumn, 1406},
    // What the parser read and refuses, as MySQL numbers it: a table
    // alias twice in one query block, two primary keys, a key name twice,
    // a column name past its bound, an identifier past 64 characters, more
    // tables than a join takes.
    {kDuplicateTableAlias, kDuplicateTableAlias, 1066},
    {kMultiplePrimaryKeyDefinitions, kMultiplePrimaryKeyDefinitions, 1068},
    {kCreateDuplicateIndexName, kCreateDuplicateIndexName, 1061},
    {kFieldNameTooLong, kFieldNameTooLong, 1059},
    {kIdentifierTooLong, kIdentifierTooLong, 1059},
    {kPlanTooManyTables, kPlanTooManyTables, 1116},
    {kTriggerNotFound, kTriggerNotFound, 1360},
    // A key longer than its bound, when declared or when a row's key would
    // pass what the index can store.
    {kKeySizeInvalid, kKeySizeInvalid, 1071},
    {kTableNotLocked, kTableNotLocked, 1100},
    {kReadOnlyTransaction, kReadOnlyTransaction, 1792},
    {kTableLockedForRead, kTableLockedForRead, 1099},
    // A text a numeric or date column cannot take: none of it a number,
    // a number followed by more, no date.
    {kIncorrectColumnValue, kIncorrectColumnValue, 1366},
    {kColumnDataTruncated, kColumnDataTruncated, 1265},
    {kIncorrectColumnDateValue, kIncorrectColumnDateValue, 1292},
    // A text cut where a changing statement in strict mode read a number.
    {kTruncatedIncorrectValue, kTruncatedIncorrectValue, 1292},
    // A division by zero where a changing statement in strict mode with
    // ERROR_FOR_DIVISION_BY_ZERO computed a value.
    {kDivisionByZero, kDivisionByZero, 1365},
    // A transaction whose redo would outgrow the log (rolled back), as a
    // transaction that outgrew its binary log cache.
    {kRedoTransactionTooLarge, kRedoTransactionTooLarge, 1197},
    // A row whose block the cache can never hold, as a row too large for
    // its table.
    {kRowLargerThanCache, kRowLargerThanCache, 1118},
    // A data, B-tree or hash file with no room left for a row or a key
    // (the disk full, or a memory file at its size): "The table is full".
    {kDataFileNoEmptyBlocks, kDataFileNoEmptyBlocks, 1114},
    {kBtreeFileFull, kBtreeFileFull, 1114},
    {kHashFileFull, kHashFileFull, 1114},
    // A transaction rolled back because it held the redo log while idle:
    // as a deadlock victim's, the client starts it again (1213 / 40001).
    {kRolledBackHoldingRedoWhileIdle, kRolledBackHoldingRedoWhileIdle, 1213},
    // A statement run again too often after its row waits let its stamp
    // go (none does: the last run keeps it): as a deadlock, run again.
    {kStatementStampPassed, kStatementStampPassed, 1213},
    // A deadlock victim: clients retry on 1213 / 40001.
    {kDeadlock, kDeadlock, 1213},
    // Rows that kept changing under a statement: as a deadlock, run again.
    {kRowsKeptChanging, kRowsKeptChanging, 1213},
    // KILL QUERY ended the statement; the connection stays.
    {kStatementInterrupted, kStatementInterrupted, 1317},
    // A named lock's name empty, NULL or past 64 characters.
    {kUserLockWrongName, kUserLockWrongName, 3057},
    {kUserLockOverlongName, kUserLockOverlongName, 3058},
    // The primary key keeps its name: RENAME INDEX from or to PRIMARY.
    {kWrongIndexName, kWrongIndexName, 1280},
    {kCreateDuplicateColumnName, kCreateDuplicateColumnName, 1060},
    // A command byte this server does not serve.
    {kUnknownCommand, kUnknownCommand, 1047},
    // Faults of the packet layer, and the commands' own refusals.
    {kPacketTooLarge, kPacketTooLarge, 1153},
    // LOAD DATA and INTO OUTFILE: files and their refusals.
    {kLoadFileNotFound, kLoadFileNotFound, 29},
    {kSecureFilePriv, kSecureFilePriv, 1290},
    {kLocalInfileRefused, kLocalInfileRefused, 1148},
    {kLocalFileTooLarge, kLocalFileTooLarge, 1153},
    {kLoadFormatNotSupported, kLoadFormatNotSupported, 1235},
    {kOutfileExists, kOutfileExists, 1086},
    {kOutfileWriteFailed, kOutfileWriteFailed, 3},
    {kLoadFileStatementSyntaxError, kLoadFileStatementSyntaxError, 1064},
    {kLoadRowMissingFields, kLoadRowMissingFields, 1261},
    {kLoadRowTruncated, kLoadRowTruncated, 1262},
    {kPacketsOutOfOrder, kPacketsOutOfOrder, 1156},
    {kUncompressFailed, kUncompressFailed, 1157},
    {kUnknownThreadId, kUnknownThreadId, 1094},
    {kNotThreadOwner, kNotThreadOwner, 1095},
    {kPrivilegeNeeded, kPrivilegeNeeded, 1227},
    {kGlobalPrivilegeOnDatabase, kGlobalPrivilegeOnDatabase, 1221},
    {kRollupWithOrderBy, kRollupWithOrderBy, 1221},
    {kIndexHintUseWithForce, kIndexHintUseWithForce, 1221},
    // ORDER BY or LIMIT on a block of a UNION that is not in parentheses.
    {kUnionWithOrderBy, kUnionWithLimit, 1221},
    {kDerivedTableWithoutAlias, kDerivedTableWithoutAlias, 1248},
    {kUnknownCollation, kUnknownCollation, 1273},
    {kCollationNotOfCharset, kCollationNotOfCharset, 1253},
    {kIllegalCollationMix, kIllegalCollationMix, 1267},
    // SET or @@ of a system variable the server does not have.
    {kUnknownSystemVariable, kUnknownSystemVariable, 1193},
    // SET of a system variable: a value or type it does not take, a scope
    // it does not have, a variable that only reads.
    {kVariableWrongValue, kVariableWrongValue, 1231},
    {kVariableWrongType, kVariableWrongType, 1232},
    {kVariableSessionOnly, kVariableSessionOnly, 1228},
    {kVariableGlobalOnly, kVariableGlobalOnly, 1229},
    {kVariableReadOnly, kVariableReadOnly, 1238},
    // A REGEXP pattern that does not compile.
    {kRegexpFailed, kRegexpFailed, 1139},
    {kSessionVariableReadOnly, kSessionVariableReadOnly, 1621},
    // DROP TABLE of names that are no table.
    {kUnknownTable, kUnknownTable, 1051},
    // A statement past its memory budget for sorting and grouping.
    {kStatementMemoryLimit, kStatementMemoryLimit, 1038},
    // A column named twice in an INSERT, and a row of the wrong width.
    {kColumnSpecifiedTwice, kColumnSpecifiedTwice, 1110},
    {kFieldNumberError, kFieldNumberError, 1136},
    {2, 2, 1105},
    {3, 3, 1037},
    {4, 4, 1032},
    {8, 8, 1012},
    {25, 25, 1210},
    {27, 27, 1205},
    // A locking read with NOWAIT on a row another transaction holds.
    {kNowaitLockUnavailable, kNowaitLockUnavailable, 3572},
    {63, 63, 1187},
    {64, 64, 1160},
    {65, 65, 1158},
    {66, 66, 1251},
    {77, 77, 1040},
    {84, 84, 1144},
    {85, 85, 1115},
    {86, 86, 1300},
    {98, 98, 1046},
    {99, 99, 1235},
    {150, 150, 1007},
    {151, 151, 1006},
    {152, 152, 1009},
    {153, 155, 1049},
    {156, 156, 1008},
    {302, 302, 1146},
    {305, 305, 1117},
    // A NULL where a primary key's column is.
    {kNullPrimaryKey, kNullPrimaryKey, 1138},
    {303, 303, 1050},
    {311, 311, 1060},
    {314, 314, 1091},
    {315, 315, 1061},
    {317, 317, 1072},
    {325, 325, 1068},
    {327, 327, 1050},
    {330, 330, 1396},
    // CREATE, RENAME and ALTER USER of an account that is there or is not,
    // SHOW CREATE USER of one that is not.
    {kCreateUserFailed, kAlterUserFailed, 1396},
    {kShowCreateUserFailed, kShowCreateUserFailed, 1396},
    // The account statements' syntax errors.
    {kPasswordFormatError, kPasswordFormatError, 1064},
    {kGrantStatementSyntaxError, kRevokeStatementSyntaxError, 1064},
    {337, 337, 1141},
    {kNoSuchTableGrant, kNoSuchTableGrant, 1147},
    {338, 338, 1133},
    {339, 339, 1146},
    {350, 350, 1146},
    {518, 518, 1045},
    {519, 519, 1141},
    {520, 520, 1227},
    {521, 521, 1070},
    {523, 523, 1064},
    {524, 524, 1170},
    // Table and column rights refused.
    {kTableAccessDenied, kTableAccessDenied, 1142},
    {kColumnAccessDenied, kColumnAccessDenied, 1143},
    {552, 552, 1052},
    {554, 554, 1054},
    {568, 568, 1055},
    {662, 662, 1048},
    {700, 700, 1048},
    {837, 837, 1327},
    {838, 838, 1193},
    {901, 901, 1081},
    {903, 903, 1160},
    {904, 904, 1159},
    {905, 907, 1158},
    {908, 908, 1156},
    // SQL EXECUTE / DEALLOCATE of a name the session does not hold, and
    // EXECUTE with more or fewer variables than markers.
    {kPreparedStatementNotFound, kPreparedStatementNotFound, 1243},
    {kBindVariableCountDiffers, kBindVariableCountDiffers, 1210},
    {kUnknownExecuteStatement, kUnknownExecuteStatement, 1243},
    // A malformed index hint is a syntax error to MySQL.
    {kInvalidForceIndex, kInvalidForceIndex, 1064},
    {500, 517, 1149},
    {522, 522, 1149},
    {525, 551, 1149},
    {553, 553, 1149},
    {555, 567, 1149},
    {569, 661, 1149},
    {663, 699, 1149},
    {701, 836, 1149},
    {839, 900, 1149},
    {902, 902, 1149},
    {909, 999, 1149},
    {1041, 1041, 1265},
    {1064, 1064, 1062},
    {1305, 1305, 1172},
    {1313, 1313, 3140},
    {1315, 1315, 1467},
    {1309, 1309, 1054},
    {1314, 1314, 1054},
    {1509, 1509, 1166},
    {1531, 1531, 1242},
    {kSubqueryColumnCount, kSubqueryColumnCount, 1241},
    {kOperandColumnCount, kOperandColumnCount, 1241},
    {kCteRecursionLimit, kCteRecursionLimit, 3636},
    {1534, 1534, 1052},
    {2500, 2500, 1222},
    {1853, 1853, 1222},
    {1854, 1854, 1064},
    {kViewInvalid, kViewInvalid, 1356},
    {kNotAView, kNotAView, 1347},
    {kViewColumnCountMismatch, kViewColumnCountMismatch, 1353},
    {kWriteIntoView, kWriteIntoView, 1288},
    {kTargetReadBySubquery, kTargetReadBySubquery, 1093},
    {kViewPreventsWrite, kViewPreventsWrite, 1443},
    {kCteRecursiveAggregate, kCteRecursiveAggregate, 3575},
    {kCteRecursiveDistinct, kCteRecursiveDistinct, 1235},
    {kCteRecursiveReadTwice, kCteRecursiveReadTwice, 3577},
    {kCteRecursiveOuterJoined, kCteRecursiveOuterJoined, 3576},
    {kViewAlreadyExists, kViewAlreadyExists, 1050},
    {1855, 1855, 1235},
    {1543, 1543, 1217},
    {1560, 1561, 1045},
    {1564, 1564, 1044},
    // A statement refused for the database it acts on; the text names the
    // account and the database.
    {kDatabaseRightRefused, kDatabaseRightRefused, 1044},
    {1800, 1800, 1690},
    {1801, 1801, 1064},
    {1802, 1802, 1264},
    {kInvalidUseOfNull, kInvalidUseOfNull, 1138},
    {kBigintOutOfRange, kBigintOutOfRange, 1690},
    {kTooBigPrecision, kTooBigPrecision, 1426},
    {kTooBigScale, kTooBigScale, 1425},
    {kScaleAbovePrecision, kScaleAbovePrecision, 1427},
    {kTooBigDecimalPrecision, kTooBigDecimalPrecision, 1426},
    {kIncorrectTemporalLiteral, kIncorrectTemporalLiteral, 1525},
    {kGroupConcatCut, kGroupConcatCut, 1260},
    {kUnknownPreparedStatement, kUnknownPreparedStatement, 1243},
    {kNotPreparable, kNotPreparable, 1295},
    {kTooManyPreparedStatements, kTooManyPreparedStatements, 1461},
    {kIncorrectExecuteArguments, kIncorrectExecuteArguments, 1210},
    {kQueryEmpty, kQueryEmpty, 1065},
    {5012, 5012, 1190},
    {5013, 5013, 1189},
    {5014, 5014, 1156},
    {6000, 6000, 1643},
    {6001, 6001, 1329},
    {6002, 6002, 1305},
    {6500, 6501, 1081},
    // A malformed member name in a path of the statement's own syntax
    // ($.a, $.'a', $."") is a syntax error that quotes the name.
    {8502, 8502, 1064},
    // The JSON parser's syntax errors are MySQL's one invalid-text error; its
    // path errors MySQL's invalid-path error.
    {8506, 8506, 3157},
    {8510, 8519, 3140},
    {8520, 8521, 3143},
    {8524, 8524, 3140},
    {8529, 8529, 3140},
    {8525, 8525, 3158},
    {8526, 8526, 1582},
    {8530, 8530, 3140},
    {8531, 8531, 3149},
    {8532, 8532, 3146},
    {8533, 8533, 3153},
    {8534, 8534, 3154},
    {8535, 8535, 1582},
    {8604, 8604, 1328},
    {8605, 8605, 1324},
    {kForeignKeyNotSupported, kForeignKeyNotSupported, 1235},
    {kEnumSetKeyNotSupported, kEnumSetKeyNotSupported, 1235},
    {kFulltextKeyNotSupported, kFulltextKeyNotSupported, 1214},
    // A NOT NULL column left without a value in strict mode, a false CHECK.
    {kFieldHasNoDefault, kFieldHasNoDefault, 1364},
    {kInvalidDefaultValue, kInvalidDefaultValue, 1067},
    {kCheckConstraintViolated, kCheckConstraintViolated, 3819},
    // CHECK constraints refused at CREATE or ALTER, a DROP of a missing one,
    // a DROP COLUMN of a column one reads.
    {kCheckFunctionNotAllowed, kCheckFunctionNotAllowed, 3814},
    {kCheckSubqueryNotAllowed, kCheckSubqueryNotAllowed, 3815},
    {kCheckVariableNotAllowed, kCheckVariableNotAllowed, 3816},
    {kCheckUnknownColumn, kCheckUnknownColumn, 1054},
    {kCheckDuplicateName, kCheckDuplicateName, 3822},
    {kConstraintNotFound, kConstraintNotFound, 3940},
    {kColumnUsedByCheck, kColumnUsedByCheck, 3959},
    {kCheckAutoIncrementColumn, kCheckAutoIncrementColumn, 3818},
    {kCheckGeneratedColumn, kCheckGeneratedColumn, 1235},
    // ROLLBACK TO or RELEASE of a savepoint the transaction does not have.
    {kSavepointDoesNotExist, kSavepointDoesNotExist, 1305},
    // A call of a name that is no built-in function nor a stored one.
    {kFunctionDoesNotExist, kFunctionDoesNotExist, 1305},
    // RENAME INDEX of a key the table does not have.
    {kRenameIndexNotFound, kRenameIndexNotFound, 1176},
    // FORCE, USE or IGNORE INDEX of a key the table does not have.
    {kIndexHintNotFound, kIndexHintNotFound, 1176},
    // DROP COLUMN of a column the table does not have, or of its last.
    {kDropColumnNotFound, kDropColumnNotFound, 1091},
    {kDropLastColumn, kDropLastColumn, 1090},
};

struct StateRow {
  uint16_t number;
  char sqlstate[6];
};

// MySQL 5.7's SQLSTATE of every number above (and of 1105), sorted by number.
constexpr StateRow kStates[] = {
    {1006, "HY000"}, {1007, "HY000"}, {1008, "HY000"}, {1009, "HY000"}, {1012, "HY000"}, {1032, "HY000"},
    {1037, "HY001"}, {1038, "HY001"}, {1040, "08004"}, {1043, "08S01"}, {1044, "42000"}, {1045, "28000"}, {1046, "3D000"},
    {1047, "08S01"}, {1048, "23000"}, {1049, "42000"}, {1050, "42S01"}, {1051, "42S02"}, {1052, "23000"}, {1054, "42S22"},
    {1055, "42000"}, {1056, "42000"}, {1059, "42000"}, {1060, "42S21"}, {1061, "42000"}, {1062, "23000"}, {1064, "42000"}, {1065, "42000"}, {1066, "42000"}, {1067, "42000"}, {1068, "42000"},
    {1070, "42000"}, {1071, "42000"}, {1072, "42000"}, {1081, "08S01"}, {1090, "42000"}, {1091, "42000"}, {1094, "HY000"}, {1099, "HY000"}, {1100, "HY000"}, {1105, "HY000"}, {1110, "42000"}, {1114, "HY000"}, {1115, "42000"}, {1116, "HY000"}, {1117, "42000"},
    {1132, "42000"}, {1133, "42000"}, {1136, "21S01"}, {1138, "22004"}, {1139, "42000"}, {1141, "42000"}, {1142, "42000"},
    {1143, "42000"}, {1144, "42000"}, {1146, "42S02"}, {1147, "42000"}, {1149, "42000"},
    {1153, "08S01"}, {1156, "08S01"}, {1157, "08S01"}, {1158, "08S01"}, {1159, "08S01"}, {1160, "08S01"},
    {1166, "42000"}, {1170, "42000"}, {1172, "42000"}, {1176, "42000"}, {1187, "HY000"}, {1189, "08S01"}, {1190, "08S01"},
    {1193, "HY000"}, {1205, "HY000"}, {1210, "HY000"}, {1213, "40001"}, {1217, "23000"}, {1221, "HY000"}, {1222, "21000"}, {1227, "42000"},
    {1228, "HY000"}, {1229, "HY000"}, {1231, "42000"}, {1232, "42000"}, {1235, "42000"}, {1238, "HY000"}, {1241, "21000"},
    {1242, "21000"}, {1243, "HY000"}, {1248, "42000"}, {1251, "08004"}, {1253, "42000"}, {1260, "HY000"}, {1264, "22003"}, {1265, "01000"}, {1267, "HY000"}, {1273, "HY000"}, {1280, "42000"}, {1292, "22007"}, {1295, "HY000"}, {1300, "HY000"},
    {1305, "42000"}, {1317, "70100"}, {1324, "42000"}, {1327, "42000"}, {1328, "HY000"}, {1329, "02000"}, {1364, "HY000"}, {1365, "22012"}, {1396, "HY000"},
    {1406, "22001"}, {1425, "42000"}, {1426, "42000"}, {1427, "42000"}, {1461, "42000"}, {1467, "HY000"}, {1582, "42000"}, {1621, "HY000"}, {1643, "02000"}, {1690, "22003"}, {1792, "25006"}, {1862, "HY000"},
    {3057, "42000"}, {3058, "42000"}, {3118, "HY000"}, {3140, "22032"}, {3143, "42000"}, {3146, "22032"}, {3149, "42000"}, {3150, "42000"}, {3153, "42000"}, {3157, "22032"}, {3158, "22032"}, {3572, "HY000"}, {3636, "HY000"}, {3819, "HY000"},
};

constexpr bool StatesSorted() {
  for (size_t i = 1; i < std::size(kStates); ++i) {
    if (kStates[i - 1].number >= kStates[i].number) return false;
  }
  return true;
}
static_assert(StatesSorted(), "the SQLSTATE rows must stay sorted for the binary search");

constexpr char kGeneralState[] = "HY000";

}  // namespace

uint16_t MySqlErrorNumberOf(int32_t code) {
  for (const CodeRange& range : kCodeRanges) {
    if (code >= range.first && code <= range.last) return range.number;
  }
  return kGenericErrorNumber;
}

const char* SqlStateOf(uint16_t number) {
  const StateRow* end = std::end(kStates);
  const StateRow* row =
      std::lower_bound(std::begin(kStates), end, number, [](const StateRow& r, uint16_t n) { return r.number < n; });
  return row != end && row->number == number ? row->sqlstate : kGeneralState;
}

MySqlError MySqlErrorOf(int32_t code) {
  MySqlError error;
  error.number = MySqlErrorNumberOf(code);
  std::memcpy(error.sqlstate, SqlStateOf(error.number), sizeof error.sqlstate);
  return error;
}

}  // namespace trelun::mysql
