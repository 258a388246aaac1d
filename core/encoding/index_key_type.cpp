#include "core/encoding/index_key_type.h"

namespace trelun {

namespace {

// Key types of the text key by index variant.
uint8_t TextKeyByVariant(uint8_t variant) {
  if (variant == kIndexVariantText25) return 25;
  if (variant == kIndexVariantText18) return 18;
  return 28;
}

// 0 for a file type that holds keys, else its refusal.
[[nodiscard]] int32_t CheckKeyFileType(uint8_t file_type) {
  switch (file_type) {
    case kIndexFileBtree:
    case kIndexFileHash:
    case kIndexFileFixedKey:
    case kIndexFileCachedBtree:
      return kOk;
    case 1:
    case 2:
    case 10:
      return kIndexFileIsSystemOrData;
    default:
      return kIndexFileNotSupported;
  }
}

bool IsIntegerLike(ValueType t) {
  return t == ValueType::Int || t == ValueType::Time || t == ValueType::Date || t == ValueType::TinyInt ||
         t == ValueType::SmallInt;
}

// The one-column key type, 0 when the pair has none.
uint8_t OneColumnKey(uint8_t file_type, ValueType t, uint8_t variant) {
  if (file_type == kIndexFileHash) {
    if (IsIntegerLike(t)) return 1;
    if (t == ValueType::Bigint) return 2;
    return t == ValueType::Char || t == ValueType::Varchar ? 4 : 0;
  }
  if (file_type == kIndexFileFixedKey) {
    if (IsIntegerLike(t) || t == ValueType::Bigint) return 5;
    return t == ValueType::Char ? 6 : 0;
  }
  if (IsIntegerLike(t)) return 11;
  switch (t) {
    case ValueType::Bigint: return 12;
    case ValueType::Double:
    case ValueType::DateTime: return 13;
    case ValueType::Decimal: return 15;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob: return TextKeyByVariant(variant);
    default: return 0;
  }
}

// MySQL protocol type codes, grouped by the keys they get.
enum class KeyGroup : uint8_t { kNone, kInteger, kLonglong, kBit, kDateLike, kDouble, kDecimal, kBlob, kVarchar, kString };

KeyGroup GroupOf(uint8_t mysql_type) {
  switch (mysql_type) {
    // An ENUM keys its member number, a SET its bit mask.
    case 1: case 2: case 3: case 9: case 247: case 248: return KeyGroup::kInteger;
    case 8: return KeyGroup::kLonglong;
    case 16: return KeyGroup::kBit;
    case 10: case 11: case 13: return KeyGroup::kDateLike;
    case 4: case 5: case 7: case 12: case 14: return KeyGroup::kDouble;
    case 0: case 246: return KeyGroup::kDecimal;
    case 249: case 250: case 251: case 252: return KeyGroup::kBlob;
    case 15: case 253: return KeyGroup::kVarchar;
    case 254: return KeyGroup::kString;
    default: return KeyGroup::kNone;
  }
}

struct KeyChoice {
  uint8_t file;  // 0: refused
  uint8_t key;
};

constexpr KeyChoice kRefused{0, 0};

// The first column of a multi-column key: the file type and key type.
KeyChoice FirstColumn(KeyGroup group, uint8_t variant, bool binary, bool wide) {
  const bool hash = variant == kIndexVariantHash;
  const uint8_t text = TextKeyByVariant(variant);
  switch (group) {
    case KeyGroup::kInteger:
      if (hash) return {kIndexFileHash, 1};
      return variant == kIndexVariantText25 ? kRefused : KeyChoice{kIndexFileCachedBtree, 11};
    case KeyGroup::kLonglong:
      if (hash) return {kIndexFileHash, 2};
      return variant == kIndexVariantText25 ? kRefused : KeyChoice{kIndexFileCachedBtree, 12};
    case KeyGroup::kBit:
      if (hash) return {kIndexFileHash, static_cast<uint8_t>(wide ? 2 : 1)};
      return {kIndexFileCachedBtree, static_cast<uint8_t>(wide ? 12 : 11)};
    case KeyGroup::kDateLike:
      return hash ? KeyChoice{kIndexFileHash, 1} : KeyChoice{kIndexFileCachedBtree, 11};
    // Hash files have no key class for floating, DECIMAL or DATETIME
    // values (key type 3): a table asking for a hash key there would take
    // no row, so such a key is a B-tree key, which serves equality too.
    case KeyGroup::kDouble: return {kIndexFileCachedBtree, 13};
    case KeyGroup::kDecimal: return {kIndexFileCachedBtree, 15};
    case KeyGroup::kBlob:
      return binary ? kRefused : KeyChoice{kIndexFileCachedBtree, text};
    case KeyGroup::kVarchar:
    case KeyGroup::kString:
      return hash ? KeyChoice{kIndexFileHash, 4} : KeyChoice{kIndexFileCachedBtree, text};
    case KeyGroup::kNone:
      break;
  }
  return kRefused;
}

// A later column of a key whose file type is a B-tree file: the key type, 0
// when refused.
uint8_t BtreeColumn(KeyGroup group, uint8_t variant, bool binary, bool wide) {
  switch (group) {
    case KeyGroup::kInteger:
    case KeyGroup::kDateLike: return 11;
    case KeyGroup::kLonglong: return 12;
    case KeyGroup::kBit: return wide ? 12 : 11;
    case KeyGroup::kDouble: return 13;
    case KeyGroup::kDecimal: return 15;
    case KeyGroup::kBlob: return binary ? 0 : TextKeyByVariant(variant);
    case KeyGroup::kVarchar:
    case KeyGroup::kString: return TextKeyByVariant(variant);
    case KeyGroup::kNone: break;
  }
  return 0;
}

// A later column of a key in a hash file: the key type, 0 when refused.
uint8_t HashColumn(KeyGroup group) {
  switch (group) {
    case KeyGroup::kInteger:
    case KeyGroup::kDateLike: return 1;
    case KeyGroup::kLonglong: return 2;
    case KeyGroup::kString: return 4;
    default: return 0;
  }
}

// Columns wider than this many bits take the 64-bit key.
constexpr uint32_t kNarrowBitColumn = 32;


}  // namespace

int32_t GetIndexKeyType(uint8_t file_type, ValueType column_type, uint8_t variant, uint8_t* key) {
  if (const int32_t refused = CheckKeyFileType(file_type); refused != kOk) return refused;
  const uint8_t chosen = OneColumnKey(file_type, column_type, variant);
  if (chosen == 0) return kIndexFieldTypeIncorrect;
  *key = chosen;
  return kOk;
}

int32_t GetMultiIndexKeyType(uint8_t* file_type, uint8_t mysql_type, uint8_t variant, bool binary,
                             uint32_t length, uint8_t* key) {
  const KeyGroup group = GroupOf(mysql_type);
  const bool wide = length > kNarrowBitColumn;
  if (*file_type == kIndexFileUndecided) {
    const KeyChoice choice = FirstColumn(group, variant, binary, wide);
    if (choice.file == 0) return kIndexFieldTypeIncorrect;
    *file_type = choice.file;
    *key = choice.key;
    return kOk;
  }
  if (const int32_t refused = CheckKeyFileType(*file_type); refused != kOk) return refused;
  uint8_t chosen = 0;
  if (*file_type == kIndexFileBtree || *file_type == kIndexFileCachedBtree) {
    chosen = BtreeColumn(group, variant, binary, wide);
  } else if (*file_type == kIndexFileHash) {
    chosen = HashColumn(group);
  } else {
    return kIndexFileNotSupported;
  }
  if (chosen == 0) return kIndexFieldTypeIncorrect;
  *key = chosen;
  return kOk;
}

namespace {

// MySQL type codes the key rule tells apart.
constexpr uint8_t kTypeVarchar = 15;
constexpr uint8_t kTypeTinyBlob = 249;
constexpr uint8_t kTypeBlob = 252;
constexpr uint8_t kTypeVarString = 253;
constexpr uint8_t kTypeString = 254;
constexpr uint8_t kTextIndexMethod = 2;

bool IsKeyString(uint8_t code) { return code == kTypeString || code == kTypeVarString || code == kTypeVarchar; }

}  // namespace

int32_t AddKeyColumnType(uint32_t position, uint8_t mysql_type, uint8_t method, bool binary, uint32_t length,
                         uint8_t* file_type, uint8_t* key) {
  if (position == 0) return GetMultiIndexKeyType(file_type, mysql_type, method, binary, length, key);
  if (*key != kTextKeyType25) *key = kMultiColumnKeyType;
  return kOk;
}

uint8_t FinishKeyType(uint8_t key, const uint8_t* mysql_types, uint32_t count) {
  if (key != kMultiColumnKeyType) return key;
  for (uint32_t n = 0; n < count; ++n) {
    if (IsKeyString(mysql_types[n])) return kTextMultiColumnKeyType;
  }
  return key;
}

bool KeyNeedsPrefix(uint8_t mysql_type, int32_t prefix, uint8_t method) {
  return mysql_type >= kTypeTinyBlob && mysql_type <= kTypeBlob && prefix == 0 && method != kTextIndexMethod;
}

}  // namespace trelun
