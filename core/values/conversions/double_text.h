#pragma once
// The text of a DOUBLE, as a MySQL client reads it: the shortest digits that
// read back as the same double, in plain notation when the point falls
// within 15 places of the first digit ("2.5", "100", "0.0001",
// "0.000000000000001"), else in exponent form with no plus sign and no
// leading zeros of the exponent ("1e15", "1.5e-16", "-1.2345e20").
// Independent of the locale.
namespace trelun {

// Longest text written, NUL not counted: 17 digits, sign, point and the
// zeros of a small plain form or an exponent.
inline constexpr int kDoubleTextMax = 40;

// Writes the text and a NUL into at least kDoubleTextMax + 1 bytes; returns
// its length. NaN and infinities, which no cell holds, write "nan", "inf",
// "-inf".
int WriteDoubleText(double value, char* buffer);

}  // namespace trelun
