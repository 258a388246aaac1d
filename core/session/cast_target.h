#pragma once
// The target of CAST(e AS type) and CONVERT(e, type | USING set), carried as
// the four bytes of the call's second argument, an INT constant: what the
// server's and the client's parsers write and the CAST body reads.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace trelun {

struct CastTarget {
  uint8_t type;     // value type of the result; 0 UNSIGNED, 1 SIGNED
  uint8_t detail;   // text: the character-set byte below; DECIMAL: precision; DATETIME: fraction digits
  uint16_t extent;  // DECIMAL: scale; CHAR(n) and BINARY(n): n + 1 (0 none, at most 65535)
};
static_assert(sizeof(CastTarget) == 4);
static_assert(offsetof(CastTarget, detail) == 1 && offsetof(CastTarget, extent) == 2);

// Target types beyond the value types.
inline constexpr uint8_t kCastUnsigned = 0;
inline constexpr uint8_t kCastSigned = 1;

// Character-set bytes of a text target: the text stays as it is (UTF-8),
// or passes through the named set.
inline constexpr uint8_t kCastCharsetNone = 0;
inline constexpr uint8_t kCastCharsetLatin1 = 5;
inline constexpr uint8_t kCastCharsetGbk = 8;  // also GB2312 and GB18030 after CHARACTER SET
inline constexpr uint8_t kCastCharsetGb2312 = 24;
inline constexpr uint8_t kCastCharsetBinary = 63;
inline constexpr uint8_t kCastCharsetGb18030 = 248;

// A length beyond what the bytes hold: no cut.
inline constexpr uint32_t kCastLongestCut = 65534;

// DECIMAL without figures, and the largest figures a target may have.
inline constexpr uint8_t kCastDefaultPrecision = 10;
inline constexpr uint8_t kCastMostPrecision = 36;
inline constexpr uint8_t kCastMostScale = 30;
// DATETIME(n) keeps at most microseconds.
inline constexpr uint8_t kCastMostFractionDigits = 6;

inline int32_t PackCastTarget(const CastTarget& target) {
  int32_t packed = 0;
  std::memcpy(&packed, &target, sizeof packed);
  return packed;
}

inline CastTarget UnpackCastTarget(int32_t packed) {
  CastTarget target{};
  std::memcpy(&target, &packed, sizeof target);
  return target;
}

}  // namespace trelun
