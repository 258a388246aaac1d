// CREATE TABLE: the checks of both phases, the records, the storage, the
// descriptors, and the undo of all of them when a step fails.
#include "server/catalog/schema/create_table.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <strings.h>
#include <vector>

#include "core/catalog_base/column_collation.h"
#include "core/common/diagnostics_area.h"
#include "core/common/result_codes.h"
#include "core/encoding/index_key_type.h"
#include "core/session/ddl_records.h"
#include "core/locks/lock_pair.h"
#include "core/log/trace.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_stamp.h"
#include "server/catalog/dictionary/change_stamps.h"
#include "server/catalog/dictionary/check_constraint_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/table_lock_fields.h"
#include "server/catalog/dictionary/unique_names.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/load/record_builds.h"
#include "server/catalog/load/table_record.h"
#include "server/catalog/schema/column_codec.h"
#include "server/catalog/schema/creation_time.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/hash_key_node.h"
#include "server/catalog/schema/schema_records.h"
#include "server/catalog/schema/table_definition.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// Set by InjectAddTableFault and read at the steps that can be made to fail. Relaxed order is
// enough because no other data is published through it. It holds one fault at a time.
std::atomic<AddTableFault> g_fault{AddTableFault::kNone};
bool Injected(AddTableFault fault) { return g_fault.load(std::memory_order_relaxed) == fault; }

// Table and tree files go in pairs: type 10 with type 11 for cached tables, type 2 with type 3 for
// memory tables. ChooseFiles keeps both files of a table within one pair, while the KV type serves
// either.
constexpr uint8_t kTableFile = 10;
// MySQL's number of the note CREATE TABLE IF NOT EXISTS gives for a table that exists.
constexpr uint16_t kTableExistsNumber = 1050;
constexpr uint8_t kIndexFile = 11;
constexpr uint8_t kMemoryDataFile = 2;
constexpr uint8_t kMemoryTreeFile = 3;
constexpr uint8_t kKvFile = 4;
constexpr uint8_t kLastHashKeyType = 9;
constexpr uint8_t kLastKeyType = 28;
// A key declared with type 16 is stored as type 28. PlanKeys does the mapping, so records and
// storage see 28 while the definition keeps 16.
constexpr uint8_t kStoredAs28 = 16;
constexpr uint8_t kTypeBigint = 2;
constexpr int32_t kTableHead = sizeof(TableRecordHead);
constexpr int32_t kEntrySize = sizeof(TableColumnEntry);
constexpr int32_t kPieceHead = sizeof(RecordPieceHead);
constexpr uint16_t kFewestTransSlots = 2;
constexpr uint16_t kMostTransSlots = kMaxTableTransSlots;
static_assert(kMostTransSlots <= 255, "the count is stored in one byte");

// File numbers of one table. 0 means that no file was found, which works because slot 0 belongs to
// the system file and can hold no table or key.
struct FileSlots {
  uint8_t data = 0;
  uint8_t tree = 0;
  uint8_t kv = 0;
};

// Types 1 to 9 are hash keys. 0 is not one: it means no key type at all, and CheckDefinition
// refuses it.
bool IsHashKey(uint8_t type) { return type >= 1 && type <= kLastHashKeyType; }

// The first registered file of `type`, or 0. Slot 0 holds the system file.
uint8_t FirstFileOfType(SchemaFileTable& files, uint8_t type) {
  // The counter is wider than the slot number on purpose: a uint8_t would wrap from 255 to 0 and
  // the loop would never end.
  for (int32_t n = 1; n < 256; ++n) {
    if (files.FileType(static_cast<uint8_t>(n)) == type) return static_cast<uint8_t>(n);
  }
  return 0;
}

// The slots of the three names, or the first file of each kind when a name
// is absent: a table in a cached table file keeps its B-tree keys in a
// cached index file, one in a memory data file in a memory B-tree file;
// a copy made LIKE a memory table is a memory table in the same file.
// 306 for a name that matches no file (*missing names it), 326 for a name
// of a file of the wrong type or a B-tree file of the other kind of table.
int32_t ChooseFiles(SchemaFileTable& files, const AddTableCall& call, const ObjectInfo* like_source,
                    FileSlots* slots, const char** missing) {
  *missing = nullptr;
  // Each row pairs a name with the two file types it may have and the slot it fills. The KV row
  // repeats its type because only one is allowed. This pass accepts a tree file of either kind;
  // whether it fits the data file is checked at the end, once that file is known.
  struct Named {
    const char* name;
    uint8_t first_type;
    uint8_t second_type;
    uint8_t* slot;
  } named[] = {{call.data_file, kMemoryDataFile, kTableFile, &slots->data},
               {call.tree_file, kMemoryTreeFile, kIndexFile, &slots->tree},
               {call.kv_file, kKvFile, kKvFile, &slots->kv}};
  for (const Named& n : named) {
    if (n.name == nullptr) continue;
    uint8_t slot = 0;
    if (files.FindFileByName(n.name, &slot) != kOk) {
      *missing = n.name;
      return kTableDataFileNotFound;
    }
    const uint8_t type = files.FileType(slot);
    if (type != n.first_type && type != n.second_type) return kTableFileTypeIncorrect;
    *n.slot = slot;
  }
  // Without a name, LIKE on a memory table reuses the source's own file. A source in a cached file
  // does not hand its file on: the first cached table file is taken, as for a plain CREATE TABLE.
  if (call.data_file == nullptr) {
    const bool memory_source = like_source != nullptr && files.FileType(like_source->m_nFileNo) == kMemoryDataFile;
    slots->data = memory_source ? like_source->m_nFileNo : FirstFileOfType(files, kTableFile);
  }
  // The kind of the data file decides the tree type, so the defaults below can only be chosen
  // after the data slot is settled.
  const bool memory = slots->data != 0 && files.FileType(slots->data) == kMemoryDataFile;
  const uint8_t tree_type = memory ? kMemoryTreeFile : kIndexFile;
  if (call.tree_file == nullptr) slots->tree = FirstFileOfType(files, tree_type);
  if (call.kv_file == nullptr) slots->kv = FirstFileOfType(files, kKvFile);
  // This catches a named tree file of the other kind, for example a type 11 file with a type 2
  // data file. A tree slot of 0 passes, since a table without B-tree keys needs none;
  // CheckDefinition refuses it when a key does.
  if (slots->tree != 0 && files.FileType(slots->tree) != tree_type) return kTableFileTypeIncorrect;
  return kOk;
}

// Log lines of one statement, all naming the same table. The class keeps the two pointers without
// copying the text, so the caller's strings must outlive it; WithCheckedDefinition holds the table
// name in a local for that reason.
class Messages {
 public:
  Messages(const char* operation, const char* table) : operation_(operation), table_(table) {}
  void Exists(MessageCode code) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，发现同名的对象已经存在，对象名：%s",
                    "When you add the table, you find that the object with the same name already exists, the object "
                    "name: %s"),
          table_);
  }
  void FewColumns(MessageCode code) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，表带的列数太少，对象名：%s，列数：%d",
                    "When adding a table, the number of columns in the table band is too small, object name: %s, "
                    "column number: %d"),
          table_, 0);
  }
  void ColumnOrder(MessageCode code, int32_t found) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，表带的列序不正确，对象名：%s，不正确列序号：%d",
                    "When adding a table, the column order of the watchband is incorrect, object name: %s, incorrect "
                    "column number: %d"),
          table_, found);
  }
  // The name can be null when the statement gave none and no file of the kind is registered. An
  // empty string is printed then, since %s must not get a null pointer.
  void File(MessageCode code, const char* kind_chinese, const char* kind_english, const char* name) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，给定的%s文件没找到，对象名：%s，文件名：%s",
                    "The given %s file was not found when adding the table, object name: %s, file name: %s"),
          LocalText(kind_chinese, kind_english), table_, name != nullptr ? name : "");
  }
  void KeyType(MessageCode code, int32_t type) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，给定的索引类型不支持，对象名：%s，索引类型：%d",
                    "When adding a table, the given index type is not supported, object name: %s, index type: %d"),
          table_, type);
  }
  void Space(MessageCode code) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，发现返回的数据块剩余空间不够，对象名：%s",
                    "When adding a table, it is found that there is not enough space left in the returned block, "
                    "object name: %s"),
          table_);
  }
  void Memory(MessageCode code) const {
    Trace(operation_, 1, code,
          LocalText("添加表时，分配内存失败，对象名：%s", "Memory allocation failed when adding table, object name: %s"),
          table_);
  }

 private:
  const char* operation_;
  const char* table_;
};

// With 254 as the highest column number, each number fits the one-byte column fields of a key.
constexpr uint8_t kMaxTableColumns = 254;

// The checks both phases make before anything is written, in their order.
struct CheckCodes {
  // The two phases run the same checks but log them under different numbers, so the caller passes
  // its own set.
  MessageCode exists, few_columns, column_order, data_file, kv_file, tree_file, key_type;
};
constexpr CheckCodes kProcessCodes{100201001, 100201002, 100201004, 100201006, 100201007, 100201008, 100201009};
// CheckDefinition recognises the adding phase by the address of this object, not by its values. It
// has to be passed on by reference; with a copy the IF NOT EXISTS note would no longer be raised.
constexpr CheckCodes kAddCodes{100202001, 100202002, 100202004, 100202005, 100202006, 100202007, 100202008};

// 0 to go on; *done set when IF NOT EXISTS ends the statement with 0.
// USING HASH asks for a hash index where the table's kind keeps one: a
// table in a memory data file keeps it in a memory hash file; a cached
// table has no hash index and takes the B-tree key of the same column
// instead, as MySQL's disk tables do.
int32_t SettleHashKeys(SchemaFileTable& files, const FileSlots& slots, TableDefinition& d) {
  // Memory tables keep their hash keys as declared, so there is nothing to convert.
  if (files.FileType(slots.data) == kMemoryDataFile) return kOk;
  for (ObjectKeyRecord& key : d.keys) {
    // The first column is used as an index into the columns just below, so a number outside 1 to
    // the column count is skipped here. Numbers above the count are answered later by the key loop
    // of CheckDefinition.
    if (!IsHashKey(key.key_type) || key.columns[0] == 0 || key.columns[0] > d.columns.size()) continue;
    const ColumnDefinition& column = d.columns[key.columns[0] - 1];
    // The lookup also reports a file kind, which is not used. Only the key type is wanted, and it
    // is overwritten in the definition itself.
    uint8_t file = kIndexFileUndecided;
    if (int32_t rc = GetMultiIndexKeyType(&file, column.type_code, kIndexMethodNone, column.binary != 0,
                                          static_cast<uint32_t>(column.length), &key.key_type);
        rc != kOk) {
      return rc;
    }
  }
  return kOk;
}

// The checks run in a fixed order and the first failure decides the code returned. No record is
// written here, but the definition can change: SettleHashKeys replaces key types in it, and the
// later steps rely on the replaced types.
int32_t CheckDefinition(const SchemaServices& services, const AddTableCall& call, TableDefinition& d,
                        const CheckCodes& codes, const Messages& log, FileSlots* slots, bool* done) {
  *done = false;
  const CreateTableRecord& t = d.table;
  const std::string database = std::string(ReadTextField(t.database_name));
  // A permanent table may take the name of the session's temporary table;
  // one filled by a SELECT may not, its rows would go to the temporary one.
  const std::string name(ReadTextField(t.name));
  // Only a permanent table without a SELECT looks past the session's temporary tables. For the
  // other cases FindSessionObject decides whether the name is taken.
  const bool past_temporary = t.temporary == 0 && t.as_select == 0;
  const ObjectInfo* existing =
      past_temporary ? services.dictionary->FindPermanentObject(call.current_database, name.c_str(), database.c_str())
                     : services.dictionary->FindSessionObject(call.current_database, name.c_str(), database.c_str());
  if (existing != nullptr) {
    // With IF NOT EXISTS the result is kOk and *done is set, so the caller stops before its finish
    // step. Both must be looked at: kOk alone does not mean that the table is still to be made.
    if (t.if_not_exists != 0) {
      // MySQL answers OK with a note that names the table: raised by the
      // phase that adds the table, not again by the one before it.
      if (&codes == &kAddCodes) RaiseCondition(ConditionLevel::kNote, kTableExistsNumber, "Table '%s' already exists",
                     std::string(ReadTextField(t.name)).c_str());
      *done = true;
      return kOk;
    }
    log.Exists(codes.exists);
    return kTableNameExists;
  }
  if (t.column_count == 0 || d.columns.empty()) {
    log.FewColumns(codes.few_columns);
    return kFieldDoesNotExist;
  }
  // Column numbers are one byte, and 255 marks no column.
  if (t.column_count > kMaxTableColumns) return kTooManyColumns;
  if (t.storage == 0 || t.storage == 1) return kBadArgument;
  // Column k of the list must carry number k + 1, because keys refer to columns by number and the
  // code indexes the list with number - 1. Numbers 1, 2, 4 fail at k = 2, where 3 is expected, and
  // 4 is logged. A column beyond the declared count fails here too.
  for (size_t k = 0; k < d.columns.size(); ++k) {
    if (d.columns[k].number != k + 1 || k >= t.column_count) {
      log.ColumnOrder(codes.column_order, d.columns[k].number);
      return kFieldOrderIncorrectWithIndex;
    }
  }
  // After the loop the list can only be too short. With two columns present and three declared,
  // the logged number is 3, the first one missing.
  if (d.columns.size() != t.column_count) {
    log.ColumnOrder(codes.column_order, static_cast<int32_t>(d.columns.size()) + 1);
    return kFieldOrderIncorrectWithIndex;
  }
  if (t.object_kind != kTableObjectKind) return kFailed;
  if (t.first_foreign_key != 0) return kForeignKeyNotSupported;
  const char* missing = nullptr;
  // The LIKE source only helps to choose the data file, and it may stay null: ChooseFiles then
  // takes the defaults.
  const ObjectInfo* like_source = nullptr;
  if (t.like != 0) {
    like_source =
        services.dictionary->FindSessionObject(call.current_database, std::string(ReadTextField(t.like_table)).c_str(),
                                               std::string(ReadTextField(t.like_database)).c_str());
  }
  int32_t rc = ChooseFiles(*services.files, call, like_source, slots, &missing);
  // A data slot of 0 with kOk means that no name was given and no file of the wanted type is
  // registered. It gives the same answer as a name that was not found, because a table cannot
  // exist without a data file.
  if (rc == kTableDataFileNotFound || (rc == kOk && slots->data == 0)) {
    log.File(codes.data_file, "数据", "data", missing != nullptr ? missing : call.data_file);
    return kTableDataFileNotFound;
  }
  if (rc != kOk) return rc;
  // This must come before the key loop. It can turn a hash key into a B-tree key, and the loop
  // decides by the final type whether the KV or the tree file is required.
  if (rc = SettleHashKeys(*services.files, *slots, d); rc != kOk) return rc;
  const bool memory = services.files->FileType(slots->data) == kMemoryDataFile;
  for (const ObjectKeyRecord& key : d.keys) {
    if (key.key_type == 0) return kIndexTypeNotSupported;
    // No table kind keeps word keys yet: refused here, not at the first
    // row that could not get its key.
    if (IsTextSearchKeyType(key.key_type)) return kFulltextKeyNotSupported;
    if (key.key_type > kLastKeyType) {
      log.KeyType(codes.key_type, key.key_type);
      return kIndexTypeNotSupported;
    }
    // A key on a JSON path: one part, never the primary key (a path
    // promises no value in every row), and not in a memory table's files.
    if (key.columns[0] == kJsonPathKeyColumn &&
        (key.uniqueness == kKeyPrimary || memory || key.columns[1] != 0 || key.path == 0)) {
      return kIndexTypeNotSupported;
    }
    // Key columns are a fixed array in which 0 marks an unused place. The JSON path marker is let
    // through because it stands for no column of the table.
    for (uint8_t c : key.columns) {
      if (c != 0 && c != kJsonPathKeyColumn && c > t.column_count) return kIndexFieldNotFound;
    }
    // A missing KV or tree file is an error only when a key needs it, so a table without keys can
    // be created with a data file alone.
    if (IsHashKey(key.key_type) && slots->kv == 0) {
      log.File(codes.kv_file, "KV索引", "KV index", call.kv_file);
      return kTableKvFileNotFound;
    }
    if (!IsHashKey(key.key_type) && slots->tree == 0) {
      log.File(codes.tree_file, "B树索引", "b-tree index", call.tree_file);
      return kTableBtreeFileNotFound;
    }
  }
  // Two keys given one name: refused before anything is written.
  for (size_t a = 0; a < d.keys.size(); ++a) {
    // Names are compared without regard to case, so Idx_A and idx_a collide. Unnamed keys are left
    // out, however many there are; PlanKeys gives them distinct names later.
    for (size_t b = a + 1; b < d.keys.size(); ++b) {
      if (d.keys[a].name[0] != '\0' &&
          strncasecmp(d.keys[a].name, d.keys[b].name, kObjectNameField) == 0) {
        return kIndexNameExists;
      }
    }
  }
  return kOk;
}

// What one AddTable has made so far, taken back by Undo.
class AddTableWork {
 public:
  // The id counter is remembered here, before Run takes its first id. Creating this object later
  // would make Undo restore a value that already includes some of the new ids.
  AddTableWork(const SchemaServices& services, const SystemFileImage& image, SessionTransaction* session)
      : services_(services), image_(image), session_(session), journal_(&image),
        counter_(LAYOUT_LOAD(image.header(), SystemFileHeader, next_object_id)) {}
  // Leaving without Done undoes everything, so the steps of Run can simply return their error
  // code.
  ~AddTableWork() { Undo(); }

  RecordJournal& journal() { return journal_; }
  // Several checks may land in one block. Each block is kept once, so Stamp marks it once.
  void NoteBlock(uint8_t* block) {
    for (uint8_t* b : blocks_) {
      if (b == block) return;
    }
    blocks_.push_back(block);
  }
  // Call this only after the storage exists, because Undo drops each key noted here. The order of
  // the calls counts: Undo goes through them backwards.
  void NoteKey(uint8_t slot, int32_t id) { keys_.push_back({slot, id}); }
  void NoteObject(uint8_t slot, int32_t id, ObjectInfo* table) {
    object_slot_ = slot;
    object_id_ = id;
    object_ = table;
  }
  void Stamp(int64_t stamp) {
    for (uint8_t* block : blocks_) StampBlockChange(image_, block, stamp);
  }
  // The journal is committed and done_ set, which turns every later Undo into a no-op. Call it
  // only when the save and the registration have both succeeded.
  void Done(int64_t stamp) {
    journal_.Commit(*services_.blocks, stamp);
    done_ = true;
  }
  // Runs at most once: the flag is set first, so the destructor does nothing after an explicit
  // call. Results of the drops are ignored because the remaining steps must still run. Storage
  // goes first, then the journal takes back the record bytes, and last the id counter returns to
  // its starting value, which frees the ids taken since.
  void Undo() {
    if (done_) return;
    done_ = true;
    if (object_ != nullptr) (void)services_.files->DropObject(object_slot_, object_id_, *object_);
    for (auto it = keys_.rbegin(); it != keys_.rend(); ++it) (void)services_.files->DropIndex(it->slot, it->id, session_);
    journal_.Undo();
    LAYOUT_STORE(image_.header(), SystemFileHeader, next_object_id, counter_);
  }

 private:
  struct Key {
    uint8_t slot;
    int32_t id;
  };
  const SchemaServices& services_;
  const SystemFileImage& image_;
  SessionTransaction* session_;
  RecordJournal journal_;
  int32_t counter_;
  std::vector<uint8_t*> blocks_;
  std::vector<Key> keys_;
  uint8_t object_slot_ = 0;
  int32_t object_id_ = 0;
  ObjectInfo* object_ = nullptr;  // the unregistered descriptor its entry is bound to
  bool done_ = false;
};

// Finds a system block of the given kind with room for `bytes`. The caller has to count everything
// it will place, record slots included, since later writes go to this block without asking for
// another.
int32_t FreeBlock(const SchemaServices& services, const AddTableCall& call, OBJECTID kind, int32_t bytes,
                  const Messages& log, SystemBlockRef* block) {
  int32_t rc = GetFreeBlockKeepingStamp(*services.blocks, call.stamp, kind, bytes, block);
  if (rc != kOk) return rc;
  if (block->data == nullptr) return kNullArgument;
  // The free space must be strictly larger than the request; a block with exactly `bytes` left is
  // refused.
  if (BlockFreeSpace(block->data) <= bytes) {
    log.Space(100202011);
    return kFailed;
  }
  return kOk;
}

// Builds a whole piece in memory: the head, then zeros up to the allocated size. The caller copies
// its data in behind the head, so `allocated` must cover the head and `length` together. Unused
// bytes at the end are stored as zeros.
std::vector<uint8_t> PieceBytes(uint32_t record_number, int32_t allocated, int32_t length) {
  std::vector<uint8_t> piece(static_cast<size_t>(allocated), 0);
  RecordPieceHead head{};
  std::memcpy(head.magic, "QKBV", 4);
  head.record_number = static_cast<int32_t>(record_number);
  head.allocated = allocated;
  head.data_length = length;
  std::memcpy(piece.data(), &head, sizeof head);
  return piece;
}

// The transaction slots of a new table: INITRANS, or the system default
// when it is 0, at least 2 and at most 120. The record stores the count
// itself, so that every later load gives the table the same number.
uint8_t TransSlots(uint8_t initrans, uint16_t system_default) {
  // The count is kept in 16 bits until both limits are applied. A system default of 300 becomes
  // 120; cut to one byte first, it would turn into 44. An INITRANS of 1 becomes 2.
  uint16_t n = initrans != 0 ? initrans : system_default;
  if (n < kFewestTransSlots) n = kFewestTransSlots;
  return static_cast<uint8_t>(n > kMostTransSlots ? kMostTransSlots : n);
}

// The table record's body: head, entries, extras.
int32_t WriteBody(const SchemaServices& services, const TableDefinition& d, int32_t object_id, uint8_t database_no,
                  uint8_t data_slot, uint8_t* body) {
  const CreateTableRecord& t = d.table;
  // Starts zeroed, so fields that are not set below reach the record as 0 and not as leftover
  // stack bytes.
  TableRecordHead head{};
  head.table_id = object_id;
  head.kind = t.object_kind;
  head.max_trans = TransSlots(t.initrans, services.default_max_trans);
  head.database_no = database_no;
  head.row_format = t.row_format;
  std::memcpy(head.name, t.name, sizeof head.name);
  // The column count goes into three fields of the head because all the entries stand in this one
  // piece, with none left for a further piece.
  head.column_count = t.column_count;
  head.first_piece_entries = t.column_count;
  head.file_no = data_slot;
  head.implement_class = t.storage;
  head.option2 = t.pack_keys;
  head.option3 = t.delay_key_write;
  head.entries_to_consume = t.column_count;
  head.option4 = t.collation;
  head.charset = t.charset;
  head.option_value1 = static_cast<uint64_t>(t.min_rows);
  head.option_value2 = static_cast<uint64_t>(t.max_rows);
  head.create_time = CreationDayNumber();
  head.update_time = head.create_time;
  std::memcpy(head.option_text, t.comment, sizeof head.option_text);
  std::memcpy(body, &head, sizeof head);
  // Extras begin right after the last entry: with three columns that is 3 * 72 = 216 bytes behind
  // the head. The offset then moves on by the size of each column's extra data, so the extras
  // follow one another in column order without gaps.
  int32_t at = kTableHead + kEntrySize * t.column_count;
  for (size_t k = 0; k < d.columns.size(); ++k) {
    TableColumnEntry entry = MakeColumnEntry(d.columns[k]);
    int32_t size = 0;
    if (int32_t rc = EncodeColumnExtra(*d.arena, d.columns[k], body, at, &entry, &size); rc != kOk) return rc;
    at += size;
    // The entry is copied only after its extra data is encoded, because that call fills in the
    // extra offset and the generated flag. Copied earlier, the stored entry would still have
    // offset 0.
    std::memcpy(body + kTableHead + kEntrySize * static_cast<int32_t>(k), &entry, sizeof entry);
  }
  return kOk;
}

// A key's extension: prefix lengths, the long name, the separators.
int32_t KeyExtension(const TableDefinition& d, const ObjectKeyRecord& key, const char* name,
                     std::vector<uint8_t>* out) {
  int16_t lengths[kMaxKeyColumns];
  std::memcpy(lengths, key.prefixes, sizeof lengths);
  const uint8_t* separators = nullptr;
  // Handle 0 means no separators. Otherwise the first byte gives the total length, so the bytes
  // are fetched twice: one byte to learn the length, then all of them. A first byte of 5 asks for
  // 5 bytes from the same handle, the length byte included.
  if (key.separators != 0) {
    separators = ArenaBytes(*d.arena, key.separators, 1);
    if (separators == nullptr) return kNullArgument;
    separators = ArenaBytes(*d.arena, key.separators, separators[0]);
    if (separators == nullptr) return kNullArgument;
  }
  std::vector<uint8_t> key_path;
  if (key.columns[0] == kJsonPathKeyColumn) {
    if (int32_t rc = KeyPathListBytes(*d.arena, key.path, &key_path); rc != kOk) return rc;
  }
  IndexExtensionBytes(lengths, name, separators, out, key_path);
  return kOk;
}

// What is decided about a key before anything is written. PlanKeys fills everything but the id,
// which WriteKeys takes when it writes the record. The name has one byte more than the field, so
// it stays terminated even when the field is full.
struct KeyPlan {
  char name[kObjectNameField + 1] = {};
  uint8_t slot = 0;
  uint8_t type = 0;
  int32_t id = 0;
  std::vector<uint8_t> extension;
};

// Names, slots and extensions of the keys; generated names go into the
// queue before the next key is named, as MySQL names them.
int32_t PlanKeys(const TableDefinition& d, const FileSlots& slots, std::vector<KeyPlan>* plans) {
  // Each key enters the queue at most once, either here with its given name or below with its
  // generated one, so two places per key are more than the calls need.
  std::vector<NameSuffixEntry> entries(d.keys.size() * 2 + 1);
  NameSuffixList queue{entries.data(), 0, static_cast<int32_t>(entries.size())};
  // Given names are collected from all the keys before any name is generated. Otherwise an unnamed
  // key early in the list could take a name that a later key states explicitly.
  for (const ObjectKeyRecord& key : d.keys) {
    if (key.name[0] == '\0') continue;
    if (int32_t rc = CollectNameSuffix(&queue, std::string(ReadTextField(key.name)).c_str()); rc != kOk) return rc;
  }
  plans->resize(d.keys.size());
  for (size_t k = 0; k < d.keys.size(); ++k) {
    const ObjectKeyRecord& key = d.keys[k];
    KeyPlan& plan = (*plans)[k];
    plan.type = key.key_type == kStoredAs28 ? kLastKeyType : key.key_type;
    // The slot follows from the type after SettleHashKeys has run, so a hash key of a cached table
    // is already a tree key here.
    plan.slot = IsHashKey(plan.type) ? slots.kv : slots.tree;
    if (key.name[0] != '\0') {
      std::memcpy(plan.name, key.name, kObjectNameField);
    } else if (key.uniqueness == kKeyPrimary) {
      std::strcpy(plan.name, "PRIMARY");
    } else {
      // A key on a JSON path is named after the extra JSON column.
      const bool on_path = key.columns[0] == kJsonPathKeyColumn;
      const ColumnDefinition* first = on_path ? nullptr : &d.columns[key.columns[0] - 1];
      const std::string proposed = on_path ? std::string(kPathKeyName) : std::string(ReadTextField(first->name));
      GeneratedName generated = {};
      if (int32_t rc = MakeUniqueIndexName(queue, proposed.c_str(), generated); rc != kOk) return rc;
      std::memcpy(plan.name, generated, kObjectNameField);
      if (int32_t rc = CollectNameSuffix(&queue, plan.name); rc != kOk) return rc;
    }
    if (int32_t rc = KeyExtension(d, key, plan.name, &plan.extension); rc != kOk) return rc;
  }
  return kOk;
}

// The value types of a B-tree key's parts: its columns', then the row's
// DataID.
uint8_t KeyTypes(const TableDefinition& d, const ObjectKeyRecord& key, uint8_t (&types)[kMaxKeyColumns + 1]) {
  // A key on two columns gives three parts: the two column types and then bigint. The array has
  // one place more than a key has columns, so the last part fits even when all key columns are
  // used.
  uint8_t n = 0;
  for (; n < kMaxKeyColumns && key.columns[n] != 0; ++n) {
    const uint8_t c = key.columns[n];
    types[n] = c == kJsonPathKeyColumn ? JsonPathKeyPartType(key.key_type) : ColumnValueType(d.columns[c - 1]);
  }
  types[n] = kTypeBigint;
  return static_cast<uint8_t>(n + 1);
}

// Makes the empty index in its file. plan.id must already be taken, because the storage is created
// under it.
int32_t CreateKeyStorage(SchemaFileTable& files, const TableDefinition& d, const ObjectKeyRecord& key,
                         const KeyPlan& plan) {
  if (Injected(AddTableFault::kKeyStorage)) return kOutOfMemory;
  if (int32_t rc = files.CheckFile(plan.slot); rc != kOk) return rc;
  if (IsHashKey(plan.type)) {
    const ColumnDefinition& first = d.columns[key.columns[0] - 1];
    // A size of 0 means that the column's type or length cannot be a hash key, and no storage is
    // made.
    const int32_t size = HashKeyNodeSize(ColumnValueType(first), static_cast<uint32_t>(first.length));
    if (size == 0) return kHashIndexTypeInvalid;
    return files.CreateHashIndex(plan.slot, plan.id, size);
  }
  uint8_t types[kMaxKeyColumns + 1] = {};
  const uint8_t parts = KeyTypes(d, key, types);
  return files.CreateIndex(plan.slot, plan.id, parts, types);
}

// The descriptors made of the records just written.
struct Built {
  // Owns the descriptor until Run hands it to the dictionary by setting this to null. On any
  // earlier exit the destructor frees it.
  ObjectInfo* table = nullptr;
  ~Built() {
    if (table != nullptr) {
      table->m_pObjectManage = nullptr;  // the data file's own
      FreeObjectInfo(table);
    }
  }
};

// What the write steps leave for BuildDescriptors. All keys share one block, so a single reference
// serves them; each check looks for its own block and is therefore kept together with it.
struct Written {
  SystemBlockRef table_block;
  int32_t table_piece = 0;
  int32_t body_length = 0;
  uint32_t table_record = 0;
  SystemBlockRef key_block;
  std::vector<IndexRecord> keys;
  std::vector<std::pair<uint8_t*, StoredCheckRecord>> checks;
};

int32_t BuildDescriptors(const SchemaServices& services, const Written& w, Built* built) {
  if (Injected(AddTableFault::kDescriptor)) return kOutOfMemory;
  // The range points into the block itself, behind the piece head, and covers the used length and
  // not the allocated one. The descriptor is thus read from the stored bytes, not copied from the
  // definition.
  const RecordRange data{w.table_block.data + w.table_piece + kPieceHead, w.body_length};
  const TableLoadContext context{services.default_max_trans, 0, nullptr};
  int32_t rc = BuildTableFromData(data, MakeDataID(w.table_block.number, w.table_record), w.table_block.number,
                                  static_cast<int32_t>(w.table_record), context, &built->table);
  if (rc != kOk) return rc;
  if (built->table == nullptr) return kObjectDataIncorrect;
  ObjectInfo& table = *built->table;
  for (const IndexRecord& record : w.keys) {
    IndexInfo* index = nullptr;
    if ((rc = BuildIndexFromRecord(w.key_block, record, &table, &index)) != kOk) return rc;
    if (index == nullptr) return kObjectDataIncorrect;
    // Linking at the front leaves the list in reverse order of the keys, which is why it is sorted
    // before the primary key columns are marked. The checks below are linked the same way and stay
    // reversed.
    index->m_pNext = table.m_pIndexList;
    table.m_pIndexList = index;
  }
  (void)CDictionaryManage::SortObjectIndexes(table);
  CDictionaryManage::MarkPrimaryKeyColumns(table);
  for (const auto& [block, record] : w.checks) {
    CheckConstraintInfo* check = nullptr;
    if ((rc = BuildCheckFromRecord(block, record, &check)) != kOk) return rc;
    check->m_pNext = table.m_pChecks;
    table.m_pChecks = check;
  }
  return kOk;
}

// Registers the keys, then the table; on failure takes back what it did.
int32_t Register(CDictionaryManage& dictionary, ObjectInfo& table) {
  // Keys are registered first and the table last, so a failing key stops the work before the table
  // is entered under its name.
  int32_t rc = kOk;
  IndexInfo* failed = nullptr;
  for (IndexInfo* index = table.m_pIndexList; index != nullptr && rc == kOk; index = index->m_pNext) {
    rc = dictionary.RegisterIndex(index);
    if (rc != kOk) failed = index;
  }
  if (rc == kOk) rc = dictionary.RegisterObject(&table);
  if (rc == kOk) return kOk;
  // Goes through the same list again up to and including the key that failed. With three keys and
  // a failure at the second, the first two are unregistered and the third, never tried, is left
  // alone. If the table itself failed, `failed` is null and all the keys are taken out.
  for (IndexInfo* index = table.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (index == failed && failed != nullptr) {
      (void)dictionary.UnregisterIndex(index);
      break;
    }
    (void)dictionary.UnregisterIndex(index);
  }
  return rc;
}

// One execution of AddTable. Members are destroyed in reverse order, so work_ undoes its steps
// while the descriptor in built_ still exists. Moving built_ below work_ would leave Undo with a
// freed descriptor.
class AddTableRun {
 public:
  AddTableRun(const SchemaServices& services, const AddTableCall& call, const TableDefinition& d,
              const SystemFileImage& image, const Messages& log)
      : s_(services), call_(call), d_(d), image_(image), log_(log), work_(services, image, call.transaction) {}

  int32_t Run(const FileSlots& slots);

 private:
  int32_t WriteTable(int32_t object_id, uint8_t database_no, uint8_t data_slot);
  int32_t WriteKeys(int32_t object_id, uint8_t database_no, std::vector<KeyPlan>& plans);
  int32_t WriteChecks(int32_t object_id, uint8_t database_no);
  int32_t Finish(ObjectInfo* table);

  const SchemaServices& s_;
  const AddTableCall& call_;
  const TableDefinition& d_;
  const SystemFileImage& image_;
  const Messages& log_;
  // Before the work: the undo's drop of the table's file entry needs the
  // descriptor the entry is bound to.
  Built built_;
  AddTableWork work_;
  Written w_;
};

int32_t AddTableRun::WriteTable(int32_t object_id, uint8_t database_no, uint8_t data_slot) {
  // First pass: extras are only measured, with null for body and entry. WriteBody later runs the
  // same encoder for real, so both passes must see the same definition, or the body would not fit
  // the piece sized here.
  int32_t extras = 0;
  for (const ColumnDefinition& column : d_.columns) {
    int32_t size = 0;
    if (int32_t rc = EncodeColumnExtra(*d_.arena, column, nullptr, 0, nullptr, &size); rc != kOk) return rc;
    extras += size;
  }
  const int32_t body = kTableHead + kEntrySize * d_.table.column_count + extras;
  const int32_t piece_size = PieceAllocation(body);
  const int32_t fixed = sizeof(VariableRecordSlot);
  // The request covers the piece and the record slot, since both go into the same block.
  if (int32_t rc = FreeBlock(s_, call_, system_kind::kTables, piece_size + fixed, log_, &w_.table_block); rc != kOk) {
    return rc;
  }
  uint8_t* block = w_.table_block.data;
  // The number the block will give its next record. It is read before the append because the piece
  // head, the slot and the journal call all have to carry the same one.
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(block, SystemBlockHead, next_record_number));
  std::vector<uint8_t> piece = PieceBytes(number, piece_size, body);
  // The body is built in a local buffer, so an encoding error returns before any record byte has
  // been placed in the block.
  if (int32_t rc = WriteBody(s_, d_, object_id, database_no, data_slot, piece.data() + kPieceHead); rc != kOk) return rc;
  work_.NoteBlock(block);
  if (int32_t rc = PlaceVariableBytes(work_.journal(), block, piece, &w_.table_piece); rc != kOk) return rc;
  VariableRecordSlot slot{};
  slot.record_number = static_cast<int32_t>(number);
  slot.first_piece = w_.table_piece;
  slot.data_length = body;
  slot.last_change = call_.stamp;
  w_.body_length = body;
  w_.table_record = number;
  // The slot is appended last, after its piece is in place, because it stores the position that
  // PlaceVariableBytes returned.
  return work_.journal().Append(block, {reinterpret_cast<const uint8_t*>(&slot), sizeof slot}, number);
}

int32_t AddTableRun::WriteKeys(int32_t object_id, uint8_t database_no, std::vector<KeyPlan>& plans) {
  // A table without keys asks for no index block. w_.keys then stays empty, and Run leaves the
  // change time of the index records alone.
  if (plans.empty()) return kOk;
  int32_t bytes = 0;
  // Room for all the keys is asked for at once, records and extensions together, so that they end
  // up in one block; BuildDescriptors reads them all through that block. A single request may
  // therefore be large for a table with many long names.
  for (const KeyPlan& plan : plans) bytes += static_cast<int32_t>(sizeof(IndexRecord) + plan.extension.size());
  if (int32_t rc = FreeBlock(s_, call_, system_kind::kIndexes, bytes, log_, &w_.key_block); rc != kOk) return rc;
  uint8_t* block = w_.key_block.data;
  work_.NoteBlock(block);
  for (size_t k = 0; k < plans.size(); ++k) {
    KeyPlan& plan = plans[k];
    const ObjectKeyRecord& key = d_.keys[k];
    plan.id = TakeObjectId(image_, DefinedId(key.reserved0));
    IndexRecord record{};
    // Read anew for each key, because the record appended in the previous round has used its
    // number.
    record.record_number = static_cast<uint32_t>(LAYOUT_LOAD(block, SystemBlockHead, next_record_number));
    record.index_id = plan.id;
    record.object_id = object_id;
    record.owner_kind = kTableObjectKind;
    record.database_no = database_no;
    std::memcpy(record.name, plan.name, sizeof record.name);
    record.index_type = plan.type;
    record.file_no = plan.slot;
    record.index_kind = key.uniqueness;
    record.key_order = kKeysInColumnOrder;
    std::memcpy(record.key_columns, key.columns, sizeof record.key_columns);
    // The extension is placed before the record, which stores its position. Without an extension
    // the layout and position fields stay 0.
    if (!plan.extension.empty()) {
      int32_t at = 0;
      if (int32_t rc = PlaceVariableBytes(work_.journal(), block, plan.extension, &at); rc != kOk) return rc;
      record.extension_layout = kIndexFullExtension;
      record.extension = at;
    }
    if (int32_t rc = work_.journal().Append(block, {reinterpret_cast<const uint8_t*>(&record), sizeof record},
                                            record.record_number);
        rc != kOk) {
      return rc;
    }
    w_.keys.push_back(record);
    WriteBackKey(d_, k, MakeDataID(w_.key_block.number, record.record_number), plan.id, plan.slot);
  }
  // Storage is created only after all key records are written, and a key is noted only once its
  // storage exists. If the second of three fails, Undo drops the first and the journal takes back
  // all three records.
  for (size_t k = 0; k < plans.size(); ++k) {
    if (int32_t rc = CreateKeyStorage(*s_.files, d_, d_.keys[k], plans[k]); rc != kOk) return rc;
    work_.NoteKey(plans[k].slot, plans[k].id);
  }
  return kOk;
}

int32_t AddTableRun::WriteChecks(int32_t object_id, uint8_t database_no) {
  for (size_t k = 0; k < d_.checks.size(); ++k) {
    const CheckConstraintRecord& check = d_.checks[k];
    // The text follows the record; its NUL is not kept.
    const uint8_t* text = ArenaBytes(*d_.arena, d_.check_handles[k] + sizeof check, check.area_size);
    if (text == nullptr) return kNullArgument;
    // Looks for the NUL within the area only, so a text that fills the area completely is still
    // bounded. An area of 16 bytes holding "a > 0" gives length 5. An empty text gives 0 and a
    // piece with just its head.
    const auto length = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(text), static_cast<size_t>(check.area_size)));
    const int32_t piece_size = PieceAllocation(length);
    SystemBlockRef block;
    // Each check asks for its own block, unlike the keys, so that many long conditions need not
    // fit into one block together.
    if (int32_t rc = FreeBlock(s_, call_, system_kind::kChecks, piece_size + static_cast<int32_t>(sizeof(StoredCheckRecord)),
                               log_, &block);
        rc != kOk) {
      return rc;
    }
    work_.NoteBlock(block.data);
    StoredCheckRecord record{};
    record.record_number = static_cast<uint32_t>(LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number));
    // The id is copied out byte by byte because the reserved field is not an integer. It goes to
    // TakeObjectId as the request for this check's id.
    uint32_t given = 0;
    std::memcpy(&given, check.reserved0, sizeof given);
    record.check_id = static_cast<uint32_t>(TakeObjectId(image_, static_cast<int32_t>(given)));
    std::memcpy(record.name, check.name, sizeof record.name);
    record.database_no = database_no;
    record.object_id = object_id;
    record.form = kCheckTextForm;
    record.condition_length = length;
    std::vector<uint8_t> piece = PieceBytes(record.record_number, piece_size, length);
    if (length > 0) std::memcpy(piece.data() + kPieceHead, text, static_cast<size_t>(length));
    if (int32_t rc = PlaceVariableBytes(work_.journal(), block.data, piece, &record.piece); rc != kOk) return rc;
    if (int32_t rc = work_.journal().Append(block.data, {reinterpret_cast<const uint8_t*>(&record), sizeof record},
                                            record.record_number);
        rc != kOk) {
      return rc;
    }
    w_.checks.emplace_back(block.data, record);
    WriteBackCheck(d_, k, static_cast<int32_t>(record.check_id));
  }
  return kOk;
}

int32_t AddTableRun::Run(const FileSlots& slots) {
  // An empty database name in the statement means the session's current database.
  DatabaseInfo* database = d_.table.database_name[0] != '\0'
                               ? s_.dictionary->FindDatabase(std::string(ReadTextField(d_.table.database_name)).c_str())
                               : s_.dictionary->GetDatabase(call_.current_database);
  if (database == nullptr) return kNullArgument;
  const uint8_t database_no = database->m_nDatabaseNo;
  std::vector<KeyPlan> plans;
  // Naming comes before the first id is taken and the first record written, so a naming error
  // leaves nothing to undo.
  if (int32_t rc = PlanKeys(d_, slots, &plans); rc != kOk) return rc;
  const int32_t object_id = TakeObjectId(image_, DefinedId(d_.table.reserved0));
  if (int32_t rc = WriteTable(object_id, database_no, slots.data); rc != kOk) return rc;
  if (int32_t rc = WriteKeys(object_id, database_no, plans); rc != kOk) return rc;
  if (int32_t rc = WriteChecks(object_id, database_no); rc != kOk) return rc;
  const DataID table_id = MakeDataID(w_.table_block.number, w_.table_record);
  WriteBackTable(d_, table_id, object_id);
  // The descriptors first: the data file binds the table's new entry to
  // the descriptor.
  int32_t rc = BuildDescriptors(s_, w_, &built_);
  if (rc != kOk) {
    // Only running out of memory gets its own log line here; other codes are returned as they are.
    if (rc == kOutOfMemory) log_.Memory(100202021);
    return rc;
  }
  ObjectInfo& table = *built_.table;
  CreatedTableStorage storage;
  // The file is checked before storage is created in it. An error here returns directly, and the
  // destructor of work_ drops the key storage and the records already made.
  rc = Injected(AddTableFault::kCreateObject) ? kOutOfMemory : s_.files->CheckFile(slots.data);
  if (rc == kOk) {
    rc = s_.files->CreateObject(slots.data, object_id, d_.table.object_kind, d_.table.auto_increment, table,
                                &storage);
  }
  if (rc != kOk) return rc;
  // Noted at once after CreateObject succeeded: from here on an undo has to drop the file entry
  // too, and it needs this descriptor to do so.
  work_.NoteObject(slots.data, object_id, &table);
  AttachStorage(table, storage, s_.files->FileType(slots.data));
  // Durable first: the records are stamped and the system file saved;
  // only then can a reader find the table.
  work_.Stamp(call_.stamp);
  // Change times are set only for the kinds that got records; a table without keys or checks
  // leaves those two untouched. They are set before the save so that they are written with it.
  SetFileChangeTimestamp(image_, system_kind::kTables, call_.stamp);
  if (!w_.keys.empty()) SetFileChangeTimestamp(image_, system_kind::kIndexes, call_.stamp);
  if (!w_.checks.empty()) SetFileChangeTimestamp(image_, system_kind::kChecks, call_.stamp);
  // Without a save service the step counts as done and the table is registered straight away.
  rc = Injected(AddTableFault::kSave) ? kServiceWaitTimedOut
                                      : (s_.save != nullptr ? s_.save->SaveSystemFile() : kOk);
  if (rc == kOk) rc = Register(*s_.dictionary, table);
  // By now the system file may already contain the new records. The undo therefore has to run
  // before the second save, which writes the restored state; waiting for the destructor would come
  // too late. Its result is ignored, since the first error is the one to report.
  if (rc != kOk) {
    work_.Undo();
    // What the failed statement had stamped is saved back as it was.
    if (s_.save != nullptr) (void)s_.save->SaveSystemFile();
    return rc;
  }
  // The dictionary holds the descriptor now. Giving up ownership here keeps the destructor of
  // built_ from freeing a registered table.
  built_.table = nullptr;
  work_.Done(call_.stamp);
  return kOk;
}

// Reads and checks the definition under the dictionary lock, then hands it
// to `finish` while the lock is still held; a failed or already finished
// check answers at once.
template <typename Finish>
int32_t WithCheckedDefinition(const SchemaServices& services, const AddTableCall& call, const char* caller,
                              const CheckCodes& codes, Finish finish) {
  // Without a system file image or an arena there is nothing to read or write, so this is settled
  // before waiting for the lock.
  const SystemFileImage* image = services.blocks->image();
  if (image == nullptr || call.arena == nullptr) return kNullArgument;
  // Held until this function returns, so no other holder of the lock can take the table name
  // between the check and the end of `finish`.
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  TableDefinition d;
  if (int32_t rc = ReadTableDefinition(*call.arena, call.table, &d); rc != kOk) return rc;
  const std::string table_name = std::string(ReadTextField(d.table.name));
  const Messages log(caller, table_name.c_str());
  FileSlots slots;
  bool done = false;
  // Returns rc in both cases: the error of a failed check, or kOk when IF NOT EXISTS has already
  // ended the statement.
  if (int32_t rc = CheckDefinition(services, call, d, codes, log, &slots, &done); rc != kOk || done) return rc;
  return finish(*image, d, log, slots);
}

}  // namespace

// The fault stays in force for later calls until another value is set; kNone turns it off.
void InjectAddTableFault(AddTableFault fault) { g_fault.store(fault, std::memory_order_relaxed); }

// First phase: it only hands out ids and writes them back into the definition, with no records and
// no storage. If the counter stands at 100 and the table has two keys, the table gets 100 and the
// keys 101 and 102.
int32_t ProcessAddTable(const SchemaServices& services, const AddTableCall& call) {
  return WithCheckedDefinition(services, call, "ProcessAddTable", kProcessCodes,
                               [&](const SystemFileImage& image, TableDefinition& d, const Messages&, FileSlots&) {
                                 // The table takes the counter's value, its keys the following ones.
                                 const int32_t object_id = TakeObjectId(image, 0);
                                 // The record's DataID is passed as 0, since no record exists yet;
                                 // AddTable writes the real one back. The keys below get 0 for
                                 // their DataID and file slot in the same way.
                                 WriteBackTable(d, 0, object_id);
                                 for (size_t k = 0; k < d.keys.size(); ++k) WriteBackKey(d, k, 0, TakeObjectId(image, 0), 0);
                                 SetFileChangeTimestamp(image, 0, call.stamp);
                                 return kOk;
                               });
}

// Second phase: all the checks are made again under a new lock, because another session may have
// taken the name or changed the files since the first phase.
int32_t AddTable(const SchemaServices& services, const AddTableCall& call) {
  return WithCheckedDefinition(
      services, call, "AddTable", kAddCodes,
      [&](const SystemFileImage& image, TableDefinition& d, const Messages& log, FileSlots& slots) {
        AddTableRun run(services, call, d, image, log);
        // `run` is destroyed when the lambda returns, which is still inside the dictionary lock.
        // The undo of a failed statement is therefore complete before another session can enter.
        return run.Run(slots);
      });
}

}  // namespace trelun
