#pragma once
// A small system file with one block each of databases, objects, tables and
// indexes, every record kind the load reads and every optional part: a
// graph object, a table with default, ON UPDATE, comment, ENUM members and
// a generated column, stored expressions of the older layout (the file is
// of version 3), indexes with a full extension and a JSON key path, and a
// view of two columns. The
// damage test and the fuzz target change its bytes and load it again.
#include <cstring>
#include <span>
#include <vector>

#include "formats/layout_field.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_header_fields.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_record_write.h"
#include "formats/system_file_records.h"
#include "server/catalog/load/foreign_key_record.h"
#include "server/catalog/load/load_context.h"
#include "server/catalog/load/view_record.h"
#include "server/catalog/load/sequence_record.h"
#include "server/catalog/tests/dictionary_load/record_builders.h"

namespace trelun::testing {

inline constexpr int64_t kSampleImageSize = 0x84000 + 6 * 0x40000;
inline constexpr int64_t kSampleStamp = 0x100;

// The upgrade's transaction, always available.
class SampleUpgrade final : public UpgradeTransaction {
 public:
  int32_t Start(int64_t* stamp) override {
    *stamp = 0x200;
    return 0;
  }
  void End(bool) override {}
};

struct SampleImage {
  std::vector<uint8_t> bytes;
  // Offsets of the blocks whose records the damage goes into.
  int64_t objects = 0;
  int64_t tables = 0;
  int64_t indexes = 0;
  int64_t views = 0;
  int64_t sequences = 0;
  int64_t foreign_keys = 0;
};

inline int64_t AddSampleRecord(const SystemFileImage& image, OBJECTID kind, std::span<const uint8_t> fixed,
                               std::span<const uint8_t> variable) {
  SystemBlockRef block;
  if (AllocateSystemBlock(image, kind, 4096, kSampleStamp, &block) != 0) return 0;
  AddedRecord added;
  if (AddSystemRecord(image, block.data, fixed, variable, kSampleStamp, &added) != 0) return 0;
  return block.offset;
}

inline SampleImage BuildSampleImage() {
  SampleImage sample;
  sample.bytes.assign(kSampleImageSize, 0);
  const SystemFileImage image(sample.bytes.data(), sample.bytes.size());
  WriteSystemFileGeometry(image, kSampleImageSize, kSampleStamp);
  LAYOUT_STORE(image.header(), SystemFileHeader, format_version, 0x03000000u);
  DatabaseRecord database{};
  std::memcpy(database.name, "Trelun", 6);
  database.charset = database.collation = 33;
  AddSampleRecord(image, 11, {reinterpret_cast<const uint8_t*>(&database), sizeof database}, {});

  const uint8_t slot[24] = {};
  const auto graph = ObjectRecordData(ObjectHead(200, 2, "G", 0), {ObjectColumn(1, "ID"), ObjectColumn(2, "N", 6, 30)},
                                      {ObjectColumn(1, "W")});
  sample.objects = AddSampleRecord(image, 2, slot, graph);
  AddSampleRecord(image, 2, slot, ObjectRecordData(ObjectHead(201, 1, "M", 0), {ObjectColumn(1, "K")}));

  TableRecordBuilder table(300, "T", 0);
  ColumnParts first;
  first.default_text = "x";
  first.default_expr = OldLayoutExpression("b", "hello");
  first.default_root = 8;
  first.comment = "note";
  first.on_update_text = "NOW()";
  table.Column(TableColumn(1, "a", 15, 70000), first);
  ColumnParts members;
  members.members = {"r", "g"};
  table.Column(TableColumn(2, "b", kMySqlTypeEnum, 3), members);
  ColumnParts generated;
  generated.generated_expr = OldLayoutExpression("a", "xy");
  generated.generated_root = 8;
  generated.generated_text = "a+1";
  TableColumnEntry virtual_column = TableColumn(3, "c");
  virtual_column.generated = 1;
  table.Column(virtual_column, generated);
  sample.tables = AddSampleRecord(image, 10, slot, table.Build());

  const IndexRecord plain = IndexRecordOf(400, 300, "I1", 0, {1, 2});
  sample.indexes = AddSampleRecord(image, 3, {reinterpret_cast<const uint8_t*>(&plain), sizeof plain}, {});
  IndexRecord json = IndexRecordOf(401, 200, "J", 0, {254, 1}, 2, 11);
  json.extension_layout = kIndexFullExtension;
  ByteBuilder extension;
  IndexExtensionHead head{};
  head.separators = 20;
  head.key_path = 26;
  extension.AppendValue(head);
  const uint8_t separators[] = {6, 'a', 0, 'b', 'c', 0};
  extension.Append(separators, sizeof separators);
  extension.AppendValue(KeyPathListHead{1, {}});
  extension.AppendValue(KeyPathStepEntry{3, 0, 0, 12});
  extension.Append("tag", 3);
  const int64_t block = AddSampleRecord(image, 3, {reinterpret_cast<const uint8_t*>(&json), sizeof json},
                                        extension.bytes);
  // The record carries the offset of the extension itself.
  uint8_t* record = sample.bytes.data() + block + 60 + 72;
  const int32_t piece = LoadUnaligned<int32_t>(record, 68);
  StoreUnaligned<int32_t>(record, 68, piece + 20);
  IndexRecord on_relation = IndexRecordOf(402, 200, "R", 0, {1});
  on_relation.owner_kind = kIndexOnCompanion;
  AddSampleRecord(image, 3, {reinterpret_cast<const uint8_t*>(&on_relation), sizeof on_relation}, {});
  const char text[] = "CREATE VIEW V AS SELECT a, b FROM T";
  ByteBuilder view_data;
  view_data.Append(text, sizeof text - 1);
  const char* const columns[] = {"a", "b"};
  for (uint8_t k = 0; k < 2; ++k) {
    ViewColumnEntry column{};
    column.column_number = static_cast<uint8_t>(k + 1);
    column.value_type = 1;
    Name(column.name, columns[k]);
    view_data.AppendValue(column);
  }
  ViewRecord view{};
  view.written = 1;
  view.select_offset = 17;
  view.select_length = sizeof text - 1 - 17;
  view.data_length = static_cast<int32_t>(view_data.bytes.size());
  view.view_id = 500;
  Name(view.name, "V");
  view.text_length = sizeof text - 1;
  view.column_list_size = 2 * sizeof(ViewColumnEntry);
  view.plan_offset = view.column_list_offset = sizeof text - 1;
  sample.views = AddSampleRecord(image, 5, {reinterpret_cast<const uint8_t*>(&view), sizeof view}, view_data.bytes);
  SequenceRecord sequence{};
  Name(sequence.name, "S");
  sequence.stored_value = 1000;
  sequence.maximum_value = INT64_MAX;
  sequence.increment = 1;
  sequence.cache_size = 20;
  sample.sequences =
      AddSampleRecord(image, 4, {reinterpret_cast<const uint8_t*>(&sequence), sizeof sequence}, {});
  // A key of T on itself and one waiting for a table Q.
  StoredForeignKeyRecord self{};
  Name(self.name, "T_ibfk_1");
  Name(self.referenced_table, "T");
  Name(self.referenced_columns[0], "a");
  self.column_count = 1;
  self.object_id = 200;
  self.referenced_object_id = 200;
  self.columns[0] = 1;
  self.referenced_column_numbers[0] = 1;
  sample.foreign_keys = AddSampleRecord(image, system_kind::kForeignKeys, {reinterpret_cast<const uint8_t*>(&self), sizeof self}, {});
  StoredForeignKeyRecord pending = self;
  Name(pending.name, "T_ibfk_2");
  Name(pending.referenced_table, "Q");
  pending.referenced_object_id = 0;
  pending.referenced_column_numbers[0] = 0;
  AddSampleRecord(image, system_kind::kForeignKeys, {reinterpret_cast<const uint8_t*>(&pending), sizeof pending}, {});
  return sample;
}

}  // namespace trelun::testing
