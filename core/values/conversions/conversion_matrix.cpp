/*
 * Lays out, as one constant table, which rule and which rounding turn a value of one kind into
 * another. The lookup is positional, kMatrix[target][source][operation], so the order of the rows
 * and columns has to follow the enums Target, Source and Operation; nothing but position ties a
 * step to its meaning. The macros only shorten the spelling of rows and are undefined again at the
 * end. A row or step left out would still compile and be zero-filled, which reads as Refuse with
 * ByFlag, so a new source or target kind needs its rows added by hand.
 */
#include "core/values/conversions/conversion_matrix.h"

namespace trelun::conversion_detail {
namespace {

// Also the filler for rules in which nothing is rounded, such as Same, Refuse or TextRef. For a
// rule that does round, the caller's flag decides: with IntegerFromDecimal, 2.7 gives 3 when the
// flag is set and 2 when it is not.
constexpr Rounding F = Rounding::ByFlag;
constexpr Rounding T = Rounding::Truncate;
// Rounds 2.5 to 3 and -2.5 to -3 without asking the flag. It serves BIGINT and TIME targets fed by
// a DECIMAL or a hexadecimal literal. The INT target follows the flag in the same places, so the
// INT and BIGINT tables are not interchangeable.
constexpr Rounding A = Rounding::Always;

// One rule for all five operations.
#define ALL5(rule) {{Rule::rule, F}, {Rule::rule, F}, {Rule::rule, F}, {Rule::rule, F}, {Rule::rule, F}}
// A whole source row that is refused. It is written out even for the last source kinds so that
// each row keeps its place. A BLOB source is refused by every target except VARCHAR and BLOB, and
// Other by all of them.
#define REFUSED ALL5(Refuse)
// One step, for rows whose operations differ. ALL5 fixes the rounding to F, so a step with T or A
// can only be spelled this way. Five of them make a row, in the order Change, Column, Coerce,
// ConvertTo, Operand.
#define S(rule, rounding) {Rule::rule, rounding}
// Rows that several targets or sources share.
#define INTEGER_FROM_DOUBLE \
  {S(IntegerFromDoubleExact, F), S(IntegerFromDouble, T), S(IntegerFromDouble, F), S(IntegerFromDouble, F), S(IntegerFromDouble, F)}
// A binary string (the bytes of X'..') is the number its bytes spell
// wherever a number is wanted (a number column stores X'41' as 65), but
// where a function's result type takes it as it is.
#define INTEGER_FROM_TEXT \
  {S(IntegerFromTextOrBinary, F), S(IntegerFromTextOrBinary, F), S(IntegerFromText, F), S(IntegerFromTextOrBinary, F), S(IntegerFromTextOrBinary, F)}
// Every operation but ConvertOperand.
#define TEXT_FROM(rule) {S(rule, F), S(rule, F), S(rule, F), S(rule, F), S(Refuse, F)}
// ConvertValueForColumn only.
#define COLUMN_ONLY(rule) {S(Refuse, F), S(rule, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)}
// ConvertValueTo and ConvertOperand only.
// One rule for every operation from each of the eight number and date
// sources (INT to TIME).
#define FROM_NUMBERS_AND_DATES(rule) \
  ALL5(rule), ALL5(rule), ALL5(rule), ALL5(rule), ALL5(rule), ALL5(rule), ALL5(rule), ALL5(rule)
#define TIME_FROM_INTEGER {S(Refuse, F), S(Refuse, F), S(Refuse, F), S(TimeFromSeconds, F), S(TimeFromSeconds, F)}

}  // namespace

// Columns: ChangeValueType, ConvertValueForColumn, CoerceValueTo,
// ConvertValueTo, ConvertOperand. Rows in the order of Source.
const Step kMatrix[kTargets][kSources][kOperations] = {
    // Target INT
    {
        ALL5(Same),
        {S(IntFromBigintInRange, F), S(IntFromBigint, F), S(IntFromBigint, F), S(IntFromBigint, F), S(IntFromBigint, F)},
        INTEGER_FROM_DOUBLE,
        INTEGER_FROM_DOUBLE,
        {S(IntegerFromDecimalForced, F), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F)},
        {S(IntegerFromDecimal, F), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F)},
        ALL5(IntegerFromDate),
        REFUSED,
        INTEGER_FROM_TEXT,
        REFUSED,
        REFUSED,
    },
    // Target BIGINT
    {
        ALL5(BigintFromInt),
        ALL5(Same),
        INTEGER_FROM_DOUBLE,
        INTEGER_FROM_DOUBLE,
        {S(IntegerFromDecimalForced, F), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, A)},
        {S(IntegerFromDecimal, A), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, A)},
        ALL5(IntegerFromDate),
        REFUSED,
        INTEGER_FROM_TEXT,
        REFUSED,
        REFUSED,
    },
    // Target DOUBLE
    {
        FROM_NUMBERS_AND_DATES(DoubleFromNumber),
        {S(DoubleFromTextOrBinary, F), S(DoubleFromTextOrBinary, F), S(DoubleFromText, F), S(DoubleFromTextOrBinary, F), S(DoubleFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
    // Target DATETIME
    {
        FROM_NUMBERS_AND_DATES(DoubleFromNumber),
        {S(DateTimeFromText, F), S(DateTimeFromText, F), S(DateTimeFromTextFields, F), S(DateTimeFromTextFields, F), S(DateTimeFromText, F)},
        REFUSED,
        REFUSED,
    },
    // Target VARCHAR
    {
        TEXT_FROM(TextFromNumber),
        TEXT_FROM(TextFromNumber),
        TEXT_FROM(TextFromNumber),
        TEXT_FROM(TextFromNumber),
        TEXT_FROM(TextFromNumber),
        TEXT_FROM(TextFromHex),
        TEXT_FROM(TextFromNumber),
        TEXT_FROM(TextFromNumber),
        {S(Same, F), S(Same, F), S(TextRef, F), S(TextRef, F), S(Refuse, F)},
        {S(BlobToText, F), S(BlobToText, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        REFUSED,
    },
    // Target BLOB
    {
        COLUMN_ONLY(TextFromNumber),
        COLUMN_ONLY(TextFromNumber),
        COLUMN_ONLY(TextFromNumber),
        COLUMN_ONLY(TextFromNumber),
        COLUMN_ONLY(TextFromNumber),
        COLUMN_ONLY(TextFromHex),
        COLUMN_ONLY(TextFromNumber),
        COLUMN_ONLY(TextFromNumber),
        {S(TextToBlob, F), S(TextToBlob, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Same, F), S(Same, F), S(BlobRef, F), S(BlobRef, F), S(Refuse, F)},
        REFUSED,
    },
    // Target TIME
    {
        TIME_FROM_INTEGER,
        TIME_FROM_INTEGER,
        ALL5(TimeFromFraction),
        ALL5(TimeFromFraction),
        {S(TimeFromFraction, F), S(TimeFromFraction, F), S(TimeFromFraction, F), S(TimeFromSeconds, A), S(TimeFromSeconds, A)},
        {S(TimeFromFraction, F), S(Refuse, F), S(TimeFromFraction, F), S(TimeFromSeconds, A), S(TimeFromSeconds, A)},
        REFUSED,
        ALL5(Same),
        {S(TimeFromText, F), S(TimeFromText, F), S(TimeFromTextOrBinary, F), S(TimeFromTextOrBinary, F), S(TimeFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
    // Target DATE
    {
        ALL5(DateFromNumber),
        ALL5(DateFromNumber),
        ALL5(DateFromNumber),
        ALL5(DateFromNumber),
        ALL5(DateFromNumber),
        {S(DateFromNumber, F), S(Refuse, F), S(DateFromNumber, F), S(DateFromNumber, F), S(DateFromNumber, F)},
        ALL5(Same),
        REFUSED,
        {S(DateFromText, F), S(DateFromText, F), S(DateFromTextFields, F), S(DateFromTextFields, F), S(DateFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
    // Target DECIMAL
    {
        ALL5(DecimalFromNumber),
        ALL5(DecimalFromNumber),
        ALL5(DecimalFromNumber),
        ALL5(DecimalFromNumber),
        ALL5(Same),
        ALL5(DecimalFromNumber),
        ALL5(DecimalFromNumber),
        REFUSED,
        {S(DecimalFromTextOrBinary, F), S(DecimalFromTextOrBinary, F), S(DecimalFromText, F), S(DecimalFromTextOrBinary, F), S(DecimalFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
};

#undef TIME_FROM_INTEGER
#undef FROM_NUMBERS_AND_DATES
#undef COLUMN_ONLY
#undef TEXT_FROM
#undef INTEGER_FROM_TEXT
#undef INTEGER_FROM_DOUBLE
#undef S
#undef REFUSED
#undef ALL5

}  // namespace trelun::conversion_detail
