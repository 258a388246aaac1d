// Sequences: their records (kind 4) and their entries in the databases'
// sequence maps kept in step, and the window of values NEXTVAL hands out.
#include "server/catalog/schema/sequences.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/session/ddl_records.h"
#include "core/sync/epoch_reclaimer.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file_kinds.h"
#include "formats/system_file_walk.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/routine_record.h"
#include "server/catalog/load/sequence_record.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/schema_change.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

constexpr int64_t kLargest = std::numeric_limits<int64_t>::max();
constexpr int64_t kSmallest = std::numeric_limits<int64_t>::min();

// The bound a sequence's values must stay within, as stored.
struct Bounds {
  int64_t minimum = 0;
  int64_t maximum = kLargest;
};

// a + b, or false when it does not fit 64 bits.
bool Add(int64_t a, int64_t b, int64_t& sum) { return !__builtin_add_overflow(a, b, &sum); }

bool FieldName(std::string_view name, char (&field)[kSequenceNameSize]) {
  return !name.empty() && name.size() <= kLongestSequenceNameText && FillTextField(field, name);
}

// The record of a sequence entry, checked to be its own.
int32_t FindRecord(const SchemaServices& services, const SequenceInfo& sequence, uint8_t** block,
                   uint8_t** record) {
  int32_t offset = 0;
  if (int32_t rc = services.blocks->ConvertDataID2Offset(sequence.m_nDataID, &offset, block); rc != kOk) return rc;
  *record = *block + offset;
  SequenceRecord stored;
  std::memcpy(&stored, *record, sizeof stored);
  if (stored.deleted != 0 || strncmp(stored.name, sequence.m_sSequenceName, kSequenceNameSize) != 0) {
    Trace("GetSequenceNextVal", kLogGetNewValueSequence, sequence.m_sSequenceName, stored.name);
    return kDataBlockNumberNotFound;
  }
  return kOk;
}

// The first value of a new window after `last`, the value last handed out:
// the next one within the bounds, the other end's for a cycling sequence,
// or false when the sequence is used up.
bool FirstOfWindow(const SequenceRecord& record, int64_t last, int64_t& first) {
  const Bounds bounds{record.minimum_value, record.maximum_value};
  if (Add(last, record.increment, first) && first >= bounds.minimum && first <= bounds.maximum) return true;
  if (record.cycle == 0) return false;
  first = record.increment > 0 ? bounds.minimum : bounds.maximum;
  return true;
}

// The last value of the window that starts at `first`: cache values, cut
// at the bound.
int64_t LastOfWindow(const SequenceRecord& record, int64_t first) {
  const int64_t count = record.cache_size > 1 ? record.cache_size : 1;
  int64_t span = 0;
  int64_t last = 0;
  if (__builtin_mul_overflow(count - 1, static_cast<int64_t>(record.increment), &span) || !Add(first, span, last)) {
    return record.increment > 0 ? record.maximum_value : record.minimum_value;
  }
  if (record.increment > 0) return last < record.maximum_value ? last : record.maximum_value;
  return last > record.minimum_value ? last : record.minimum_value;
}

std::atomic_ref<int64_t> Current(SequenceInfo& s) { return std::atomic_ref<int64_t>(s.m_nCurrentValue); }
std::atomic_ref<int64_t> WindowEnd(SequenceInfo& s) { return std::atomic_ref<int64_t>(s.m_nStoredValue); }
std::atomic_ref<uint8_t> Exhausted(SequenceInfo& s) { return std::atomic_ref<uint8_t>(s.m_bExhausted); }

// A value of the window already reserved, taken without a lock: false when
// the window has none left (or is being moved).
bool TakeFromWindow(SequenceInfo& sequence, int64_t& value) {
  const int64_t step = sequence.m_nIncrement;
  int64_t current = Current(sequence).load();
  for (;;) {
    if (Exhausted(sequence).load() != 0) return false;
    const int64_t end = WindowEnd(sequence).load();
    int64_t next = 0;
    if (step == 0 || !Add(current, step, next) || (step > 0 ? next > end : next < end)) return false;
    if (Current(sequence).compare_exchange_weak(current, next)) {
      value = next;
      return true;
    }
  }
}

// Under the lock: reserves the next window with a durable write of the
// record, then opens it; the caller takes its first value.
int32_t OpenWindow(const SchemaServices& services, SequenceInfo& sequence, int64_t stamp, int64_t& value) {
  uint8_t* block = nullptr;
  uint8_t* place = nullptr;
  if (int32_t rc = FindRecord(services, sequence, &block, &place); rc != kOk) return rc;
  SequenceRecord record;
  std::memcpy(&record, place, sizeof record);
  const int64_t last = Current(sequence).load();
  int64_t first = 0;
  if (!FirstOfWindow(record, last, first)) {
    Exhausted(sequence).store(1);
    Trace("GetSequenceNextVal", kLogGetNewValueSequenceSequenceReached,
          sequence.m_sSequenceName, static_cast<long long>(last));
    return kSequenceAtMaximum;
  }
  const int64_t end = LastOfWindow(record, first);
  SchemaChange change(services, stamp);
  if (int32_t rc = change.Rewrite(block, place + offsetof(SequenceRecord, stored_value), &end, sizeof end);
      rc != kOk) {
    return rc;
  }
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  // No reader may pair the old window's end with the new current value
  // (after a cycle it lies below the old end): the current value is parked
  // where every reader fails over to the lock until both are in place.
  Current(sequence).store(sequence.m_nIncrement > 0 ? kLargest : kSmallest);
  WindowEnd(sequence).store(end);
  Current(sequence).store(first);
  value = first;
  return kOk;
}

// Marks the record deleted, saves, and takes the entry out of its map.
int32_t DropOne(const SchemaServices& services, const SchemaCall& call, SequenceInfo* sequence) {
  SchemaChange change(services, call.stamp);
  if (int32_t rc = change.MarkDeletedAt(sequence->m_nDataID); rc != kOk) return rc;
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  services.dictionary->UnregisterSequence(sequence);
  services.dictionary->DeferFreeSequence(sequence);
  return kOk;
}

void LogMissing(const char* operation, LogEntry entry, std::string_view name) {
  Trace(operation, entry, static_cast<int>(name.size()), name.data());
}

uint8_t DatabaseOf(const CDictionaryManage& dictionary, const SchemaCall& call, const char* database) {
  if (database == nullptr || database[0] == '\0') return call.current_database;
  const DatabaseInfo* found = dictionary.FindDatabase(database);
  return found != nullptr ? found->m_nDatabaseNo : kNoDatabase;
}

}  // namespace

SequenceInfo* FindSequence(const CDictionaryManage& dictionary, uint8_t database, std::string_view name) {
  char field[kSequenceNameSize];
  if (!FieldName(name, field)) return nullptr;
  const DatabaseInfo* info = dictionary.GetDatabase(database);
  if (info == nullptr) return nullptr;
  return static_cast<SequenceInfo*>(info->m_mapSequences.Find(field));
}

int32_t CreateSequence(const SchemaServices& services, const SchemaCall& call, const SequenceDefinition& definition) {
  char name[kSequenceNameSize];
  if (!FieldName(ReadTextField(definition.name), name)) {
    return kBadArgument;
  }
  const int64_t maximum = definition.max_value == 0 ? kLargest : definition.max_value;
  int64_t before_start = 0;
  // The record keeps the last value handed out: before the first NEXTVAL,
  // the one before the start value.
  if (definition.increment_by == 0 || definition.start_with < definition.min_value ||
      definition.start_with > maximum || !Add(definition.start_with, -int64_t{definition.increment_by}, before_start)) {
    return kBadArgument;
  }
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  DatabaseInfo* database = services.dictionary->GetDatabase(call.current_database);
  if (database == nullptr) return kNullArgument;
  if (database->m_mapSequences.Find(name) != nullptr) {
    Trace("AddSequence", kLogAddSequenceFindCorrespondingSequenceAlready, name);
    SetErrorArgument(call, name);
    return kSequenceAlreadyExists;
  }
  SystemBlockRef block;
  if (int32_t rc = GetFreeBlockKeepingStamp(*services.blocks, call.stamp, system_kind::kSequences,
                                            sizeof(SequenceRecord), &block);
      rc != kOk) {
    return rc;
  }
  if (block.data == nullptr) return kNullArgument;
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number));
  SequenceRecord record{};
  record.record_number = number;
  std::memcpy(record.name, name, sizeof record.name);
  record.minimum_value = definition.min_value;
  record.stored_value = before_start;
  record.maximum_value = maximum;
  record.increment = definition.increment_by;
  record.cycle = definition.cycle;
  record.cache_size = definition.cache;
  record.database_no = call.current_database;
  auto* sequence = static_cast<SequenceInfo*>(std::calloc(1, sizeof(SequenceInfo)));
  if (sequence == nullptr) return kOutOfMemory;
  SchemaChange change(services, call.stamp);
  int32_t rc = change.Append(block.data, {reinterpret_cast<const uint8_t*>(&record), sizeof record}, number);
  if (rc == kOk) rc = change.Save();
  if (rc != kOk) {
    std::free(sequence);
    return rc;
  }
  std::memcpy(sequence->m_sSequenceName, name, sizeof name);
  sequence->m_nDatabaseNo = call.current_database;
  sequence->m_nIncrement = record.increment;
  sequence->m_nDataID = MakeDataID(block.number, number, block.data[offsetof(SystemBlockHead, file_number)]);
  sequence->m_nCurrentValue = before_start;
  sequence->m_nStoredValue = before_start;
  rc = services.dictionary->RegisterSequence(*database, sequence);
  if (rc != kOk) std::free(sequence);  // the record stays: the next start enters it
  return rc;
}

int32_t DropSequence(const SchemaServices& services, const SchemaCall& call, const char* name, const char* database,
                     bool if_exists) {
  const std::string_view text = name != nullptr ? std::string_view(name) : std::string_view();
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  SequenceInfo* sequence = FindSequence(*services.dictionary, DatabaseOf(*services.dictionary, call, database), text);
  if (sequence == nullptr) {
    if (if_exists) return kOk;
    LogMissing("DropSequence", kLogDeleteSequenceNoCorrespondingSequenceFound, text);
    // A missing sequence is no failure of DROP SEQUENCE: the statement
    // succeeds with the refusal as its note.
    if (call.note_code != nullptr) *call.note_code = kSequenceDoesNotExist;
    return kOk;
  }
  return DropOne(services, call, sequence);
}

int32_t DropSequencesOfDatabase(const SchemaServices& services, const SchemaCall& call, uint8_t database) {
  const DatabaseInfo* info = services.dictionary->GetDatabase(database);
  if (info == nullptr) return kOk;
  std::vector<SequenceInfo*> sequences;
  for (const auto* node = info->m_mapSequences.GetFirst(); node != nullptr;) {
    MapStringKey key;
    void* value = nullptr;
    const CMapString::Node* next = nullptr;
    info->m_mapSequences.GetNext(node, &key, &value, &next);
    if (value != nullptr) sequences.push_back(static_cast<SequenceInfo*>(value));
    node = next;
  }
  for (SequenceInfo* sequence : sequences) {
    if (int32_t rc = DropOne(services, call, sequence); rc != kOk) return rc;
  }
  return kOk;
}

int32_t NextSequenceValue(const SchemaServices& services, CoreSessionContext* session, uint8_t database,
                          std::string_view name, int64_t stamp, int64_t& value) {
  value = 0;
  {
    const EpochGuard guard;
    SequenceInfo* sequence = FindSequence(*services.dictionary, database, name);
    if (sequence != nullptr && TakeFromWindow(*sequence, value)) return kOk;
  }
  // A window moves under the dictionary lock, as the sequence statements
  // rewrite and compact the same blocks under it.
  const DictionaryLock lock(services, session);
  if (!lock.entered()) return kLockWaitTimeout;
  // Found again under the lock: a DROP that ran meanwhile has taken it out.
  const EpochGuard guard;
  SequenceInfo* sequence = FindSequence(*services.dictionary, database, name);
  if (sequence == nullptr) {
    LogMissing("GetSequenceNextVal", kLogGetsNewValueSequence, name);
    return kSequenceDoesNotExist;
  }
  // Another session may have opened a window while this one waited.
  if (TakeFromWindow(*sequence, value)) return kOk;
  if (Exhausted(*sequence).load() != 0) return kSequenceAtMaximum;
  return OpenWindow(services, *sequence, stamp, value);
}

}  // namespace trelun
