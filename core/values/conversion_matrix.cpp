/*
 * Holds the constant table that picks, for a target type, a kind of source value and one of five
 * operations, the rule that converts the value and the rounding that goes with it. Nothing is
 * converted here: a cell only names a Rule and a Rounding, found by target first, then source,
 * then operation. Position alone ties a row to its source, so swapped rows still compile and pick
 * wrong rules. Reading along a row shows where the operations part: numbers become VARCHAR in the
 * first four, while ConvertOperand refuses them.
 */
#include "core/values/conversion_matrix.h"

namespace trelun::conversion_detail {
namespace {

// The default, which leaves the choice of rounding to a flag instead of fixing it in the table.
// ALL5 pairs it with whatever rule it is given, Same and Refuse included, so an F in a cell is no
// sign that the rule rounds at all.
constexpr Rounding F = Rounding::ByFlag;
// Used only by ConvertValueForColumn, for DOUBLE, DATETIME, DECIMAL and hexadecimal sources going
// to INT or BIGINT. For DECIMAL to INT that column reads IntegerFromDecimal with T and the next
// one the same rule with F, so the two operations may differ on a value such as 2.7, which
// truncation makes 2. Text sources keep F even in this column.
constexpr Rounding T = Rounding::Truncate;
// Fixes the rounding whatever the flag says. It stands in two places: BIGINT from a DECIMAL
// (ConvertOperand) or a hexadecimal literal (ChangeValueType and ConvertOperand), and TIME from
// either of them through TimeFromSeconds. The matching INT cells have F, so the INT and BIGINT
// blocks are not copies of each other and a change to one must not be carried over blindly. INT
// and BIGINT sources also reach TimeFromSeconds, but with F.
constexpr Rounding A = Rounding::Always;

// One rule for all five operations.
#define ALL5(rule) {{Rule::rule, F}, {Rule::rule, F}, {Rule::rule, F}, {Rule::rule, F}, {Rule::rule, F}}
// A whole row of refusals, for a source that no operation converts to the target. The last source
// row is refused by each target, BLOBs go only to VARCHAR and BLOB, and DATE and TIME refuse each
// other. Where only some operations refuse, the row spells it out with S(Refuse, F), as for a
// hexadecimal literal to DATE, which ConvertValueForColumn alone rejects.
#define REFUSED ALL5(Refuse)
// One cell, for rows whose operations differ; such a row needs five of them in column order.
// S(IntegerFromDecimal, T) becomes {Rule::IntegerFromDecimal, T}: the parameter is lowercase, so
// the enum name Rule stays untouched. Macros ignore namespaces, hence the #undef lines once the
// table is complete.
#define S(rule, rounding) {Rule::rule, rounding}

}  // namespace

// Columns: ChangeValueType, ConvertValueForColumn, CoerceValueTo,
// ConvertValueTo, ConvertOperand. Rows in the order of Source.
const Step kMatrix[kTargets][kSources][kOperations] = {
    // Target INT
    {
        ALL5(Same),
        {S(IntFromBigintInRange, F), S(IntFromBigint, F), S(IntFromBigint, F), S(IntFromBigint, F), S(IntFromBigint, F)},
        {S(IntegerFromDoubleExact, F), S(IntegerFromDouble, T), S(IntegerFromDouble, F), S(IntegerFromDouble, F), S(IntegerFromDouble, F)},
        {S(IntegerFromDoubleExact, F), S(IntegerFromDouble, T), S(IntegerFromDouble, F), S(IntegerFromDouble, F), S(IntegerFromDouble, F)},
        {S(IntegerFromDecimalForced, F), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F)},
        {S(IntegerFromDecimal, F), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F)},
        ALL5(IntegerFromDate),
        REFUSED,
        {S(IntegerFromText, F), S(IntegerFromText, F), S(IntegerFromText, F), S(IntegerFromTextOrBinary, F), S(IntegerFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
    // Target BIGINT
    {
        ALL5(BigintFromInt),
        ALL5(Same),
        {S(IntegerFromDoubleExact, F), S(IntegerFromDouble, T), S(IntegerFromDouble, F), S(IntegerFromDouble, F), S(IntegerFromDouble, F)},
        {S(IntegerFromDoubleExact, F), S(IntegerFromDouble, T), S(IntegerFromDouble, F), S(IntegerFromDouble, F), S(IntegerFromDouble, F)},
        {S(IntegerFromDecimalForced, F), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, A)},
        {S(IntegerFromDecimal, A), S(IntegerFromDecimal, T), S(IntegerFromDecimal, F), S(IntegerFromDecimal, F), S(IntegerFromDecimal, A)},
        ALL5(IntegerFromDate),
        REFUSED,
        {S(IntegerFromText, F), S(IntegerFromText, F), S(IntegerFromText, F), S(IntegerFromTextOrBinary, F), S(IntegerFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
    // Target DOUBLE
    {
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        {S(DoubleFromText, F), S(DoubleFromText, F), S(DoubleFromText, F), S(DoubleFromTextOrBinary, F), S(DoubleFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
    // Target DATETIME
    {
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        ALL5(DoubleFromNumber),
        {S(DateTimeFromText, F), S(DateTimeFromText, F), S(DateTimeFromTextFields, F), S(DateTimeFromTextFields, F), S(DateTimeFromText, F)},
        REFUSED,
        REFUSED,
    },
    // Target VARCHAR
    {
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(TextFromHex, F), S(TextFromHex, F), S(TextFromHex, F), S(TextFromHex, F), S(Refuse, F)},
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(TextFromNumber, F), S(Refuse, F)},
        {S(Same, F), S(Same, F), S(TextRef, F), S(TextRef, F), S(Refuse, F)},
        {S(BlobToText, F), S(BlobToText, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        REFUSED,
    },
    // Target BLOB
    {
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromHex, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Refuse, F), S(TextFromNumber, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(TextToBlob, F), S(TextToBlob, F), S(Refuse, F), S(Refuse, F), S(Refuse, F)},
        {S(Same, F), S(Same, F), S(BlobRef, F), S(BlobRef, F), S(Refuse, F)},
        REFUSED,
    },
    // Target TIME
    {
        {S(Refuse, F), S(Refuse, F), S(Refuse, F), S(TimeFromSeconds, F), S(TimeFromSeconds, F)},
        {S(Refuse, F), S(Refuse, F), S(Refuse, F), S(TimeFromSeconds, F), S(TimeFromSeconds, F)},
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
        {S(DecimalFromText, F), S(DecimalFromText, F), S(DecimalFromText, F), S(DecimalFromTextOrBinary, F), S(DecimalFromTextOrBinary, F)},
        REFUSED,
        REFUSED,
    },
};

#undef S
#undef REFUSED
#undef ALL5

}  // namespace trelun::conversion_detail
