#pragma once
// The byte layout of a stored JSON value: a directory of containers and
// their members (the key index), then the document's text in normal form.
// Every container (the root always, even a scalar root) has a header; each
// header is followed by one entry per member or element, in member order;
// then come the directories of the containers nested in it, depth first.
// Directory offsets count from the directory's first byte, text offsets
// from the text's first byte; all little-endian.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace trelun {

static_assert(std::endian::native == std::endian::little, "the stored layout is the host's little-endian one");

struct JsonContainerHeader {
  uint16_t member_count;
  uint16_t zero;
  // Just past this header, its entries and the directories nested in it;
  // for the root that is where the text starts.
  int32_t end_offset;
  // The container's text with its brackets; for the root the whole text.
  int32_t text_length;
};
static_assert(sizeof(JsonContainerHeader) == 12);
static_assert(offsetof(JsonContainerHeader, zero) == 2);
static_assert(offsetof(JsonContainerHeader, end_offset) == 4);
static_assert(offsetof(JsonContainerHeader, text_length) == 8);

#pragma pack(push, 1)
struct JsonMemberEntry {
  uint8_t kind;          // JsonNodeKind
  uint8_t key_length;    // the name's bytes without quotes; kJsonElementKey for an element
  uint16_t reserved;     // 0
  // A string without its quotes, a container without its brackets, other
  // values whole; kJsonLongValue from that length on (the reader takes the
  // length from the text or from the container's header).
  uint16_t value_length;
  int32_t key_offset;    // the name's first byte after its quote; an element's value + 1
  // A string's first byte after its quote, a container's header in the
  // directory, another value's first byte.
  int32_t target;
};
#pragma pack(pop)
static_assert(sizeof(JsonMemberEntry) == 14);
static_assert(offsetof(JsonMemberEntry, key_length) == 1);
static_assert(offsetof(JsonMemberEntry, reserved) == 2);
static_assert(offsetof(JsonMemberEntry, value_length) == 4);
static_assert(offsetof(JsonMemberEntry, key_offset) == 6);
static_assert(offsetof(JsonMemberEntry, target) == 10);

inline constexpr uint8_t kJsonElementKey = 254;
inline constexpr uint16_t kJsonLongValue = 65535;

}  // namespace trelun
