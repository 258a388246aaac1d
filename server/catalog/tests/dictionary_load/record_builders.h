#pragma once
// Builders of the record data the loaders read: object records, table
// records with their column extensions, index records and stored
// expressions, laid out through the loaders' own layout structs.
#include <cstring>
#include <string>
#include <vector>

#include "server/catalog/load/index_record.h"
#include "server/catalog/load/object_record.h"
#include "server/catalog/load/table_record.h"
#include "server/catalog/load/value_node.h"

namespace trelun::testing {

template <size_t N>
void Name(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(text.size(), N));
}

class ByteBuilder {
 public:
  int32_t Append(const void* data, size_t size) {
    const auto at = static_cast<int32_t>(bytes.size());
    const auto* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
    return at;
  }
  template <typename T>
  int32_t AppendValue(const T& value) {
    return Append(&value, sizeof value);
  }
  template <typename T>
  void Put(int32_t at, const T& value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
  }
  std::vector<uint8_t> bytes;
};

inline ObjectColumnEntry ObjectColumn(uint8_t number, const std::string& name, uint8_t value_type = 1,
                                      uint8_t length = 4) {
  ObjectColumnEntry entry{};
  entry.column_no = number;
  entry.value_type = value_type;
  entry.length = length;
  entry.nullable = 1;
  Name(entry.name, name);
  return entry;
}

inline std::vector<uint8_t> ObjectRecordData(ObjectRecordHead head, const std::vector<ObjectColumnEntry>& columns,
                                             const std::vector<ObjectColumnEntry>& companion = {}) {
  head.column_count = static_cast<uint8_t>(columns.size());
  head.companion_column_count = static_cast<uint8_t>(companion.size());
  ByteBuilder out;
  out.AppendValue(head);
  for (const auto& c : columns) out.AppendValue(c);
  for (const auto& c : companion) out.AppendValue(c);
  return out.bytes;
}

inline ObjectRecordHead ObjectHead(int32_t id, uint8_t kind, const std::string& name, uint8_t database) {
  ObjectRecordHead head{};
  head.object_id = id;
  head.kind = kind;
  head.max_trans = 4;
  head.database_no = database;
  head.file_no = 2;
  Name(head.name, name);
  return head;
}

inline TableColumnEntry TableColumn(uint8_t number, const std::string& name, uint8_t mysql_type = 3,
                                    int32_t length = 11) {
  TableColumnEntry entry{};
  entry.column_no = number;
  entry.position = number;
  entry.mysql_type = mysql_type;
  entry.nullable = 1;
  entry.charset = 33;
  entry.collation = 33;
  entry.length = length;
  Name(entry.name, name);
  return entry;
}

// A column's extension parts; empty ones are left out.
struct ColumnParts {
  std::string default_text;
  std::vector<uint8_t> default_expr;
  int32_t default_root = 0;
  std::string comment;  // stored with its NUL
  std::vector<std::string> members;  // declared members; member 0 is added
  std::vector<uint8_t> generated_expr;
  int32_t generated_root = 0;
  std::string generated_text;
  std::string on_update_text;
};

// Table record data: head, entries, then the extensions. Offsets count
// from `origin` bytes into the data (0 for a whole record).
class TableRecordBuilder {
 public:
  TableRecordBuilder(int32_t id, const std::string& name, uint8_t database) {
    head_.table_id = id;
    head_.kind = 7;
    head_.max_trans = 4;
    head_.database_no = database;
    head_.file_no = 3;
    head_.charset = 33;
    head_.create_time = 45000.5;
    Name(head_.name, name);
  }
  TableRecordHead& head() { return head_; }
  void Column(const TableColumnEntry& entry, const ColumnParts& parts = {}) {
    columns_.push_back(entry);
    parts_.push_back(parts);
  }
  std::vector<uint8_t> Build() {
    ByteBuilder out;
    head_.column_count = head_.first_piece_entries = head_.entries_to_consume =
        static_cast<uint8_t>(columns_.size());
    out.AppendValue(head_);
    const int32_t entries = out.Append(nullptr, 0);
    for (auto& c : columns_) out.AppendValue(c);
    for (size_t k = 0; k < columns_.size(); ++k) {
      const int32_t extension = Extension(out, parts_[k], 0);
      if (extension != 0) out.Put(entries + static_cast<int32_t>(k * sizeof(TableColumnEntry)) + 52, extension);
    }
    return out.bytes;
  }
  // The extension of one column appended to `out`, offsets counting from
  // `origin`; 0 when the column has none.
  static int32_t Extension(ByteBuilder& out, const ColumnParts& parts, int32_t origin);

  static void Prefixed(ByteBuilder& out, const void* data, size_t size) {
    if (size < 255) {
      out.AppendValue(static_cast<uint8_t>(size));
    } else {
      out.AppendValue(uint8_t{255});
      out.AppendValue(static_cast<int32_t>(size));
    }
    out.Append(data, size);
  }

  const std::vector<TableColumnEntry>& columns() const { return columns_; }
  const std::vector<ColumnParts>& parts() const { return parts_; }

 private:
  TableRecordHead head_{};
  std::vector<TableColumnEntry> columns_;
  std::vector<ColumnParts> parts_;
};

inline int32_t TableRecordBuilder::Extension(ByteBuilder& out, const ColumnParts& parts, int32_t origin) {
  const bool any = !parts.default_text.empty() || !parts.default_expr.empty() || !parts.comment.empty() ||
                   !parts.members.empty() || !parts.generated_expr.empty() || !parts.on_update_text.empty();
  if (!any) return 0;
  ColumnExtensionDirectory dir{};
  const int32_t at = out.AppendValue(dir);
  auto here = [&] { return static_cast<int32_t>(out.bytes.size()) - origin; };
  if (!parts.default_text.empty()) {
    dir.default_text = here();
    Prefixed(out, parts.default_text.data(), parts.default_text.size());
  }
  if (!parts.default_expr.empty()) {
    dir.default_expr = here();
    dir.default_root = parts.default_root;
    Prefixed(out, parts.default_expr.data(), parts.default_expr.size());
  }
  if (!parts.on_update_text.empty()) {
    dir.on_update_text = here();
    Prefixed(out, parts.on_update_text.data(), parts.on_update_text.size());
  }
  if (!parts.comment.empty()) {
    dir.comment = here();
    out.AppendValue(static_cast<uint8_t>(parts.comment.size() + 1));
    out.Append(parts.comment.c_str(), parts.comment.size() + 1);
  }
  if (!parts.members.empty()) {
    dir.members_or_generated = here();
    const int32_t list = static_cast<int32_t>(out.bytes.size());
    const auto count = static_cast<int32_t>(parts.members.size());
    out.AppendValue(count);
    const int32_t entries = out.Append(nullptr, 0);
    for (int32_t m = 0; m < count; ++m) out.AppendValue(MemberListEntry{});
    for (int32_t m = 0; m < count; ++m) {
      const std::string& text = parts.members[m];
      const int32_t text_at = out.Append(text.data(), text.size());
      const auto length = static_cast<int32_t>(text.size());
      out.Put(entries + m * 8, MemberListEntry{length, length > 0 ? text_at - list : 0});
    }
  }
  if (!parts.generated_expr.empty()) {
    dir.members_or_generated = here();
    GeneratedPartHead head{};
    head.expr_length = static_cast<int32_t>(parts.generated_expr.size());
    head.root = parts.generated_root;
    head.text_length = static_cast<int32_t>(parts.generated_text.size() + 1);
    head.text = head.expr_length;
    out.AppendValue(head);
    out.Append(parts.generated_expr.data(), parts.generated_expr.size());
    out.Append(parts.generated_text.c_str(), parts.generated_text.size() + 1);
  }
  dir.size = static_cast<int32_t>(out.bytes.size()) - at;
  out.Put(at, dir);
  return at - origin;
}

inline IndexRecord IndexRecordOf(int32_t id, int32_t object_id, const std::string& name, uint8_t database,
                                 std::vector<uint8_t> keys, uint8_t index_kind = 0, uint8_t index_type = 2) {
  IndexRecord record{};
  record.index_id = id;
  record.object_id = object_id;
  record.owner_kind = 7;
  record.database_no = database;
  record.index_type = index_type;
  record.index_kind = index_kind;
  record.file_no = 4;
  Name(record.name, name);
  for (size_t k = 0; k < keys.size() && k < 8; ++k) record.key_columns[k] = keys[k];
  return record;
}

// A stored expression of one node `column <op> literal`, its value nodes
// in the older layout: the node at 8, the column reference at 24 and the
// literal after it. The root is at 8.
inline std::vector<uint8_t> OldLayoutExpression(const std::string& column, const std::string& literal) {
  ByteBuilder out;
  out.Append(std::string(8, '\0').data(), 8);
  const int32_t node = out.Append(std::string(16, '\0').data(), 16);
  auto value = [&](const std::string& text, uint8_t flag) {
    OldValueNodeHead head{};
    head.type = 6;
    head.flag = flag;
    head.attribute2 = 0x22;
    head.attribute5 = 0x55;
    head.payload_low = 0x1111;
    head.payload_high = 0x2222;
    head.text_length = static_cast<int32_t>(text.size());
    const int32_t at = out.AppendValue(head);
    out.Append(text.data(), text.size());
    return at;
  };
  const int32_t left = value(column, 7);
  const int32_t right = value(literal, 0);
  uint8_t record[16] = {0, 0, 1};
  std::memcpy(record + 8, &left, 4);
  std::memcpy(record + 12, &right, 4);
  std::memcpy(out.bytes.data() + node, record, sizeof record);
  return out.bytes;
}

}  // namespace trelun::testing
