/*
 * Turns a column definition, whose variable parts lie in an arena behind handles, into a fixed
 * column entry and a run of extra bytes. The extra bytes open with a directory of offsets,
 * followed by the parts the column has: defaults, a generated expression, a comment, enum or set
 * members. One writer serves both sizing and writing: with a null body it only advances its
 * position, so both passes take the same path and agree on the size. MakeColumnEntry makes the
 * entry, and EncodeColumnExtra then adds the place of the extra bytes to it.
 */
#include "server/catalog/schema/column_codec.h"

#include <cstring>

#include "core/catalog_base/column_types.h"
#include "core/common/result_codes.h"
#include "core/session/statement_records.h"
#include "server/catalog/schema/table_definition.h"

namespace trelun {
namespace {

// The last length that fits the one-byte form: 250 bytes take 251 in all, while 251 bytes take
// 256, five of them for the length.
constexpr int32_t kLongestShortPart = 250;

// Appends items at body + offset (or only counts them when body is null).
class ExtraWriter {
 public:
  ExtraWriter(uint8_t* body, int32_t offset) : body_(body), start_(offset), at_(offset) {}

  // A position in the body, offset included, whereas written() leaves the start out: after 40
  // bytes at offset 100, at() is 140 and written() is 40.
  int32_t at() const { return at_; }
  int32_t written() const { return at_ - start_; }

  void Bytes(const void* bytes, int32_t n) {
    if (body_ != nullptr && n > 0) std::memcpy(body_ + at_, bytes, static_cast<size_t>(n));
    at_ += n;
  }
  template <typename T>
  void Value(const T& value) {
    Bytes(&value, static_cast<int32_t>(sizeof value));
  }
  // Lengths 1 to 250 take one length byte, longer ones 255 and an int32,
  // an empty item a single 0.
  void Prefixed(const uint8_t* bytes, int32_t n) {
    if (n <= kLongestShortPart) {
      Value(static_cast<uint8_t>(n));
    } else {
      Value(kLongPartLength);
      Value(n);
    }
    Bytes(bytes, n);
  }
  // Overwrites bytes already passed and leaves the position alone; the place given counts from the
  // body's start, not the writer's.
  void Put(int32_t at, const void* bytes, int32_t n) {
    if (body_ != nullptr) std::memcpy(body_ + at, bytes, static_cast<size_t>(n));
  }

 private:
  uint8_t* body_;
  int32_t start_;
  int32_t at_;
};

template <typename R>
bool ReadDefinitionRecord(const CBaseBson& arena, uint32_t handle, R* out) {
  const uint8_t* place = ArenaBytes(arena, handle, static_cast<int32_t>(sizeof(R)));
  if (place == nullptr) return false;
  *out = LoadRecord<R>(place);
  return true;
}

// DEFAULT text and expression, then the ON UPDATE text and expression.
int32_t WriteDefaults(const CBaseBson& arena, uint32_t handle, ExtraWriter& out, ColumnExtensionDirectory& dir) {
  DefaultValueRecord value{};
  if (!ReadDefinitionRecord(arena, handle, &value)) return kNullArgument;
  // Without a text handle the default's directory fields stay 0 and nothing is written, which is
  // how DEFAULT NULL alone ends up with no extra data.
  if (value.text != 0) {
    const uint8_t* text = ArenaBytes(arena, value.text, value.text_size);
    // The default's expression follows its record directly in the arena, while the ON UPDATE one
    // has a handle of its own.
    const uint8_t* area = ArenaBytes(arena, handle + static_cast<uint32_t>(sizeof value), value.area_size);
    if (text == nullptr || area == nullptr) return kNullArgument;
    dir.default_root = static_cast<int32_t>(value.root);
    // Taken before the write, so the offset names the length prefix and not the first byte of
    // text.
    dir.default_text = out.at();
    out.Prefixed(text, value.text_size);
    dir.default_expr = out.at();
    out.Prefixed(area, value.area_size);
  }
  if (value.update_text != 0) {
    const uint8_t* text = ArenaBytes(arena, value.update_text, value.update_text_size);
    const uint8_t* area = ArenaBytes(arena, value.update_area, value.update_area_size);
    if (text == nullptr || area == nullptr) return kNullArgument;
    dir.on_update_root = static_cast<int32_t>(value.update_root);
    dir.on_update_text = out.at();
    out.Prefixed(text, value.update_text_size);
    dir.on_update_expr = out.at();
    out.Prefixed(area, value.update_area_size);
  }
  return kOk;
}

// The head, the compiled bytes, then the text with its NUL.
int32_t WriteGenerated(const CBaseBson& arena, uint32_t handle, ExtraWriter& out) {
  GeneratedColumnRecord record{};
  if (!ReadDefinitionRecord(arena, handle, &record)) return kNullArgument;
  const uint8_t* area = ArenaBytes(arena, handle + static_cast<uint32_t>(sizeof record), record.area_size);
  const uint8_t* text = ArenaBytes(arena, record.text, record.text_size);
  if (area == nullptr || text == nullptr) return kNullArgument;
  GeneratedPartHead head{};
  head.expr_length = record.area_size;
  head.root = static_cast<int32_t>(record.root);
  head.text_length = record.text_size;
  // Counted from the end of this head: 32 compiled bytes put the text at 32.
  head.text = record.area_size;
  out.Value(head);
  out.Bytes(area, record.area_size);
  out.Bytes(text, record.text_size);
  return kOk;
}

// The member block: count, (length, offset) per member, the texts without
// terminators; an empty member has offset 0. The parser's list opens with
// the "no value" pair, which is not stored.
int32_t WriteMembers(const CBaseBson& arena, uint32_t handle, ExtraWriter& out) {
  EnumValueListHead head{};
  if (!ReadDefinitionRecord(arena, handle, &head) || head.count < 1) return kNullArgument;
  // The count includes the pair that is not stored: 3 gives 2 members, and 1 gives an empty list
  // of which only the count is written. Refusing less than 1 keeps this from going negative.
  const int32_t members = head.count - 1;
  const uint32_t pairs = handle + static_cast<uint32_t>(sizeof head);
  // The whole pair array is resolved here; the loops below read their pairs without testing the
  // result.
  if (ArenaBytes(arena, pairs, members * static_cast<int32_t>(sizeof(EnumValuePair))) == nullptr) return kNullArgument;
  out.Value(members);
  // Offsets count from the member block's own start, not the body's. With 8-byte entries, members
  // a and bc put the texts at 4 + 16 = 20, so their entries are (1, 20) and (2, 21).
  int32_t text_at = static_cast<int32_t>(sizeof(int32_t)) + members * static_cast<int32_t>(sizeof(MemberListEntry));
  for (int32_t m = 0; m < members; ++m) {
    EnumValuePair pair{};
    ReadDefinitionRecord(arena, pairs + static_cast<uint32_t>(m) * sizeof pair, &pair);
    // The parser's length counts the terminator, so 3 means two bytes of text; 0 stays 0 instead
    // of becoming -1.
    const int32_t length = pair.length > 0 ? pair.length - 1 : 0;
    out.Value(MemberListEntry{length, length > 0 ? text_at : 0});
    text_at += length;
  }
  // The same order and lengths as in the first loop, so that each text lands at the offset its
  // entry gives.
  for (int32_t m = 0; m < members; ++m) {
    EnumValuePair pair{};
    ReadDefinitionRecord(arena, pairs + static_cast<uint32_t>(m) * sizeof pair, &pair);
    const int32_t length = pair.length > 0 ? pair.length - 1 : 0;
    const uint8_t* text = ArenaBytes(arena, pair.text, length);
    if (text == nullptr) return kNullArgument;
    out.Bytes(text, length);
  }
  return kOk;
}

}  // namespace

uint8_t ColumnValueType(const ColumnDefinition& definition) {
  return ConvertMySQLType(definition.type_code, definition.binary, static_cast<uint32_t>(definition.length));
}

// The extension offset and the generated flag stay 0 here until EncodeColumnExtra sets them.
TableColumnEntry MakeColumnEntry(const ColumnDefinition& definition) {
  TableColumnEntry entry{};
  entry.column_no = definition.number;
  entry.mysql_type = definition.type_code;
  entry.position = definition.number;
  entry.nullable = definition.nullable;
  entry.primary_key = definition.primary_key;
  entry.charset = definition.charset;
  entry.collation = definition.collation;
  std::memcpy(entry.name, definition.name, sizeof entry.name);
  entry.has_default = definition.has_default;
  entry.zerofill = definition.zerofill;
  entry.is_unsigned = definition.is_unsigned;
  entry.value_type = ColumnValueType(definition);
  entry.scale = static_cast<uint8_t>(definition.scale);
  entry.binary = definition.binary;
  entry.auto_increment = definition.auto_increment;
  entry.length = definition.length;
  return entry;
}

// A null body only measures; a real one needs room for *size bytes from offset. On failure *size
// stays 0 and the entry is untouched, though the body may already hold some parts.
int32_t EncodeColumnExtra(const CBaseBson& arena, const ColumnDefinition& definition, uint8_t* body, int32_t offset,
                          TableColumnEntry* entry, int32_t* size) {
  *size = 0;
  const bool defaults = definition.has_default != 0 && definition.default_value != 0;
  const bool generated = definition.generated != 0 && definition.values != 0;
  const bool comment = definition.comment[0] != '\0';
  // A generated expression and a member list share the values handle and one directory field, so a
  // generated ENUM column writes no member list.
  const bool members = !generated && definition.values != 0 &&
                       (definition.type_code == kMySqlTypeEnum || definition.type_code == kMySqlTypeSet);
  if (!defaults && !generated && !comment && !members) return kOk;
  if (body != nullptr) {
    // A column that ends up keeping nothing (DEFAULT NULL alone) must not
    // have its directory written either: the body has no room for it.
    int32_t needed = 0;
    if (int32_t rc = EncodeColumnExtra(arena, definition, nullptr, 0, nullptr, &needed); rc != kOk || needed == 0) {
      return rc;
    }
  }
  ExtraWriter out(body, offset);
  ColumnExtensionDirectory dir{};
  // Holds the directory's place with zeros, since its offsets are known only as the parts are
  // written.
  out.Value(dir);
  int32_t rc = kOk;
  if (defaults) rc = WriteDefaults(arena, definition.default_value, out, dir);
  if (rc == kOk && generated) {
    dir.members_or_generated = out.at();
    rc = WriteGenerated(arena, definition.values, out);
  }
  if (rc == kOk && comment) {
    char text[kColumnCommentField];
    std::memcpy(text, definition.comment, sizeof text);
    // A comment that fills its field without a NUL loses its last byte here, so that strlen stops
    // inside the copy.
    text[sizeof text - 1] = '\0';
    const auto n = static_cast<int32_t>(std::strlen(text));
    dir.comment = out.at();
    // The length byte counts the NUL: abc is stored as 4 and then four bytes.
    out.Value(static_cast<uint8_t>(n + 1));
    out.Bytes(text, n + 1);
  }
  if (rc == kOk && members) {
    dir.members_or_generated = out.at();
    rc = WriteMembers(arena, definition.values, out);
  }
  if (rc != kOk) return rc;
  // A column whose DEFAULT is NULL and has nothing else keeps no extra data.
  if (out.written() == static_cast<int32_t>(sizeof dir)) return kOk;
  dir.size = out.written();
  out.Put(offset, &dir, static_cast<int32_t>(sizeof dir));
  *size = out.written();
  // The measuring call inside the writing one passes no entry, so the entry changes only once the
  // bytes are in place.
  if (body != nullptr && entry != nullptr) {
    entry->extension = offset;
    entry->generated = generated ? 1 : 0;
  }
  return kOk;
}

}  // namespace trelun
