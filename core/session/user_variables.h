#pragma once
// User variables (the @name variables of SQL) of one session: a ring of 1024
// slots, each holding one heap record with the variable's name and its value
// in stored form. A new variable, or a value that outgrows its record, takes
// the next slot, so a full ring reuses its oldest slot. Lookups go from the
// newest slot backwards: the newest record of a name hides older ones. Names
// are case-sensitive; trailing NULs of a name do not count.
//
// A ring belongs to its session and is used only by the thread that runs
// the session's statements; it takes no lock.
#include <cstdint>

#include "core/locks/core_session_context.h"
#include "core/values/cell/value_cell.h"

namespace trelun {

// One variable, one heap block: this 14-byte head, the name with one NUL,
// then the value area (valueCapacity bytes).
//
// Stored value by the cell's type:
//   none, NULL, no-row markers   nothing; type NULL
//   INT, TIME, DATE              the 32-bit payload
//   texts and JSON               the text and a NUL; type VARCHAR, length
//                                without the NUL, the cell's collation
//   BLOB, hexadecimal literal    the bytes; type BLOB
//   DECIMAL                      the packed form
//   any other type               the 8-byte payload
struct __attribute__((packed)) UserVariable {
  int32_t valueOffset;    // from the start of the block: 14 + name bytes
  int32_t valueLength;
  int32_t valueCapacity;
  uint8_t valueType;      // ValueType of the stored form
  uint8_t collation;      // collation byte of a text value

  const char* Name() const { return reinterpret_cast<const char*>(this) + sizeof(UserVariable); }
  const unsigned char* Value() const { return reinterpret_cast<const unsigned char*>(this) + valueOffset; }
  unsigned char* Value() { return reinterpret_cast<unsigned char*>(this) + valueOffset; }
};
static_assert(sizeof(UserVariable) == 14);

inline constexpr int32_t kUserVariableSlots = 1024;

struct UserVariableRing {
  int32_t next;  // slot of the next new record; the newest is next - 1
  UserVariable* slots[kUserVariableSlots];
};

// An empty ring (zeroed), or null when out of memory.
UserVariableRing* NewUserVariableRing();
// Frees the ring and every record in it; null is ignored.
void FreeUserVariableRing(UserVariableRing* ring);

// The session's record of the name (nameLength bytes; trailing NULs
// ignored), or null. A session forwarded by a cluster peer asks the cluster
// for a name it does not hold.
UserVariable* FindUserVariable(CoreSessionContext& session, const char* name, int32_t nameLength);

// Assigns a value: in place when the newest record of the name has room, else
// in a new record in the next slot. Returns kOk, kOutOfMemory, or the code of
// the DECIMAL packing; on failure the ring is unchanged.
[[nodiscard]] int32_t SetUserVariableValue(UserVariableRing& ring, const char* name, int32_t nameLength, const ValueCell& value);

// Makes sure a record of the name with at least `capacity` bytes of value area
// exists and is empty (length 0; a found record keeps its type, a new one is
// NULL), and gives its slot. Returns kOk or kOutOfMemory.
[[nodiscard]] int32_t ClearUserVariableValue(UserVariableRing& ring, const char* name, int32_t nameLength,
                                             int32_t capacity, int32_t& slot);

// Stores a value into the record of a slot that ClearUserVariableValue gave,
// replacing the record by a larger one when needed. Returns kOk, kOutOfMemory,
// kNullArgument for an empty slot, or the code of the DECIMAL packing.
[[nodiscard]] int32_t StoreUserVariableValue(UserVariable** slot, const ValueCell& value);

// Sets the cell from a record. The cell refers to the record's bytes (a text
// reads back as a VARCHAR whose length counts its NUL) and must not outlive the
// record. Returns kOk or the code of an unreadable DECIMAL.
[[nodiscard]] int32_t LoadUserVariableValue(const UserVariable& variable, ValueCell& cell);

// What the cluster gives a forwarded session: the variable fetched from the
// master and stored in the session's ring (ClearUserVariableValue and
// StoreUserVariableValue), or a code. Implemented by the cluster.
class UserVariableSource {
 public:
  [[nodiscard]] virtual int32_t FetchUserVariable(CoreSessionContext& session, const char* name, int32_t nameLength,
                                    UserVariable** record) = 0;

 protected:
  ~UserVariableSource() = default;
};

// Installs the cluster's source (null: none, forwarded lookups find nothing).
void SetUserVariableSource(UserVariableSource* source);

}  // namespace trelun
