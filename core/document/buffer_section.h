#pragma once
// Layout of a BufferSection, in memory and on the wire, and of the handles
// that address items in sections and temp sections. Sections may lie at any
// byte offset of a received document, so their fields are read and written
// through the Load/Store helpers below, never through typed pointers.
#include <cstddef>
#include <cstdint>

#include "core/memory/unaligned.h"

namespace trelun {

enum class SectionKind : uint8_t { kString = 1, kNode = 2, kCell = 3 };

// The 12 bytes every section begins with; strings follow directly.
struct BufferSectionHeader {
  uint8_t kind;          // SectionKind
  uint8_t reserved[3];   // zero
  uint32_t usedSize;     // bytes used, header included; 0 while current
  uint32_t next;         // document offset of the following section, 0 in the last
};

static_assert(offsetof(BufferSectionHeader, kind) == 0);
static_assert(offsetof(BufferSectionHeader, usedSize) == 4);
static_assert(offsetof(BufferSectionHeader, next) == 8);
static_assert(sizeof(BufferSectionHeader) == 12);

// Node and cell sections add the numbers of their neighbours of the same kind.
struct ItemSectionHeader {
  BufferSectionHeader common;
  uint16_t previousSection;  // 0 for the first
  uint16_t nextSection;      // 0 for the last
};

static_assert(offsetof(ItemSectionHeader, previousSection) == 12);
static_assert(offsetof(ItemSectionHeader, nextSection) == 14);
static_assert(sizeof(ItemSectionHeader) == 16);

constexpr uint32_t kStringItemsStart = sizeof(BufferSectionHeader);
constexpr uint32_t kNodeCellItemsStart = sizeof(ItemSectionHeader);
constexpr uint32_t kNodeSize = 48;
constexpr uint32_t kCellSize = 28;

// The last node of a full section gets this bit in its byte 2.
constexpr size_t kNodeMarkByte = 2;
constexpr uint8_t kNodeContinues = 2;
// The last cell of a full section and the first of the next one are marked
// in their byte 1.
constexpr size_t kCellMarkByte = 1;
constexpr uint8_t kCellLastOfSection = 2;
constexpr uint8_t kCellFirstOfSection = 1;

inline SectionKind SectionKindOf(const uint8_t* section) { return static_cast<SectionKind>(section[0]); }

inline uint32_t SectionUsedSize(const uint8_t* section) {
  return LoadUnaligned<uint32_t>(section, offsetof(BufferSectionHeader, usedSize));
}
inline void SetSectionUsedSize(uint8_t* section, uint32_t used) {
  StoreUnaligned(section, offsetof(BufferSectionHeader, usedSize), used);
}
inline uint32_t SectionNext(const uint8_t* section) {
  return LoadUnaligned<uint32_t>(section, offsetof(BufferSectionHeader, next));
}
inline void SetSectionNext(uint8_t* section, uint32_t next) {
  StoreUnaligned(section, offsetof(BufferSectionHeader, next), next);
}
inline uint16_t SectionPrevious(const uint8_t* section) {
  return LoadUnaligned<uint16_t>(section, offsetof(ItemSectionHeader, previousSection));
}
inline void SetSectionPrevious(uint8_t* section, uint16_t number) {
  StoreUnaligned(section, offsetof(ItemSectionHeader, previousSection), number);
}
inline uint16_t SectionFollowing(const uint8_t* section) {
  return LoadUnaligned<uint16_t>(section, offsetof(ItemSectionHeader, nextSection));
}
inline void SetSectionFollowing(uint8_t* section, uint16_t number) {
  StoreUnaligned(section, offsetof(ItemSectionHeader, nextSection), number);
}

// Section handle: section number (1 to 65535) << 16 | offset in the section.
// Temp handle: (temp section number | 0x8000) << 16 | offset, so bit 31 is set.
constexpr uint32_t kTempHandleBit = 0x80000000u;
constexpr uint16_t kTempNumberBit = 0x8000;

constexpr uint32_t MakeSectionHandle(uint16_t number, uint32_t offset) {
  return uint32_t{number} << 16 | (offset & 0xFFFF);
}
constexpr uint32_t MakeTempHandle(uint16_t number, uint32_t offset) {
  return uint32_t{static_cast<uint16_t>(number | kTempNumberBit)} << 16 | (offset & 0xFFFF);
}
constexpr uint16_t HandleSection(uint32_t handle) { return static_cast<uint16_t>(handle >> 16); }
constexpr uint32_t HandleOffset(uint32_t handle) { return handle & 0xFFFF; }
constexpr bool IsTempHandle(uint32_t handle) { return (handle & kTempHandleBit) != 0; }
// The temp section number of a temp handle, without its marking bit.
constexpr uint16_t TempHandleSection(uint32_t handle) {
  return static_cast<uint16_t>(HandleSection(handle) & ~kTempNumberBit);
}

static_assert(HandleSection(MakeSectionHandle(65535, 0x1FFFF)) == 65535 && HandleOffset(MakeSectionHandle(3, 0x1FFFF)) == 0xFFFF);
static_assert(IsTempHandle(MakeTempHandle(1, 0)) && !IsTempHandle(MakeSectionHandle(0x7FFF, 0xFFFF)));
static_assert(TempHandleSection(MakeTempHandle(0x7FFF, 12)) == 0x7FFF && HandleOffset(MakeTempHandle(5, 12)) == 12);

}  // namespace trelun
