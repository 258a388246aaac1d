// Index records (kind 3): one descriptor per live record, its key parts
// described from its owner's columns, linked to its owner and registered.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/catalog_base/column_collation.h"
#include "core/catalog_base/table_field_info.h"
#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/maps/map_int.h"
#include "core/values/cell/value_cell.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/table_schema.h"
#include "server/catalog/load/index_record.h"
#include "server/catalog/load/load_messages.h"
#include "server/catalog/load/record_builds.h"
#include "server/catalog/load/record_range.h"

namespace trelun {

// A stored name of full length keeps its terminator in the descriptor.
static_assert(kIndexLongNameSize == kIndexNameLength);

namespace {

constexpr uint32_t kRecycleBuckets = 512;
constexpr uint32_t kLongestKeyPart = 32768;
constexpr uint8_t kTypeBigint = 2;
constexpr uint8_t kTypeInt = 1;

// The value a key part holds for a column: an ENUM's member number (an
// INT) and a SET's bit mask (an INT, a BIGINT for the 8-byte masks), as the
// row reader gives them, so the key orders them as their numbers order.
uint8_t KeyPartValueType(const FieldInfo& field, const TableFieldInfo* column) {
  const auto type = static_cast<ValueType>(field.m_nValueType);
  if (type == ValueType::Enum) return kTypeInt;
  // The mask's width is known only from the column description; with a null `column` a SET counts
  // as an INT.
  if (type == ValueType::Set) return column != nullptr && GetSetMaskBytes(*column) == 8 ? kTypeBigint : kTypeInt;
  return field.m_nValueType;
}

// Fills one IndexInfo from its record and the block around it, owning neither. Offsets read from
// the block are tested against `block_` before use. A failed step leaves the index partly filled,
// and BuildIndexFromRecord then destroys it.
class IndexLoad {
 public:
  IndexLoad(const SystemBlockRef& block, const IndexRecord& record, IndexInfo* index)
      : block_{block.data, kSystemBlockSize}, number_(block.number), record_(record), index_(index) {}

  int32_t Describe(const ObjectInfo& owner);
  int32_t ReadExtension(int64_t* key_path, int64_t* name_base);
  int32_t ReadKeyPath(int64_t list, int64_t name_base);

 private:
  int32_t OutOfRange(const char* what) const {
    return ReportOutOfRange(kIndexMessages, number_, record_.record_number, what);
  }
  int32_t ReadSeparators(int64_t offset);

  RecordRange block_;
  int32_t number_;
  const IndexRecord& record_;
  IndexInfo* index_;
};

// Describes the key parts in record order up to the first column number 0, then adds one part for
// the data id. Lengths set here are provisional, since ReadExtension may replace them.
int32_t IndexLoad::Describe(const ObjectInfo& owner) {
  const bool on_companion = record_.owner_kind == kIndexOnCompanion;
  int j = 0;
  for (; j < kIndexRecordKeyColumns && record_.key_columns[j] != 0; ++j) {
    const uint8_t c = record_.key_columns[j];
    if (c == kKeyOnJsonColumn) {
      index_->m_nKeyType[j] = JsonPathKeyPartType(record_.index_type);
      index_->m_nKeyLength[j] = 0;
      // A text key on a path holds a JSON string's bytes, which compare
      // byte for byte, as its keys are made.
      index_->m_bKeyBinary[j] = static_cast<uint8_t>(TextOrder::kBytes);
      continue;
    }
    // Column numbers count from 1, and 0 has already ended the loop, so `c - 1` is a valid index
    // once c is at most m_nFieldNum.
    if (c > owner.m_nFieldNum || owner.m_pFieldInfo == nullptr) return OutOfRange("key column");
    const FieldInfo& field = owner.m_pFieldInfo[c - 1];
    // For an index on a companion the owner's table schema is left aside, so type and length come
    // from FieldInfo alone, and the text order and unsigned flag are not set here.
    const TableSchema* schema = on_companion ? nullptr : owner.m_pTableSchema;
    const bool described = schema != nullptr && schema->m_pTableFieldInfo != nullptr;
    index_->m_nKeyType[j] = KeyPartValueType(field, described ? &schema->m_pTableFieldInfo[c - 1] : nullptr);
    if (described) {
      const TableFieldInfo& column = schema->m_pTableFieldInfo[c - 1];
      // The cap comes before the narrowing to 16 bits: a column length of 70000 gives 32768, where
      // a bare cast would wrap to 4464.
      index_->m_nKeyLength[j] = static_cast<uint16_t>(column.m_nLength < kLongestKeyPart ? column.m_nLength
                                                                                          : kLongestKeyPart);
      index_->m_bKeyBinary[j] = static_cast<uint8_t>(KeyPartTextOrder(column, record_.key_order));
      // A SET's mask is a number without sign.
      index_->m_bKeyUnsigned[j] = (column.m_bUnsigned != 0 && field.m_nMySQLType != kMySqlTypeBit) ||
                                          field.m_nValueType == static_cast<uint8_t>(ValueType::Set)
                                      ? 1
                                      : 0;
    } else {
      index_->m_nKeyLength[j] = field.m_nLength;
    }
  }
  // The last part is the row's data id.
  index_->m_nKeyType[j] = kTypeBigint;
  index_->m_nKeyLength[j] = 0;
  // Key columns 3, 5, 0 leave j at 2: parts 0 and 1 are the columns, part 2 is the data id, and
  // the count is 3. A record that uses all its key columns needs one slot more than
  // kIndexRecordKeyColumns in these arrays.
  index_->m_nKeyPartNum = static_cast<uint8_t>(j + 1);
  return kOk;
}

// The list starts with a length byte that counts itself, followed by NUL-terminated texts. For the
// bytes 6, 'a', 'b', 0, 'c', 0 the two NULs give two texts, "ab" at offset 1 and "c" at offset 4.
int32_t IndexLoad::ReadSeparators(int64_t offset) {
  if (!block_.Holds(offset, 1)) return OutOfRange("separator list");
  const uint8_t length = *block_.At(offset);
  if (!block_.Holds(offset, length)) return OutOfRange("separator list");
  int32_t texts = 0;
  for (int32_t k = 1; k < length; ++k) texts += *block_.At(offset + k) == '\0' ? 1 : 0;
  // A list with no content or no terminated text simply means no separators, and both pointers
  // stay as they were.
  if (length <= 1 || texts == 0) return kOk;
  // The buffers go straight into the index, so a failure from here on needs no cleanup in this
  // method. The pointers in m_pSeparators point into m_pSeparatorText, so the two must live and be
  // freed together.
  index_->m_pSeparatorText = static_cast<char*>(std::malloc(length + 1u));
  index_->m_pSeparators = static_cast<char**>(std::calloc(static_cast<size_t>(texts), sizeof(char*)));
  if (index_->m_pSeparatorText == nullptr || index_->m_pSeparators == nullptr) return kOutOfMemory;
  std::memcpy(index_->m_pSeparatorText, block_.At(offset), length);
  index_->m_pSeparatorText[length] = '\0';
  int32_t set = 0;
  index_->m_pSeparators[set++] = index_->m_pSeparatorText + 1;
  // The bound `k + 1 < length` keeps the closing NUL from starting another text beyond the copied
  // list.
  for (int32_t k = 1; k + 1 < length && set < texts; ++k) {
    if (index_->m_pSeparatorText[k] == '\0') index_->m_pSeparators[set++] = index_->m_pSeparatorText + k + 1;
  }
  index_->m_nSeparatorNum = set;
  return kOk;
}

// Where the key path list lies and what its names count from; 0 for none.
int32_t IndexLoad::ReadExtension(int64_t* key_path, int64_t* name_base) {
  const int64_t at = record_.extension;
  *key_path = 0;
  *name_base = 0;
  // The layout decides what `extension` points to: a long name alone, a head with its own offsets,
  // or, for other values, the key path list directly.
  if (record_.extension_layout == kIndexLongNameOnly) {
    if (at == 0) return kOk;
    if (!block_.Holds(at, kIndexLongNameSize)) return OutOfRange("long index name");
    std::memcpy(index_->m_sIndexName, block_.At(at), kIndexLongNameSize);
    return kOk;
  }
  // In this layout the path's names count from the start of the block, which is why name_base
  // stays 0.
  if (record_.extension_layout != kIndexFullExtension) {
    *key_path = at;
    return kOk;
  }
  if (at == 0) return kOk;
  if (!block_.Holds(at, sizeof(IndexExtensionHead))) return OutOfRange("index extension");
  IndexExtensionHead head;
  std::memcpy(&head, block_.At(at), sizeof head);
  // A nonzero length replaces the one Describe took from the column, so this must run after
  // Describe; a zero leaves that one in force.
  for (int k = 0; k < kIndexRecordKeyColumns; ++k) {
    if (head.key_lengths[k] != 0) index_->m_nKeyLength[k] = head.key_lengths[k];
  }
  // Offsets in the head count from the extension's start, and 0 means the part is absent. With the
  // extension at 5000 and a key_path of 40, the list lies at 5040, and its step names count from
  // 5040 too.
  if (head.long_name != 0) {
    if (!block_.Holds(at + head.long_name, kIndexLongNameSize)) return OutOfRange("long index name");
    std::memcpy(index_->m_sIndexName, block_.At(at + head.long_name), kIndexLongNameSize);
  }
  if (head.separators != 0) {
    if (int32_t rc = ReadSeparators(at + head.separators); rc != kOk) return rc;
  }
  if (head.key_path != 0) {
    *key_path = at + head.key_path;
    *name_base = *key_path;
  }
  return kOk;
}

// Reads the step count, then the array of step entries, then each step's name, testing each range
// before reading it. `name_base` is added to the stored name offsets and must be the one
// ReadExtension returned with `list`.
int32_t IndexLoad::ReadKeyPath(int64_t list, int64_t name_base) {
  if (!block_.Holds(list, sizeof(KeyPathListHead))) return OutOfRange("key path");
  const uint8_t steps = *block_.At(list);
  const int64_t entries = list + static_cast<int64_t>(sizeof(KeyPathListHead));
  // The whole entry array is tested once here, so the loop below needs to test only the names.
  if (!block_.Holds(entries, int64_t{steps} * static_cast<int64_t>(sizeof(KeyPathStepEntry)))) {
    return OutOfRange("key path");
  }
  auto* path = static_cast<IndexKeyPath*>(std::calloc(1, sizeof(IndexKeyPath)));
  if (path == nullptr) return kOutOfMemory;
  // The path is attached to the index before it is filled, so whatever was allocated is reachable
  // from the index when a later step fails.
  index_->m_pKeyPath = path;
  // One element more than needed keeps a null after the last step, and also keeps the size above
  // zero: calloc of zero elements may return null, which would be taken for lack of memory.
  path->m_pSteps = static_cast<char**>(std::calloc(steps + 1u, sizeof(char*)));
  path->m_pStepInfo = static_cast<IndexKeyPathStep*>(std::calloc(steps + 1u, sizeof(IndexKeyPathStep)));
  if (path->m_pSteps == nullptr || path->m_pStepInfo == nullptr) return kOutOfMemory;
  for (uint8_t s = 0; s < steps; ++s) {
    KeyPathStepEntry entry;
    std::memcpy(&entry, block_.At(entries + s * int64_t{sizeof entry}), sizeof entry);
    const int64_t name = name_base + entry.name;
    if (!block_.Holds(name, entry.name_length)) return OutOfRange("key path step name");
    char* copy = static_cast<char*>(std::malloc(entry.name_length + 1u));
    if (copy == nullptr) return kOutOfMemory;
    std::memcpy(copy, block_.At(name), entry.name_length);
    copy[entry.name_length] = '\0';
    path->m_pSteps[s] = copy;
    // The count rises only once the step's name is in place, so it never covers a step without a
    // name, even when the next one fails.
    path->m_nStepCount = s + 1;
    path->m_pStepInfo[s] = IndexKeyPathStep{entry.name_length, entry.flag, entry.array_index};
  }
  return kOk;
}

// Copies the record's fixed fields only. m_nObjectType holds the record's owner kind for now;
// BuildIndexFromRecord replaces it with the owner's own type at the end.
void FillIndex(const IndexRecord& record, DataID data_id, IndexInfo* index) {
  index->m_nDataID = data_id;
  index->m_nIndexID = record.index_id;
  index->m_nObjectID = record.object_id;
  index->m_nObjectType = record.owner_kind;
  index->m_nDatabaseNo = record.database_no;
  index->m_bState = record.state;
  std::memcpy(index->m_sIndexName, record.name, sizeof record.name);
  index->m_nIndexAttribute = record.attribute;
  index->m_nIndexType = record.index_type;
  index->m_nFileNo = record.file_no;
  index->m_nIndexKind = record.index_kind;
  std::memcpy(index->m_nKeyFields, record.key_columns, sizeof record.key_columns);
}

// Code 131004003 gives the deleted-record line at level 21; any other code gives the missing-owner
// line at level 1. The name is printed with an explicit length because it may fill its field
// without a NUL.
void ReportIndexSkipped(MessageCode code, const IndexRecord& record) {
  const int name_length = static_cast<int>(strnlen(record.name, sizeof record.name));
  if (code == 131004003) {
    Trace("LoadIndexData", 21, code,
          LocalText("发现删除的索引数据，索引编号：%d、对象编号：%d、索引名：%.*s",
                    "Found deleted index data, index number: %d, object number: %d, index name: %.*s"),
          record.index_id, record.object_id, name_length, record.name);
    return;
  }
  Trace("LoadIndexData", 1, code,
        LocalText("初始化索引数据时，没找到对应对象数据，索引编号：%d、对象编号：%d、索引名：%.*s",
                  "When initializing the index data, no corresponding object data was found, index number: %d, "
                  "object number: %d, index name: %.*s"),
        record.index_id, record.object_id, name_length, record.name);
}

}  // namespace

// Gives kOk with a null *out when the record is to be skipped, so callers must test both. A
// returned index points to its owner but is neither registered nor in the owner's list; that is
// left to the caller.
int32_t BuildIndexFromRecord(const SystemBlockRef& block, const IndexRecord& record, ObjectInfo* owner,
                             IndexInfo** out) {
  *out = nullptr;
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  IndexInfo* index = NewIndexInfo();
  if (index == nullptr) return kOutOfMemory;
  FillIndex(record, MakeDataID(block.number, record.record_number, file_number), index);
  index->m_pRecycleBlocks = new (std::nothrow) CMapInt();
  IndexLoad load(block, record, index);
  int64_t key_path = 0;
  int64_t name_base = 0;
  // Each step runs only while rc is kOk, so a failure falls through to the single DestroyIndexInfo
  // below.
  int32_t rc = index->m_pRecycleBlocks == nullptr ? kOutOfMemory : index->m_pRecycleBlocks->Init(kRecycleBuckets);
  if (rc == kOk) rc = load.Describe(*owner);
  if (rc == kOk) rc = load.ReadExtension(&key_path, &name_base);
  // The first key column alone decides whether the index needs a path.
  const bool json_key = record.key_columns[0] == kKeyOnJsonColumn;
  if (rc == kOk && json_key && key_path == 0) {
    // A JSON key without its path cannot be searched: it is not loaded.
    DestroyIndexInfo(index);
    return kOk;
  }
  if (rc == kOk && json_key) rc = load.ReadKeyPath(key_path, name_base);
  if (rc != kOk) {
    DestroyIndexInfo(index);
    return rc;
  }
  index->m_pObject = owner;
  index->m_nObjectType = owner->m_nObjectType;
  *out = index;
  return kOk;
}

// Skipped records do not fail the load, but the first build or registration error ends it, and
// indexes linked before that stay in place.
int32_t CDictionaryManage::LoadIndexData(const SystemBlockRef& block) {
  if (int32_t rc = CheckLoaderBlock(block.data, system_kind::kIndexes, sizeof(IndexRecord), kIndexMessages);
      rc != kOk) {
    return rc;
  }
  BlockRecords records(block.data);
  for (int32_t i = 0; i < records.count(); ++i) {
    IndexRecord record;
    std::memcpy(&record, records.At(i), sizeof record);
    if (record.deleted != 0) {
      ReportIndexSkipped(131004003, record);
      continue;
    }
    // An index whose database is not known is passed without a log line, before its owner is
    // looked up.
    if (GetDatabase(record.database_no) == nullptr) continue;
    ObjectInfo* owner = FindObjectByID(record.object_id);
    // The companion may be null; the record is then reported like one whose owner was not found.
    if (owner != nullptr && record.owner_kind == kIndexOnCompanion) owner = owner->m_pCompanion;
    if (owner == nullptr) {
      ReportIndexSkipped(131004005, record);
      continue;
    }
    IndexInfo* index = nullptr;
    int32_t rc = BuildIndexFromRecord(block, record, owner, &index);
    if (rc != kOk) return rc;
    if (index == nullptr) continue;
    // Registration comes before linking, so an index destroyed on failure was never in the owner's
    // list and leaves no dangling pointer there.
    rc = RegisterLoadedIndex(index);
    if (rc != kOk) {
      DestroyIndexInfo(index);
      return rc;
    }
    // Each index goes to the front, so records 1, 2, 3 put into an empty list read back as 3, 2,
    // 1.
    index->m_pNext = owner->m_pIndexList;
    owner->m_pIndexList = index;
  }
  return kOk;
}

}  // namespace trelun
