/*
 * Names the values of an expression node's operator byte. Two namespaces share one range of
 * numbers, with kFirstFunction (50) as the border, so a single comparison tells a call from an
 * operator. Words that share a code are told apart by a sub-code kept beside it.
 * function_words.cpp writes the same codes as plain numbers in its word rows and arity ranges, so
 * a value changed here must be changed there too.
 */
#pragma once
// The one-byte code of a built-in function, in the operator byte of a call
// node, and the operator codes below 50 that share that byte. Only the codes
// that code names are listed; the tables of function_table.cpp hold them all.
#include <cstdint>

namespace trelun {

namespace function_code {
// Sub-code 0 is NOW and its synonyms, 1 is SYSDATE; AnswersAnewEachCall gives them different
// answers.
inline constexpr uint8_t kNow = 50;
inline constexpr uint8_t kSequenceMark = 51;
inline constexpr uint8_t kNextValue = 52;     // name.NEXTVAL
inline constexpr uint8_t kCurrentValue = 53;  // name.CURRVAL
// Sub-code 0 is TO_CHAR and 1 is DATE_FORMAT; kToDate likewise holds TO_DATE and STR_TO_DATE.
inline constexpr uint8_t kToChar = 54;
inline constexpr uint8_t kToDate = 55;
inline constexpr uint8_t kCheckChild = 56;
inline constexpr uint8_t kCurrentDate = 58;
inline constexpr uint8_t kDbTimezone = 59;
// Also SYSTEM_USER and SESSION_USER. It is kept apart from kCurrentUser, whose word may stand
// without parentheses while USER needs them.
inline constexpr uint8_t kUser = 60;
inline constexpr uint8_t kAbs = 61;
inline constexpr uint8_t kCeil = 62;
inline constexpr uint8_t kFloor = 63;
inline constexpr uint8_t kLower = 64;
inline constexpr uint8_t kMod = 65;
inline constexpr uint8_t kNullIf = 66;
inline constexpr uint8_t kNvl = 67;
inline constexpr uint8_t kNvl2 = 68;
inline constexpr uint8_t kPower = 69;
inline constexpr uint8_t kRound = 70;
inline constexpr uint8_t kSqrt = 71;
inline constexpr uint8_t kTruncate = 72;
inline constexpr uint8_t kUpper = 73;
inline constexpr uint8_t kCurrentUser = 74;
inline constexpr uint8_t kConnectionId = 75;
inline constexpr uint8_t kVersion = 76;
inline constexpr uint8_t kDatabase = 77;
inline constexpr uint8_t kFoundRows = 78;
inline constexpr uint8_t kRowCount = 79;
// The aggregates run from here to kLastAggregate, both included. Codes 86 to 89 are BIT_AND,
// BIT_OR, BIT_XOR and JSON_ARRAYAGG, which have no name here.
inline constexpr uint8_t kFirstAggregate = 80;  // COUNT
// AVG; with sub-codes 1 to 4 VAR_POP (VARIANCE), VAR_SAMP, STDDEV_POP
// (STD, STDDEV) and STDDEV_SAMP, which share its accumulation.
inline constexpr uint8_t kAvg = 81;
inline constexpr uint8_t kMin = 82;
inline constexpr uint8_t kMax = 83;
inline constexpr uint8_t kSum = 84;
// The one aggregate without a fixed argument count: its arity class is 7, where the others have 5.
inline constexpr uint8_t kGroupConcat = 85;
inline constexpr uint8_t kLastAggregate = 90;   // JSON_OBJECTAGG
// JSON_MERGE_PRESERVE and its synonym JSON_MERGE. No word has the codes 107, 108 or 118, so a
// value inside the JSON range need not be a function.
inline constexpr uint8_t kFirstJson = 105;
inline constexpr uint8_t kLastJson = 130;
inline constexpr uint8_t kReplace = 131;
// The CONCAT call, not the infix operator, which is operator_code::kConcat (6). Code that opens
// both namespaces must qualify the name.
inline constexpr uint8_t kConcat = 132;
inline constexpr uint8_t kCase = 133;
inline constexpr uint8_t kCharLength = 134;
inline constexpr uint8_t kLength = 135;
inline constexpr uint8_t kSubstring = 136;
inline constexpr uint8_t kLastInsertId = 137;
inline constexpr uint8_t kUuid = 138;
inline constexpr uint8_t kBin = 139;
inline constexpr uint8_t kLeft = 140;
inline constexpr uint8_t kRight = 141;
inline constexpr uint8_t kPosition = 142;
inline constexpr uint8_t kInsert = 143;
// DATE_ADD and ADDDATE; like kDateSub it carries a sub-code.
inline constexpr uint8_t kDateAdd = 144;
inline constexpr uint8_t kDateSub = 145;
inline constexpr uint8_t kCurrentTime = 146;
inline constexpr uint8_t kDate = 147;
inline constexpr uint8_t kTime = 148;
inline constexpr uint8_t kIsNull = 149;
inline constexpr uint8_t kExp = 150;
inline constexpr uint8_t kGreatest = 151;
inline constexpr uint8_t kLeast = 152;
// LN, LOG2 and LOG10 with the sub-codes 30, 31 and 32. LOG has a code of its own because it takes
// one or two arguments.
inline constexpr uint8_t kLogarithm = 153;
inline constexpr uint8_t kLog = 154;
inline constexpr uint8_t kPi = 155;
// Recorded with one argument even when written RAND(); the missing seed is then counted as
// omitted.
inline constexpr uint8_t kRand = 156;
inline constexpr uint8_t kSign = 157;
inline constexpr uint8_t kAscii = 158;
inline constexpr uint8_t kBitLength = 159;
inline constexpr uint8_t kConcatWs = 160;
inline constexpr uint8_t kFindInSet = 161;
inline constexpr uint8_t kQuote = 162;
inline constexpr uint8_t kRepeat = 163;
inline constexpr uint8_t kReverse = 164;
inline constexpr uint8_t kLtrim = 165;
inline constexpr uint8_t kRtrim = 166;
inline constexpr uint8_t kTrim = 167;
// Sub-codes 1 (MONTHNAME) to 15 (MICROSECOND), and 28 for PERIOD_ADD. They do not overlap those of
// kTrig (20 to 27) or kLogarithm (30 to 32).
inline constexpr uint8_t kDateParts = 168;
inline constexpr uint8_t kWeek = 169;
inline constexpr uint8_t kFromUnixtime = 170;
inline constexpr uint8_t kFormat = 171;
inline constexpr uint8_t kSubstringIndex = 172;
inline constexpr uint8_t kConvert = 173;
inline constexpr uint8_t kCast = 174;
inline constexpr uint8_t kConv = 175;
inline constexpr uint8_t kElt = 176;
inline constexpr uint8_t kField = 177;
inline constexpr uint8_t kExportSet = 178;
inline constexpr uint8_t kHex = 179;
inline constexpr uint8_t kUnhex = 180;
inline constexpr uint8_t kInstr = 181;
inline constexpr uint8_t kLocate = 182;
inline constexpr uint8_t kLpad = 183;
inline constexpr uint8_t kRpad = 184;
inline constexpr uint8_t kMakeSet = 185;
inline constexpr uint8_t kMid = 186;
inline constexpr uint8_t kOct = 187;
inline constexpr uint8_t kOrd = 188;
inline constexpr uint8_t kSpace = 189;
inline constexpr uint8_t kStrcmp = 190;
inline constexpr uint8_t kTrig = 191;  // sub-codes 20-27
// ATAN and ATAN2 share this code without a sub-code; either takes one or two arguments.
inline constexpr uint8_t kAtan = 192;
inline constexpr uint8_t kCrc32 = 193;
inline constexpr uint8_t kChar = 194;
inline constexpr uint8_t kSleep = 195;
// The next value, 197, is taken by LOAD_FILE, which call_volatility.cpp names for itself.
inline constexpr uint8_t kIf = 196;
// Takes exactly two arguments and carries a sub-code. The comparing function INTERVAL(n, b1, ...)
// is kIntervalList, which takes two or more.
inline constexpr uint8_t kInterval = 198;
inline constexpr uint8_t kConvertTz = 199;
// SHA2 is no keyword; like ANY_VALUE, BENCHMARK and COERCIBILITY it is found by its text where a
// plain name stands.
inline constexpr uint8_t kSha2 = 200;
inline constexpr uint8_t kToBase64 = 201;
inline constexpr uint8_t kDateDiff = 202;
inline constexpr uint8_t kExtract = 203;
inline constexpr uint8_t kFromDays = 204;
inline constexpr uint8_t kUnixTimestamp = 205;
inline constexpr uint8_t kGetFormat = 206;
inline constexpr uint8_t kLastDay = 207;
inline constexpr uint8_t kMakeDate = 208;
inline constexpr uint8_t kMakeTime = 209;
inline constexpr uint8_t kInetAton = 210;
inline constexpr uint8_t kInetNtoa = 211;
inline constexpr uint8_t kPeriodDiff = 212;
inline constexpr uint8_t kSecToTime = 213;
inline constexpr uint8_t kAddTime = 214;
inline constexpr uint8_t kSubTime = 215;
inline constexpr uint8_t kTimeDiff = 216;
inline constexpr uint8_t kTimestamp = 217;
inline constexpr uint8_t kTimestampAdd = 218;
inline constexpr uint8_t kTimestampDiff = 219;
inline constexpr uint8_t kTimeFormat = 220;
inline constexpr uint8_t kTimeToSec = 221;
inline constexpr uint8_t kToDays = 222;
inline constexpr uint8_t kUtcDate = 223;
inline constexpr uint8_t kUtcTime = 224;
inline constexpr uint8_t kUtcTimestamp = 225;
inline constexpr uint8_t kBitCount = 226;
inline constexpr uint8_t kCharset = 227;
// text REGEXP pattern (RLIKE), an infix operator that builds a call; its
// sub-code 1 is NOT REGEXP.
inline constexpr uint8_t kRegexp = 228;
inline constexpr uint8_t kSha1 = 229;  // SHA1 and SHA
inline constexpr uint8_t kMd5 = 230;
inline constexpr uint8_t kNameConst = 231;
inline constexpr uint8_t kIfNull = 232;
inline constexpr uint8_t kCoalesce = 233;
inline constexpr uint8_t kIntervalList = 234;  // INTERVAL(n, b1, ...)
inline constexpr uint8_t kYearWeek = 235;
// First of the lock range that ends at kReleaseAllLocks; a code placed between the two counts as
// volatile without further change.
inline constexpr uint8_t kGetLock = 240;
inline constexpr uint8_t kIsFreeLock = 241;
inline constexpr uint8_t kReleaseLock = 242;
inline constexpr uint8_t kIsUsedLock = 243;
inline constexpr uint8_t kReleaseAllLocks = 244;
inline constexpr uint8_t kToSeconds = 245;
// VALUES(column): the value ON DUPLICATE KEY UPDATE's new row gives the
// column (its one argument is read from that row), NULL elsewhere.
inline constexpr uint8_t kInsertedValue = 248;
inline constexpr uint8_t kFromBase64 = 249;
inline constexpr uint8_t kCollation = 250;
inline constexpr uint8_t kAnyValue = 251;
inline constexpr uint8_t kBenchmark = 252;
inline constexpr uint8_t kCoercibility = 253;
}  // namespace function_code

// Operator codes of expression nodes that folding evaluates.
namespace operator_code {
// In the function lookups the same 0 means that a word is no function, so no function may have it.
inline constexpr uint8_t kValue = 0;
inline constexpr uint8_t kAdd = 1;
inline constexpr uint8_t kSubtract = 2;
inline constexpr uint8_t kMultiply = 3;
inline constexpr uint8_t kDivide = 4;
inline constexpr uint8_t kConcat = 6;
// The quotient without its fraction: 7 DIV 2 is 3, where kDivide gives 3.5.
inline constexpr uint8_t kIntegerDivide = 17;  // DIV
inline constexpr uint8_t kParenthesis = 18;
inline constexpr uint8_t kBitNot = 38;
inline constexpr uint8_t kAnd = 40;
inline constexpr uint8_t kOr = 41;
inline constexpr uint8_t kNot = 42;
// With 3 on the left and 10 on the right the result is 7.
inline constexpr uint8_t kReverseSubtract = 43;  // right minus left
inline constexpr uint8_t kXor = 44;
inline constexpr uint8_t kBitAnd = 45;
inline constexpr uint8_t kBitXor = 46;
inline constexpr uint8_t kBitOr = 47;
inline constexpr uint8_t kShiftLeft = 48;
inline constexpr uint8_t kShiftRight = 49;
// Directly above kShiftRight (49) and equal to function_code::kNow. Numbers missing from this list
// may still be in use, as it holds only the operators that folding evaluates.
inline constexpr uint8_t kFirstFunction = 50;
}  // namespace operator_code

}  // namespace trelun
