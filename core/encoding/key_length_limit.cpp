#include "core/encoding/key_length_limit.h"

#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"

namespace trelun {
namespace {

// MySQL protocol field types.
constexpr uint8_t kTypeTiny = 1, kTypeShort = 2, kTypeLong = 3, kTypeFloat = 4, kTypeDouble = 5,
                  kTypeTimestamp = 7, kTypeLongLong = 8, kTypeInt24 = 9, kTypeDate = 10, kTypeTime = 11,
                  kTypeDatetime = 12, kTypeYear = 13, kTypeNewDate = 14, kTypeVarchar = 15, kTypeBit = 16,
                  kTypeDecimal = 0, kTypeNewDecimal = 246, kTypeEnum = 247, kTypeSet = 248, kTypeTinyBlob = 249,
                  kTypeLongBlob = 252, kTypeVarString = 253, kTypeString = 254;

bool IsText(uint8_t type) {
  return type == kTypeVarchar || type == kTypeVarString || type == kTypeString ||
         (type >= kTypeTinyBlob && type <= kTypeLongBlob);
}

// The stored width of a non-text part, as MySQL counts it.
int64_t FixedBytes(const KeyPartShape& part) {
  switch (part.type_code) {
    case kTypeTiny: case kTypeYear: return 1;
    case kTypeShort: return 2;
    case kTypeInt24: case kTypeDate: case kTypeNewDate: case kTypeTime: return 3;
    case kTypeLong: case kTypeFloat: case kTypeTimestamp: return 4;
    case kTypeDatetime: return 5;
    case kTypeLongLong: case kTypeDouble: case kTypeSet: return 8;
    case kTypeEnum: return 2;
    case kTypeBit: return (part.length + 7) / 8;
    case kTypeDecimal: case kTypeNewDecimal: return part.length / 2 + 1;
    default: return 8;
  }
}

}  // namespace

int64_t KeyPartBytes(const KeyPartShape& part) {
  if (!IsText(part.type_code)) return FixedBytes(part);
  const int64_t characters = part.prefix > 0 ? part.prefix : part.length;
  return characters * (part.binary ? 1 : WidestCharacterBytes(part.charset));
}

int32_t FitKeyLength(KeyPartShape* parts, int32_t count, bool unique, bool* cut) {
  int32_t fitted[16] = {};
  if (count < 0 || count > 16) return kKeySizeInvalid;
  int64_t total = 0;
  for (int32_t i = 0; i < count; ++i) {
    fitted[i] = parts[i].prefix;
    int64_t bytes = KeyPartBytes(parts[i]);
    if (bytes > kMaxKeyBytes) {
      if (unique || !IsText(parts[i].type_code)) return kKeySizeInvalid;
      const int32_t width = parts[i].binary ? 1 : WidestCharacterBytes(parts[i].charset);
      fitted[i] = kMaxKeyBytes / width;
      bytes = static_cast<int64_t>(fitted[i]) * width;
    }
    total += bytes;
  }
  if (total > kMaxKeyBytes) return kKeySizeInvalid;
  for (int32_t i = 0; i < count; ++i) {
    if (fitted[i] == parts[i].prefix) continue;
    parts[i].prefix = fitted[i];
    if (cut != nullptr) *cut = true;
  }
  return kOk;
}

void WarnKeyCut() {
  if (DiagnosticsArea* area = CurrentDiagnostics(); area != nullptr) {
    area->Add(ConditionLevel::kWarning, 1071, "Specified key was too long; max key length is 3072 bytes");
  }
}

}  // namespace trelun
