/*
 * Makes the ids and byte layouts that schema statements store. A path list from KeyPathListBytes
 * goes into IndexExtensionBytes as its key_path, and the finished extension can be put in a block
 * by PlaceVariableBytes. The two builders only fill vectors; PlaceVariableBytes writes through the
 * journal, while TakeObjectId stores straight into the header.
 */
#include "server/catalog/schema/schema_records.h"

#include <cstddef>
#include <cstring>

#include "core/common/result_codes.h"
#include "core/session/ddl_records.h"
#include "formats/layout_field.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/schema/table_definition.h"

namespace trelun {
namespace {

constexpr int32_t kLongNameAt = sizeof(IndexExtensionHead);

}  // namespace

int32_t TakeObjectId(const SystemFileImage& image, int32_t given) {
  uint8_t* header = image.header();
  const int32_t next = LAYOUT_LOAD(header, SystemFileHeader, next_object_id);
  // With the counter at 10, a given 15 leaves 16, a later given 12 leaves it at 16, and a given 0
  // then returns 16 and leaves 17.
  if (given != 0) {
    if (next <= given) LAYOUT_STORE(header, SystemFileHeader, next_object_id, given + 1);
    return given;
  }
  LAYOUT_STORE(header, SystemFileHeader, next_object_id, next + 1);
  return next;
}

int32_t PlaceVariableBytes(RecordJournal& journal, uint8_t* block, const std::vector<uint8_t>& bytes, int32_t* at) {
  // The area grows downwards: a start of 8000 and 120 bytes give 7880. The caller must have chosen
  // a block with that much room.
  const int32_t start = LAYOUT_LOAD(block, SystemBlockHead, variable_start);
  *at = start - static_cast<int32_t>(bytes.size());
  if (int32_t rc = journal.Rewrite(block, block + *at, bytes.data(), bytes.size()); rc != kOk) return rc;
  // The start moves only after the bytes are in place, so a refused first write leaves the area as
  // it was.
  return journal.Rewrite(block, block + offsetof(SystemBlockHead, variable_start), at, sizeof *at);
}

void IndexExtensionBytes(const int16_t* prefixes, const char* name, const uint8_t* separators,
                         std::vector<uint8_t>* out, std::span<const uint8_t> key_path) {
  out->clear();
  bool any_prefix = false;
  for (int k = 0; k < kIndexRecordKeyColumns; ++k) any_prefix = any_prefix || prefixes[k] != 0;
  const size_t name_length = strnlen(name, kObjectNameField);
  // A name of exactly 32 bytes still fits the record; one of 33 needs the extension.
  const bool long_name = name_length > sizeof(IndexRecord::name) || !key_path.empty();
  const uint8_t separator_length = separators != nullptr ? separators[0] : 0;
  if (!any_prefix && !long_name && separator_length == 0) return;
  IndexExtensionHead head{};
  for (int k = 0; k < kIndexRecordKeyColumns; ++k) head.key_lengths[k] = static_cast<uint16_t>(prefixes[k]);
  int32_t size = sizeof head;
  if (long_name) {
    head.long_name = kLongNameAt;
    size += kIndexLongNameSize;
  }
  if (separator_length != 0) {
    // This offset is cast to one byte, so the separators come before the key path, whose length
    // varies and whose own offset has 16 bits.
    head.separators = static_cast<uint8_t>(size);
    size += separator_length;
  }
  if (!key_path.empty()) {
    head.key_path = static_cast<int16_t>(size);
    size += static_cast<int32_t>(key_path.size());
  }
  out->assign(static_cast<size_t>(size), 0);
  std::memcpy(out->data(), &head, sizeof head);
  if (long_name) std::memcpy(out->data() + kLongNameAt, name, name_length);
  if (separator_length != 0) std::memcpy(out->data() + head.separators, separators, separator_length);
  if (!key_path.empty()) std::memcpy(out->data() + head.key_path, key_path.data(), key_path.size());
}

int32_t KeyPathListBytes(const CBaseBson& arena, uint32_t path, std::vector<uint8_t>* out) {
  out->clear();
  const uint8_t* head = ArenaBytes(arena, path, sizeof(IndexPathHead));
  if (head == nullptr) return kNullArgument;
  const uint8_t steps = head[0];
  if (steps == 0) return kExpectedExpression;
  // The step count read from the head sizes this second check, which covers the head and every
  // step before any step is read.
  const uint8_t* entries = ArenaBytes(arena, path, sizeof(IndexPathHead) + int64_t{steps} * sizeof(IndexPathStep));
  if (entries == nullptr) return kNullArgument;
  const size_t fixed = sizeof(KeyPathListHead) + size_t{steps} * sizeof(KeyPathStepEntry);
  out->assign(fixed, 0);
  (*out)[0] = steps;
  for (uint32_t s = 0; s < steps; ++s) {
    IndexPathStep step;
    std::memcpy(&step, entries + sizeof(IndexPathHead) + s * sizeof(IndexPathStep), sizeof step);
    KeyPathStepEntry entry{};
    entry.name_length = step.key_length;
    entry.flag = step.has_subscript;
    entry.array_index = static_cast<uint16_t>(step.has_subscript != 0 ? step.subscript : 0);
    // Taken before the name is appended, so it is the name's own offset. For steps "a" and "bc"
    // the names start at fixed and fixed + 2, and the list ends at fixed + 5.
    entry.name = static_cast<uint32_t>(out->size());
    const uint8_t* name = nullptr;
    if (step.key_length != 0 && (name = ArenaBytes(arena, step.key_text, step.key_length)) == nullptr) {
      // The list is partly filled here, so callers must look at the result before using it.
      return kNullArgument;
    }
    if (name != nullptr) out->insert(out->end(), name, name + step.key_length);
    // A step without a key name adds just this NUL, so its offset finds an empty string.
    out->push_back(0);
    // Written through a fresh data() because the appends above may have moved the buffer.
    std::memcpy(out->data() + sizeof(KeyPathListHead) + s * sizeof(KeyPathStepEntry), &entry, sizeof entry);
  }
  return kOk;
}

}  // namespace trelun
