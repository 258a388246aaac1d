#pragma once
// The sort key of a JSON value: bytes whose order, compared as unsigned
// bytes with a key that is a prefix of another first, is the order
// CompareJsonValues gives the values, and which are equal exactly for the
// values it calls equal. A sort builds each row's key once and compares keys
// instead of parsing two documents at every comparison.
//
// The key is prefix-free (no value's key begins another's), so keys of
// several values in a row can be joined and still compare value by value:
//   value   = type byte, then by type:
//   null    1
//   number  2, a class byte (1 negative, 2 zero, 3 positive), the binary
//           exponent (16 bits, big-endian) and the 64 bits of the mantissa
//           of the number's exact long double value, both inverted for a
//           negative number; zero and the infinities fixed
//   string  3, the bytes it stands for (escapes resolved), each 00 as 00 FF,
//           then 00 00
//   object  4, the member count (32 bits, big-endian), each member's name
//           (as a string's bytes) and value
//   array   5, each element, then 00 (below every type byte)
//   boolean 6, then 0 for false, 1 for true
#include <cstdint>
#include <vector>

#include "core/json/json_value_compare.h"

namespace trelun {

// Appends the value's key to `key`; false when memory for it ran out (the
// bytes appended before stay).
[[nodiscard]] bool AppendJsonSortKey(const JsonValueRef& value, std::vector<unsigned char>& key);

}  // namespace trelun
