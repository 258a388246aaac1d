// ADD INDEX: the checks, the record, the key's storage and build, the save,
// and the undo of all of them when a step fails.
#include "server/catalog/schema/add_index.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <strings.h>
#include <vector>

#include "core/catalog_base/column_collation.h"
#include "core/common/result_codes.h"
#include "core/encoding/index_key_type.h"
#include "core/locks/lock_pair_scope.h"
#include "core/locks/session_lock_guard.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_kinds.h"
#include "server/catalog/dictionary/build_read_gate.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/extra_json_slot.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/dictionary/unique_names.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/load/record_builds.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/hash_key_node.h"
#include "server/catalog/schema/schema_change.h"
#include "server/catalog/schema/schema_records.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

std::atomic<AddIndexFault> g_fault{AddIndexFault::kNone};
bool Injected(AddIndexFault fault) { return g_fault.load(std::memory_order_relaxed) == fault; }

constexpr uint8_t kIndexFile = 11;
constexpr uint8_t kMemoryDataFile = 2;
constexpr uint8_t kMemoryTreeFile = 3;
constexpr uint8_t kKvFile = 4;
constexpr uint8_t kLastHashKeyType = 9;
constexpr uint8_t kLastKeyType = 28;
// The key kind of texts and several columns that a table's own keys are
// stored as (kLastKeyType): the kind a memory B-tree file serves.
constexpr uint8_t kStoredAs28 = 16;
constexpr uint8_t kTypeBigint = 2;

bool IsHashKey(uint8_t type) { return type >= 1 && type <= kLastHashKeyType; }

bool SameName(const IndexInfo& index, const char* name) {
  return strncasecmp(index.m_sIndexName, name, sizeof index.m_sIndexName) == 0;
}

// The column entry of a key column, or null when the table has none.
const FieldInfo* KeyField(const ObjectInfo& table, uint8_t number) {
  if (number == 0 || number > table.m_nFieldArraySize || table.m_pFieldInfo == nullptr) return nullptr;
  const FieldInfo& field = table.m_pFieldInfo[number - 1];
  return field.m_nFieldNo == number ? &field : nullptr;
}

// What the statement adds, settled before anything is written.
struct IndexPlan {
  char name[kObjectNameField + 1] = {};
  uint8_t slot = 0;
  uint8_t parts = 0;
  uint8_t types[kMaxKeyColumns + 1] = {};
  int32_t hash_node_size = 0;  // a hash key's node bytes, 0 for a B-tree key
  uint8_t key_type = 0;
};

class AddIndexRun {
 public:
  AddIndexRun(const SchemaServices& services, const SchemaCall& call, ObjectInfo& table, const IndexDefinition& d)
      : s_(services), call_(call), table_(table), d_(d) {}

  // Under the dictionary lock: the checks, then the key's id, storage and
  // descriptor, registered but in no list of its table.
  int32_t Check();
  int32_t Prepare();
  // Without the dictionary lock: the key filled from the table's rows.
  int32_t Build();
  // Under the dictionary lock again: the record written and saved, the key
  // in its table's list.
  int32_t Finish();
  // Under the dictionary lock: everything Prepare and Finish did taken back.
  void Undo();

 private:
  int32_t CheckColumns();
  int32_t CheckPathKey();
  int32_t ChooseSlot();
  int32_t ChooseFileOfType(uint8_t type);
  int32_t SettleHashKey();
  int32_t ChooseName();
  void FillRecord();
  int32_t RoomForRecord(SystemBlockRef* block);
  template <typename Writes>
  int32_t PlaceRecord(Writes& writes, uint8_t* block, uint32_t number);
  int32_t MakeDescriptor();
  int32_t WriteRecord(SchemaChange& change);
  int32_t Publish();

  const SchemaServices& s_;
  const SchemaCall& call_;
  ObjectInfo& table_;
  const IndexDefinition& d_;
  IndexPlan plan_;
  int32_t id_ = 0;
  int32_t counter_ = 0;      // the file's next id before the key took one
  int32_t taken_ = 0;        // the file's next id once it had
  const SystemFileImage* image_ = nullptr;
  IndexRecord record_{};
  std::vector<uint8_t> extension_;
  std::vector<uint8_t> key_path_;  // the list of a key on a JSON path
  bool storage_made_ = false;
  IndexInfo* index_ = nullptr;
  bool registered_ = false;
  bool done_ = false;
};

int32_t AddIndexRun::CheckColumns() {
  if (d_.column_numbers[0] == kJsonPathKeyColumn) return CheckPathKey();
  uint8_t n = 0;
  for (; n < kMaxKeyColumns && d_.column_numbers[n] != 0; ++n) {
    const FieldInfo* field = KeyField(table_, d_.column_numbers[n]);
    if (field == nullptr) return kIndexFieldNotFound;
    plan_.types[n] = field->m_nValueType;
  }
  if (n == 0) return kIndexFieldNotFound;
  // A prefix length belongs to a key column and is not negative.
  for (uint8_t k = 0; k < kMaxKeyColumns; ++k) {
    if (d_.prefixes[k] < 0 || (k >= n && d_.prefixes[k] != 0)) return kBadArgument;
  }
  // The last part of a B-tree key is the row's DataID.
  plan_.types[n] = kTypeBigint;
  plan_.parts = static_cast<uint8_t>(n + 1);
  return kOk;
}

// A key on a JSON path of the extra JSON column: one part of the type its
// "(type)" named, then the row's DataID. A primary key needs a value in
// every row, which a path cannot promise; a memory table's key files have
// no keys on paths.
int32_t AddIndexRun::CheckPathKey() {
  if (!HasExtraJsonColumn(table_)) return kIndexFieldNotFound;
  if (d_.uniqueness == kKeyPrimary || s_.files->FileType(table_.m_nFileNo) == kMemoryDataFile) {
    return kIndexTypeNotSupported;
  }
  if (d_.column_numbers[1] != 0 || call_.arena == nullptr) return kBadArgument;
  if (int32_t rc = KeyPathListBytes(*call_.arena, d_.path, &key_path_); rc != kOk) return rc;
  for (uint8_t k = 0; k < kMaxKeyColumns; ++k) {
    if (d_.prefixes[k] != 0) return kBadArgument;
  }
  plan_.types[0] = JsonPathKeyPartType(d_.key_type);
  plan_.types[1] = kTypeBigint;
  plan_.parts = 2;
  return kOk;
}

// The file the statement names, else the one the table's keys of the same
// file type live in, else the first file of that type: a cached table's
// keys go to a cached index file, a memory table's B-tree keys to a memory
// B-tree file and its hash keys to a memory hash file.
int32_t AddIndexRun::ChooseSlot() {
  const bool memory = s_.files->FileType(table_.m_nFileNo) == kMemoryDataFile;
  const uint8_t type = !memory ? kIndexFile : IsHashKey(d_.key_type) ? kKvFile : kMemoryTreeFile;
  if (int32_t rc = ChooseFileOfType(type); rc != kOk) return rc;
  if (IsHashKey(d_.key_type)) return SettleHashKey();
  return kOk;
}

int32_t AddIndexRun::ChooseFileOfType(uint8_t type) {
  const int32_t missing = type == kKvFile ? kTableKvFileNotFound : kTableBtreeFileNotFound;
  if (d_.file_name[0] != '\0') {
    const std::string name = std::string(ReadTextField(d_.file_name));
    if (s_.files->FindFileByName(name.c_str(), &plan_.slot) != kOk) {
      SetErrorArgument(call_, name.c_str());
      return missing;
    }
    if (s_.files->FileType(plan_.slot) != type) return kTableFileTypeIncorrect;
  }
  for (const IndexInfo* index = table_.m_pIndexList; index != nullptr && plan_.slot == 0; index = index->m_pNext) {
    if (s_.files->FileType(index->m_nFileNo) == type) plan_.slot = index->m_nFileNo;
  }
  for (int32_t n = 1; n < 256 && plan_.slot == 0; ++n) {
    if (s_.files->FileType(static_cast<uint8_t>(n)) == type) plan_.slot = static_cast<uint8_t>(n);
  }
  if (plan_.slot == 0 || s_.files->FileType(plan_.slot) != type) return missing;
  return s_.files->CheckFile(plan_.slot);
}

// A hash key is one column; its nodes hold an integer, or a text of the
// column's declared characters at the widest UTF-8 character (a text
// without a declared length cannot be hashed).
int32_t AddIndexRun::SettleHashKey() {
  if (plan_.parts != 2) return kIndexTypeNotSupported;
  if (KeyField(table_, d_.column_numbers[0]) == nullptr) return kIndexFieldNotFound;
  plan_.hash_node_size = TableHashKeyNodeSize(table_, d_.column_numbers[0]);
  return plan_.hash_node_size != 0 ? kOk : kHashIndexTypeInvalid;
}

// A given name is kept (one the table uses refused); a primary key is
// PRIMARY; an unnamed key takes its first column's name, numbered past
// the names the table's keys use.
int32_t AddIndexRun::ChooseName() {
  std::vector<NameSuffixEntry> entries(64);
  NameSuffixList used{entries.data(), 0, static_cast<int32_t>(entries.size())};
  for (const IndexInfo* index = table_.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (used.count == used.capacity) {
      entries.resize(entries.size() * 2);
      used.entries = entries.data();
      used.capacity = static_cast<int32_t>(entries.size());
    }
    const std::string name = std::string(ReadTextField(index->m_sIndexName));
    if (int32_t rc = CollectNameSuffix(&used, name.c_str()); rc != kOk) return rc;
  }
  if (d_.index_name[0] != '\0') {
    std::memcpy(plan_.name, d_.index_name, kObjectNameField);
  } else if (d_.uniqueness == kKeyPrimary) {
    std::strcpy(plan_.name, "PRIMARY");
  } else {
    // A key on a JSON path is named after the extra JSON column.
    const FieldInfo* first = KeyField(table_, d_.column_numbers[0]);
    const std::string proposed =
        first != nullptr ? std::string(ReadTextField(first->m_sFieldName)) : std::string(kPathKeyName);
    GeneratedName generated = {};
    if (int32_t rc = MakeUniqueIndexName(used, proposed.c_str(), generated); rc != kOk) return rc;
    std::memcpy(plan_.name, generated, kObjectNameField);
  }
  for (const IndexInfo* index = table_.m_pIndexList; index != nullptr; index = index->m_pNext) {
    if (SameName(*index, plan_.name)) {
      SetErrorArgument(call_, plan_.name);
      return kIndexNameExists;
    }
  }
  return kOk;
}

int32_t AddIndexRun::Check() {
  if (d_.key_type == 0 || d_.key_type > kLastKeyType) return kIndexTypeNotSupported;
  const bool memory = s_.files->FileType(table_.m_nFileNo) == kMemoryDataFile;
  plan_.key_type = memory && d_.key_type == kStoredAs28 ? kLastKeyType : d_.key_type;
  // Only a memory table keeps hash keys (in a memory hash file).
  if (IsHashKey(d_.key_type) && !memory) return kIndexTypeNotSupported;
  // No table kind keeps word keys yet (see CREATE TABLE).
  if (IsTextSearchKeyType(d_.key_type)) return kFulltextKeyNotSupported;
  if (d_.uniqueness == kKeyPrimary) {
    for (const IndexInfo* index = table_.m_pIndexList; index != nullptr; index = index->m_pNext) {
      if (index->m_nIndexKind == kKeyPrimary) return kMultiplePrimaryKeys;
    }
  }
  if (int32_t rc = CheckColumns(); rc != kOk) return rc;
  if (int32_t rc = ChooseName(); rc != kOk) return rc;
  return ChooseSlot();
}

void AddIndexRun::FillRecord() {
  IndexExtensionBytes(d_.prefixes, plan_.name, nullptr, &extension_, key_path_);
  record_.index_id = id_;
  record_.object_id = table_.m_nObjectID;
  record_.owner_kind = kTableObjectKind;
  record_.database_no = table_.m_nDatabaseNo;
  std::memcpy(record_.name, plan_.name, sizeof record_.name);
  record_.index_type = plan_.key_type;
  record_.file_no = plan_.slot;
  record_.index_kind = d_.uniqueness;
  record_.key_order = kKeysInColumnOrder;
  std::memcpy(record_.key_columns, d_.column_numbers, sizeof record_.key_columns);
}

// The record, and its extension in the block's variable area, appended to
// `block` under record number `number` through `writes` (the statement's
// change, or the journal of a copy).
template <typename Writes>
int32_t AddIndexRun::PlaceRecord(Writes& writes, uint8_t* block, uint32_t number) {
  record_.record_number = number;
  if (!extension_.empty()) {
    int32_t at = 0;
    if (int32_t rc = writes.PlaceVariable(block, extension_, &at); rc != kOk) return rc;
    record_.extension_layout = kIndexFullExtension;
    record_.extension = at;
  }
  return writes.Append(block, {reinterpret_cast<const uint8_t*>(&record_), sizeof record_}, number);
}

// The writes of a block's copy, undone with it.
struct CopyWrites {
  int32_t PlaceVariable(uint8_t* block, const std::vector<uint8_t>& bytes, int32_t* at) {
    return PlaceVariableBytes(journal, block, bytes, at);
  }
  int32_t Append(uint8_t* block, std::span<const uint8_t> record, uint32_t number) {
    return journal.Append(block, record, number);
  }
  RecordJournal journal{nullptr};
};

// A block of index records with room for the record and its extension.
int32_t AddIndexRun::RoomForRecord(SystemBlockRef* block) {
  const auto bytes = static_cast<int32_t>(sizeof(IndexRecord) + extension_.size());
  if (int32_t rc = GetFreeBlockKeepingStamp(*s_.blocks, call_.stamp, system_kind::kIndexes, bytes, block);
      rc != kOk) {
    return rc;
  }
  return block->data != nullptr && BlockFreeSpace(block->data) > bytes ? kOk : kFailed;
}

// The descriptor is read from the record as a load reads it, but from a
// copy of a block: the record itself is written only once the key is
// whole. Until then another statement's save or compaction of the shared
// block can neither publish a half-built key nor move a record this
// statement still has to mark, and a kill during the build leaves no
// record at all (the key's file entry, named by no record, goes at open).
int32_t AddIndexRun::MakeDescriptor() {
  SystemBlockRef block;
  if (int32_t rc = RoomForRecord(&block); rc != kOk) return rc;
  std::vector<uint8_t> copy(block.data, block.data + kSystemBlockSize);
  const SystemBlockRef scratch{copy.data(), block.number};
  {
    CopyWrites writes;
    const auto number = static_cast<uint32_t>(LAYOUT_LOAD(copy.data(), SystemBlockHead, next_record_number));
    if (int32_t rc = PlaceRecord(writes, copy.data(), number); rc != kOk) return rc;
    if (Injected(AddIndexFault::kDescriptor)) return kOutOfMemory;
    if (int32_t rc = BuildIndexFromRecord(scratch, record_, &table_, &index_); rc != kOk) return rc;
  }
  return index_ != nullptr ? kOk : kObjectDataIncorrect;
}

int32_t AddIndexRun::Prepare() {
  image_ = s_.blocks->image();
  if (image_ == nullptr) return kNullArgument;
  counter_ = LAYOUT_LOAD(image_->header(), SystemFileHeader, next_object_id);
  id_ = TakeObjectId(*image_, d_.index_id);
  taken_ = LAYOUT_LOAD(image_->header(), SystemFileHeader, next_object_id);
  FillRecord();
  int32_t rc = kOutOfMemory;
  if (!Injected(AddIndexFault::kStorage)) {
    rc = plan_.hash_node_size != 0 ? s_.files->CreateHashIndex(plan_.slot, id_, plan_.hash_node_size)
                                   : s_.files->CreateIndex(plan_.slot, id_, plan_.parts, plan_.types);
  }
  if (rc != kOk) return rc;
  storage_made_ = true;
  if ((rc = MakeDescriptor()) != kOk) return rc;
  // Registered, the key has its file; it joins no list of the table until
  // it is whole and saved.
  if ((rc = s_.dictionary->RegisterIndex(index_)) != kOk) return rc;
  registered_ = true;
  return kOk;
}

int32_t AddIndexRun::Build() {
  IndexBuildCall build;
  build.exec = call_.exec;
  build.stamp = call_.stamp;
  build.unique = d_.uniqueness == kKeyPrimary || d_.uniqueness == kKeyUnique;
  build.primary = d_.uniqueness == kKeyPrimary;
  return Injected(AddIndexFault::kBuild) ? kOutOfMemory : s_.files->BuildIndex(table_, *index_, build);
}

// The record goes in live, in whatever block of its kind has room now;
// the descriptor learns where it lies.
int32_t AddIndexRun::WriteRecord(SchemaChange& change) {
  SystemBlockRef block;
  if (int32_t rc = RoomForRecord(&block); rc != kOk) return rc;
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number));
  if (int32_t rc = PlaceRecord(change, block.data, number); rc != kOk) return rc;
  index_->m_nDataID = MakeDataID(block.number, number, block.data[offsetof(SystemBlockHead, file_number)]);
  return kOk;
}

// The saved key joins its table: plans and row changes find it from now.
int32_t AddIndexRun::Publish() {
  {
    LockPairScope hold(table_.m_lock);
    index_->m_pNext = table_.m_pIndexList;
    table_.m_pIndexList = index_;
    (void)CDictionaryManage::SortObjectIndexes(table_);
  }
  if (d_.uniqueness == kKeyPrimary) CDictionaryManage::MarkPrimaryKeyColumns(table_);
  done_ = true;
  return kOk;
}

int32_t AddIndexRun::Finish() {
  SchemaChange change(s_, call_.stamp);
  if (int32_t rc = WriteRecord(change); rc != kOk) return rc;
  const int32_t rc = Injected(AddIndexFault::kSave) ? kServiceWaitTimedOut : change.Save();
  if (rc != kOk) return rc;
  return Publish();
}

void AddIndexRun::Undo() {
  if (done_) return;
  done_ = true;
  // The key's storage goes while its descriptor is still found by id: a
  // memory B-tree file gives a tree's nodes back through the descriptor's
  // key kind, and without it would keep the nodes and the directory entry
  // (which the next key, given the same id, would then meet).
  if (storage_made_) (void)s_.files->DropIndex(plan_.slot, id_, TransactionOf(call_));
  if (registered_) {
    (void)s_.dictionary->UnregisterIndex(index_);
    // A lookup by id may still hold it.
    s_.dictionary->DeferFreeIndex(index_);
  } else if (index_ != nullptr) {
    DestroyIndexInfo(index_);
  }
  // The id goes back only when no statement took one since: while the key
  // was built, other schema statements may have.
  if (image_ != nullptr && LAYOUT_LOAD(image_->header(), SystemFileHeader, next_object_id) == taken_) {
    LAYOUT_STORE(image_->header(), SystemFileHeader, next_object_id, counter_);
  }
}

}  // namespace

void InjectAddIndexFault(AddIndexFault fault) { g_fault.store(fault, std::memory_order_relaxed); }

int32_t AddIndex(const SchemaServices& services, const SchemaCall& call, const IndexDefinition& index) {
  ObjectInfo* table = services.dictionary->FindObjectByID(index.object_id);
  if (table == nullptr) return kTableNotFound;
  // The table's object lock is held throughout: no other statement changes
  // its keys or rows meanwhile. The dictionary lock only at both ends, so
  // that other sessions' schema statements go on during a long build.
  const ObjectLockScope object_lock(call, *table);
  if (object_lock.result() != kOk) return object_lock.result();
  AddIndexRun run(services, call, *table, index);
  {
    const DictionaryLock lock(services, call.session);
    if (!lock.entered()) return kLockWaitTimeout;
    if (services.dictionary->FindObjectByID(index.object_id) != table) return kTableNotFound;
    if (int32_t rc = run.Check(); rc != kOk) {
      // IF NOT EXISTS: the key already there stays, and nothing is done.
      const bool kept = index.keep_existing != 0 && (rc == kIndexNameExists || rc == kMultiplePrimaryKeys);
      return kept ? kOk : rc;
    }
    if (int32_t rc = run.Prepare(); rc != kOk) {
      run.Undo();
      return rc;
    }
  }
  int32_t rc = kOk;
  {
    // The rows do not change, and plain reads of them may pass meanwhile.
    const ReadsThroughScope reads(*table);
    rc = run.Build();
  }
  // A whole key waits for the dictionary as long as it takes: giving up
  // now would throw the build away.
  const CSessionCriticalPtr lock(*services.dictionary_lock, call.session);
  if (rc == kOk) rc = run.Finish();
  if (rc != kOk) run.Undo();
  return rc;
}

}  // namespace trelun
