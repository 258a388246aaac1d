#pragma once
// The bytes a column definition's variable part takes in its dictionary
// record, from the lengths that the definition's parser reads.
#include <cstdint>

namespace trelun {

struct FieldDefineLengths {
  // The first extension record (default, ON UPDATE, comment, generated
  // texts): present when its presence byte is set and it has an offset.
  bool has_first_extension = false;
  uint32_t first_extension_texts[4] = {};
  // The NUL-terminated text held inline in the definition; 0 when empty.
  uint32_t inline_text_length = 0;
  // The second extension record: present when its flag is set and it has
  // an offset; its two lengths.
  bool has_second_extension = false;
  uint32_t second_extension_lengths[2] = {};
  // ENUM (247) and SET (248) columns without a second extension: the member
  // list's count and the members' lengths summed.
  uint8_t mysql_type = 0;
  bool has_member_list = false;
  uint32_t member_count = 0;
  uint64_t member_bytes = 0;
};

// A text's length with its prefix: 1 byte up to 250, 5 bytes beyond.
uint64_t PrefixedTextSize(uint32_t length);

// 0 when the definition has no variable part, else its bytes plus 40.
uint64_t GetFieldDefineSize(const FieldDefineLengths& lengths);

}  // namespace trelun
