/*
 * Adds up the size of a column definition's variable part; the 40 fixed bytes count only when some
 * part is present.
 */
#include "server/catalog/dictionary/field_define_size.h"

#include "core/catalog_base/table_field_info.h"

namespace trelun {
namespace {

constexpr uint64_t kFixedPart = 40;
constexpr uint32_t kShortTextLimit = 250;
constexpr uint8_t kMySqlTypeEnum = 247;

}  // namespace

uint64_t PrefixedTextSize(uint32_t length) { return uint64_t{length} + (length <= kShortTextLimit ? 1 : 5); }

uint64_t GetFieldDefineSize(const FieldDefineLengths& lengths) {
  uint64_t a = 0;
  if (lengths.has_first_extension) {
    for (uint32_t text : lengths.first_extension_texts) a += PrefixedTextSize(text);
  }
  if (lengths.inline_text_length != 0) a += uint64_t{lengths.inline_text_length} + 2;
  // A second extension ends the sum here, so a member list is not counted beside it.
  if (lengths.has_second_extension) {
    return a + lengths.second_extension_lengths[0] + lengths.second_extension_lengths[1] + 20 + kFixedPart;
  }
  const bool member_type = lengths.mysql_type == kMySqlTypeEnum || lengths.mysql_type == kMySqlTypeSet;
  // Three members with 5 bytes of names add 8 * 3 + 4 + 5 = 33, giving 73 in all if nothing else
  // is present.
  if (member_type && lengths.has_member_list) a += 8 * uint64_t{lengths.member_count} + 4 + lengths.member_bytes;
  return a == 0 ? 0 : a + kFixedPart;
}

}  // namespace trelun
