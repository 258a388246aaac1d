#pragma once
// The byte layout of the "CONFIGHELPER" shared area, through which the
// server and the persistence service hand configuration changes to each
// other, and the accessors that read and write it. The entry count and the
// writer flag are read outside the semaphore as a first check, so they are
// accessed atomically; everything else is touched only under the semaphore.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trelun {

#pragma pack(push, 1)
struct SharedConfigChange {
  char section[50];  // NUL-terminated, at most 49 characters
  char key[50];      // NUL-terminated, at most 49 characters
  char value[100];   // NUL-terminated, at most 99 characters
};

struct SharedConfigLayout {
  uint32_t count;     // queued entries, 0 to 80
  uint8_t writer;     // 1 when the server queued them, 0 when another program did
  SharedConfigChange entries[80];
  uint8_t reserved[379];
};
#pragma pack(pop)

static_assert(sizeof(SharedConfigChange) == 200);
static_assert(offsetof(SharedConfigChange, key) == 50);
static_assert(offsetof(SharedConfigChange, value) == 100);
static_assert(offsetof(SharedConfigLayout, count) == 0);
static_assert(offsetof(SharedConfigLayout, writer) == 4);
static_assert(offsetof(SharedConfigLayout, entries) == 5);
static_assert(offsetof(SharedConfigLayout, reserved) == 16005);
static_assert(sizeof(SharedConfigLayout) == 0x4000);

inline constexpr size_t kSharedConfigAreaSize = sizeof(SharedConfigLayout);
inline constexpr uint32_t kSharedConfigMaxEntries = 80;
inline constexpr uint8_t kServerWriter = 1;
inline constexpr uint8_t kOtherWriter = 0;

// A view of one mapped area (4-byte aligned; a fresh area is all zero).
class SharedConfigArea {
 public:
  explicit SharedConfigArea(uint8_t* base) : base_(base) {}

  uint32_t Count() const;
  uint8_t Writer() const;
  // A new writer empties the queue.
  void Reset(uint8_t writer);

  // True when an entry of these texts fits its fields.
  static bool Fits(std::string_view section, std::string_view key, std::string_view value);
  // Appends an entry; false when the queue is full or a text does not fit.
  bool Append(std::string_view section, std::string_view key, std::string_view value);
  SharedConfigChange Entry(uint32_t index) const;
  // Keeps entries [from, count) as the new queue, in order.
  void DropFront(uint32_t from);

 private:
  std::atomic_ref<uint32_t> CountRef() const;
  std::atomic_ref<uint8_t> WriterRef() const;
  uint8_t* EntryBytes(uint32_t index) const;

  uint8_t* base_;
};

}  // namespace trelun
