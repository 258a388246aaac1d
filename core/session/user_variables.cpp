#include "core/session/user_variables.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/encoding/stored_payload.h"
#include "core/values/cell/value_cell_ops.h"
#include "core/values/conversions/hex_literal.h"
#include "core/values/conversions/member_text.h"
#include "core/values/decimal/packed_decimal.h"

namespace trelun {
namespace {

inline constexpr int32_t kHeadSize = static_cast<int32_t>(sizeof(UserVariable));
// Assignments give up looking for an older record of the name after this
// many records and make a new one; lookups search the whole ring.
inline constexpr int32_t kAssignSearchBound = 513;
// Text records grow in steps of this size, so that similar values assigned
// again fit in place.
inline constexpr int32_t kTextRecordStep = 512;

std::atomic<UserVariableSource*> g_source{nullptr};

// How a record's size follows from its value.
enum class SizeClass { Text, Decimal, Other };

// A value in the form a record keeps it.
struct StoredForm {
  uint8_t type = static_cast<uint8_t>(ValueType::Null);
  uint8_t collation = 0;
  SizeClass sizeClass = SizeClass::Other;
  const unsigned char* bytes = nullptr;
  uint32_t byteCount = 0;
  bool terminate = false;  // a NUL follows the bytes
  const ValueCell* hexLiteral = nullptr;  // the bytes are this literal's digits
  unsigned char scratch[kPackedDecimalMaxSize] = {};
  std::unique_ptr<char[]> memberText;  // a SET value's members

  int32_t Needed() const {
    switch (sizeClass) {
      case SizeClass::Text:
        return static_cast<int32_t>(byteCount + (terminate ? 1 : 0));
      case SizeClass::Decimal:
        return kPackedDecimalMaxSize;
      default:
        return 8;
    }
  }
};

void FormText(const ValueCell& value, StoredForm& form) {
  // A text's length counts its NUL; one without it keeps all its bytes.
  uint32_t length = value.Text() == nullptr ? 0 : value.length;
  if (length > 0 && value.Text()[length - 1] == '\0') --length;
  form.type = static_cast<uint8_t>(ValueType::Varchar);
  form.collation = value.collation;
  form.sizeClass = SizeClass::Text;
  form.bytes = reinterpret_cast<const unsigned char*>(value.Text());
  form.byteCount = length;
  form.terminate = true;
}

// An ENUM or SET value is kept as its members' text: the variable outlives
// the column definition the value refers to, and reads as MySQL's does.
[[nodiscard]] int32_t FormMemberText(const ValueCell& value, StoredForm& form) {
  std::string_view text;
  if (value.owner == kEnumMark) {
    text = EnumMemberText(value);
  } else {
    const size_t size = SetMemberTextSize(value);
    form.memberText.reset(new (std::nothrow) char[size + 1]);
    if (form.memberText == nullptr) return kOutOfMemory;
    WriteSetMemberText(value, form.memberText.get());
    text = std::string_view(form.memberText.get(), size);
  }
  form.type = static_cast<uint8_t>(ValueType::Varchar);
  form.sizeClass = SizeClass::Text;
  form.bytes = reinterpret_cast<const unsigned char*>(text.data());
  form.byteCount = static_cast<uint32_t>(text.size());
  form.terminate = true;
  return kOk;
}

[[nodiscard]] int32_t MakeStoredForm(const ValueCell& value, StoredForm& form) {
  if (IsMemberValue(value)) return FormMemberText(value, form);
  switch (value.type) {
    case ValueType::None:
    case ValueType::Null:
    case ValueType::ForeignRow:
    case ValueType::NoRow:
      return kOk;
    case ValueType::Char:
    case ValueType::Varchar:
    case ValueType::Clob:
    case ValueType::Json:
    case ValueType::JsonArray:
      FormText(value, form);
      return kOk;
    case ValueType::Blob:
      form.type = static_cast<uint8_t>(ValueType::Blob);
      form.sizeClass = SizeClass::Text;
      form.bytes = reinterpret_cast<const unsigned char*>(value.Text());
      form.byteCount = value.Text() == nullptr ? 0 : value.length;
      return kOk;
    case ValueType::HexLiteral:
      // A literal is a binary string: what is kept is the BLOB of its
      // bytes, decoded from its written text when the record is written.
      form.type = static_cast<uint8_t>(ValueType::Blob);
      form.sizeClass = SizeClass::Text;
      form.hexLiteral = &value;
      form.byteCount = static_cast<uint32_t>(HexLiteralByteCount(value));
      return kOk;
    case ValueType::Decimal: {
      int32_t size = 0;
      const int32_t code = StoreToBuffer(form.scratch, value, &size);
      if (code != kOk) return code;
      form.type = static_cast<uint8_t>(ValueType::Decimal);
      form.sizeClass = SizeClass::Decimal;
      form.bytes = form.scratch;
      form.byteCount = static_cast<uint32_t>(size);
      return kOk;
    }
    case ValueType::Int:
    case ValueType::Time:
    case ValueType::Date:
      form.byteCount = 4;
      break;
    default:
      form.byteCount = 8;
      break;
  }
  form.type = static_cast<uint8_t>(value.type);
  std::memcpy(form.scratch, value.payload, form.byteCount);
  form.bytes = form.scratch;
  return kOk;
}

void WriteValue(UserVariable& variable, const StoredForm& form) {
  unsigned char* area = variable.Value();
  if (form.hexLiteral != nullptr) {
    HexLiteralBytes(*form.hexLiteral, area, form.byteCount);
  } else if (form.byteCount > 0) {
    std::memcpy(area, form.bytes, form.byteCount);
  }
  if (form.terminate) area[form.byteCount] = 0;
  variable.valueType = form.type;
  variable.valueLength = static_cast<int32_t>(form.byteCount);
  variable.collation = form.collation;
}

// A name without its trailing NULs.
std::string_view NameOf(const char* name, int32_t length) {
  size_t n = name == nullptr || length < 0 ? 0 : static_cast<size_t>(length);
  while (n > 0 && name[n - 1] == '\0') --n;
  return std::string_view(name, n);
}

bool NameEquals(const UserVariable& variable, std::string_view name) {
  // Records hold the name and exactly one NUL.
  const auto stored = static_cast<size_t>(variable.valueOffset - kHeadSize - 1);
  return stored == name.size() && (stored == 0 || std::memcmp(variable.Name(), name.data(), stored) == 0);
}

int32_t Older(int32_t slot) { return slot == 0 ? kUserVariableSlots - 1 : slot - 1; }

// What FindSlot answers when no record of the name is among those searched.
inline constexpr int32_t kNoSlot = -1;

// Slot of the newest record of the name among the `bound` newest, or kNoSlot.
int32_t FindSlot(const UserVariableRing& ring, std::string_view name, int32_t bound) {
  int32_t slot = Older(ring.next);
  for (int32_t compared = 0; compared < bound; ++compared) {
    const UserVariable* variable = ring.slots[slot];
    if (variable == nullptr) return kNoSlot;
    if (NameEquals(*variable, name)) return slot;
    slot = Older(slot);
  }
  return kNoSlot;
}

// A zeroed block of `size` bytes holding the name, with the value area
// behind it; null when out of memory.
UserVariable* MakeRecord(std::string_view name, int32_t size) {
  auto* block = static_cast<unsigned char*>(std::calloc(1, static_cast<size_t>(size)));
  if (block == nullptr) return nullptr;
  auto* variable = reinterpret_cast<UserVariable*>(block);
  const auto valueOffset = static_cast<int32_t>(kHeadSize + name.size() + 1);
  if (!name.empty()) std::memcpy(block + kHeadSize, name.data(), name.size());
  variable->valueOffset = valueOffset;
  variable->valueCapacity = size - valueOffset;
  variable->valueType = static_cast<uint8_t>(ValueType::Null);
  return variable;
}

// Puts a record into the next slot, freeing the one that held it.
int32_t PushRecord(UserVariableRing& ring, UserVariable* variable) {
  const int32_t slot = ring.next;
  std::free(ring.slots[slot]);
  ring.slots[slot] = variable;
  ring.next = slot + 1 == kUserVariableSlots ? 0 : slot + 1;
  return slot;
}

int32_t RoundToTextStep(int64_t bytes) {
  return static_cast<int32_t>((bytes / kTextRecordStep + 1) * kTextRecordStep);
}

// Size of a new record of a name of nameBytes (its NUL included).
int32_t NewRecordSize(const StoredForm& form, int32_t nameBytes) {
  switch (form.sizeClass) {
    case SizeClass::Text:
      return RoundToTextStep(int64_t{nameBytes} + form.Needed() + 17);
    case SizeClass::Decimal:
      return nameBytes + 35;
    default:
      return nameBytes + 27;
  }
}

int32_t ReplacementSize(const StoredForm& form, int32_t valueOffset) {
  switch (form.sizeClass) {
    case SizeClass::Text:
      return RoundToTextStep(int64_t{valueOffset} + form.Needed() + 2);
    case SizeClass::Decimal:
      return valueOffset + 20;
    default:
      return valueOffset + 12;
  }
}

bool FitsText(int64_t bytes) { return bytes < INT32_MAX - 2 * kTextRecordStep; }

}  // namespace

UserVariableRing* NewUserVariableRing() {
  return static_cast<UserVariableRing*>(std::calloc(1, sizeof(UserVariableRing)));
}

void FreeUserVariableRing(UserVariableRing* ring) {
  if (ring == nullptr) return;
  for (UserVariable* variable : ring->slots) std::free(variable);
  std::free(ring);
}

void SetUserVariableSource(UserVariableSource* source) { g_source.store(source, std::memory_order_release); }

UserVariable* FindUserVariable(CoreSessionContext& session, const char* name, int32_t nameLength) {
  const std::string_view key = NameOf(name, nameLength);
  if (session.userVariables != nullptr) {
    const int32_t slot = FindSlot(*session.userVariables, key, kUserVariableSlots);
    if (slot != kNoSlot) return session.userVariables->slots[slot];
  }
  if (session.forwarded == 0) return nullptr;
  UserVariableSource* source = g_source.load(std::memory_order_acquire);
  UserVariable* fetched = nullptr;
  if (source == nullptr || source->FetchUserVariable(session, name, nameLength, &fetched) != kOk) return nullptr;
  return fetched;
}

int32_t SetUserVariableValue(UserVariableRing& ring, const char* name, int32_t nameLength, const ValueCell& value) {
  const std::string_view key = NameOf(name, nameLength);
  StoredForm form;
  const int32_t code = MakeStoredForm(value, form);
  if (code != kOk) return code;
  const int32_t found = FindSlot(ring, key, kAssignSearchBound);
  if (found != kNoSlot && ring.slots[found]->valueCapacity >= form.Needed()) {
    WriteValue(*ring.slots[found], form);
    return kOk;
  }
  const auto nameBytes = static_cast<int32_t>(key.size() + 1);
  if (!FitsText(int64_t{nameBytes} + form.Needed())) return kOutOfMemory;
  // An older record of the name that was too small stays, hidden by this one.
  UserVariable* variable = MakeRecord(key, NewRecordSize(form, nameBytes));
  if (variable == nullptr) return kOutOfMemory;
  WriteValue(*variable, form);
  PushRecord(ring, variable);
  return kOk;
}

int32_t ClearUserVariableValue(UserVariableRing& ring, const char* name, int32_t nameLength, int32_t capacity,
                               int32_t& slot) {
  const std::string_view key = NameOf(name, nameLength);
  capacity = std::max(capacity, 0);
  const int32_t found = FindSlot(ring, key, kAssignSearchBound);
  if (found != kNoSlot && ring.slots[found]->valueCapacity >= capacity) {
    UserVariable& variable = *ring.slots[found];
    std::memset(variable.Value(), 0, static_cast<size_t>(capacity));
    variable.valueLength = 0;
    slot = found;
    return kOk;
  }
  const auto nameBytes = static_cast<int64_t>(key.size() + 1);
  if (!FitsText(nameBytes + capacity)) return kOutOfMemory;
  UserVariable* variable = MakeRecord(key, RoundToTextStep(nameBytes + capacity + 17));
  if (variable == nullptr) return kOutOfMemory;
  slot = PushRecord(ring, variable);
  return kOk;
}

int32_t StoreUserVariableValue(UserVariable** slot, const ValueCell& value) {
  if (slot == nullptr || *slot == nullptr) return kNullArgument;
  StoredForm form;
  const int32_t code = MakeStoredForm(value, form);
  if (code != kOk) return code;
  UserVariable* variable = *slot;
  if (variable->valueCapacity < form.Needed()) {
    const int32_t valueOffset = variable->valueOffset;
    if (!FitsText(int64_t{valueOffset} + form.Needed())) return kOutOfMemory;
    const int32_t size = ReplacementSize(form, valueOffset);
    auto* larger = static_cast<UserVariable*>(std::calloc(1, static_cast<size_t>(size)));
    if (larger == nullptr) return kOutOfMemory;
    std::memcpy(larger, variable, static_cast<size_t>(valueOffset));
    larger->valueCapacity = size - valueOffset;
    std::free(variable);
    *slot = variable = larger;
  }
  WriteValue(*variable, form);
  return kOk;
}

int32_t LoadUserVariableValue(const UserVariable& variable, ValueCell& cell) {
  const auto type = static_cast<ValueType>(variable.valueType);
  const auto length = static_cast<uint32_t>(std::max(variable.valueLength, 0));
  switch (type) {
    case ValueType::Varchar:
      // The NUL after the text is part of a VARCHAR's length.
      cell.SetStringRef(reinterpret_cast<const char*>(variable.Value()), length + 1, variable.collation);
      return kOk;
    case ValueType::Int:
    case ValueType::Bigint:
    case ValueType::Double:
    case ValueType::DateTime:
    case ValueType::Blob:
    case ValueType::Null:
    case ValueType::Time:
    case ValueType::Date:
    case ValueType::Decimal:
      return LoadFromBuffer(type, variable.Value(), length, cell);
    default:
      cell.Clear();
      cell.type = type;
      std::memcpy(cell.payload, variable.Value(), std::min<size_t>(length, sizeof cell.payload));
      return kOk;
  }
}

}  // namespace trelun
