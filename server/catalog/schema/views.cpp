// Views: the view records of the system file and the view descriptors of
// the dictionary kept in step, under the dictionary lock.
#include "server/catalog/schema/views.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/log/trace.h"
#include "core/messages/log_entries.h"
#include "core/text/text_compare.h"
#include "core/text/text_field.h"
#include "formats/layout_field.h"
#include "formats/system_data_id.h"
#include "formats/system_file.h"
#include "formats/system_file_allocation.h"
#include "formats/system_file_kinds.h"
#include "server/catalog/dictionary/database_info.h"
#include "server/catalog/dictionary/dictionary_manage.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/catalog/load/record_builds.h"
#include "server/catalog/load/view_record.h"
#include "server/catalog/schema/dictionary_lock.h"
#include "server/catalog/schema/schema_change.h"
#include "server/catalog/schema/schema_records.h"
#include "server/system/accounts/record_journal.h"
#include "server/system/system_blocks.h"

namespace trelun {
namespace {

// Column numbers start at 1 and are stored in one byte, so 255 is the last that fits.
constexpr int32_t kMostColumns = 255;
constexpr int32_t kRecordSize = sizeof(ViewRecord);

// Takes null, so the result of a lookup can be passed without a check.
bool IsView(const ObjectInfo* object) {
  return object != nullptr && object->m_nObjectType == static_cast<uint8_t>(ObjectKind::View);
}

// Empty when the number names no database; a qualified name then begins with the dot.
std::string DatabaseName(const CDictionaryManage& dictionary, uint8_t number) {
  const DatabaseInfo* database = dictionary.GetDatabase(number);
  if (database == nullptr) return {};
  return std::string(ReadTextField(database->m_sDatabaseName));
}

std::string Qualified(const CDictionaryManage& dictionary, uint8_t database, std::string_view name) {
  return DatabaseName(dictionary, database) + "." + std::string(name);
}

// The view's data: text, the query's item names (the plan part; none
// without a column list), column list.
std::vector<uint8_t> ViewData(const ViewToAdd& view) {
  // The order of the three parts must match the offsets RecordOf computes: a text of 40 bytes puts
  // the item names at 40 and the column entries right behind them.
  std::vector<uint8_t> data(view.text.begin(), view.text.end());
  for (const std::string& item : view.item_names) {
    // Each name takes a zero-filled entry of fixed width, so the plan part's length is simply the
    // count times kViewItemNameSize.
    char entry[kViewItemNameSize] = {};
    const std::string name = StoredViewColumnName(item);
    std::memcpy(entry, name.data(), std::min(name.size(), sizeof entry));
    data.insert(data.end(), entry, entry + sizeof entry);
  }
  for (size_t k = 0; k < view.columns.size(); ++k) {
    ViewColumnEntry entry{};
    entry.column_number = static_cast<uint8_t>(k + 1);
    entry.value_type = view.columns[k].value_type;
    entry.nullable = view.columns[k].nullable;
    const std::string name = StoredViewColumnName(view.columns[k].name);
    std::memcpy(entry.name, name.data(), name.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(&entry);
    data.insert(data.end(), bytes, bytes + sizeof entry);
  }
  return data;
}

// Leaves `piece` and `record_number` at 0; WriteView sets them once it has a block.
ViewRecord RecordOf(const ViewToAdd& view, int32_t view_id, int32_t data_length) {
  ViewRecord record{};
  record.written = 1;
  record.database_no = view.database_no;
  record.query_database_no = view.query_database_no;
  record.select_offset = view.select_offset;
  record.select_length = view.select_length;
  record.data_length = data_length;
  record.view_id = static_cast<uint32_t>(view_id);
  // Relies on CheckView having limited the name to kObjectNameSize bytes.
  std::memcpy(record.name, view.name.data(), view.name.size());
  record.text_length = static_cast<int32_t>(view.text.size());
  record.column_list_size = static_cast<int32_t>(view.columns.size() * sizeof(ViewColumnEntry));
  record.text_offset = 0;
  record.plan_length = static_cast<int32_t>(view.item_names.size() * kViewItemNameSize);
  record.plan_offset = static_cast<uint32_t>(view.text.size());
  record.column_list_offset = static_cast<uint32_t>(view.text.size()) + static_cast<uint32_t>(record.plan_length);
  return record;
}

int32_t CheckView(const ViewToAdd& view) {
  if (view.name.empty() || view.name.size() > kObjectNameSize) return kBadArgument;
  if (view.columns.empty() || view.columns.size() > kMostColumns) return kBadArgument;
  // Item names are given for none of the columns or for each of them.
  if (!view.item_names.empty() && view.item_names.size() != view.columns.size()) return kBadArgument;
  // The SELECT must lie within the text: in a text of 100 bytes, offset 90 with length 10 passes
  // and length 11 does not.
  if (size_t{view.select_offset} + view.select_length > view.text.size()) return kBadArgument;
  // The text may take half of one write at most, as the item names and column entries go into the
  // same piece behind it.
  if (view.text.size() > static_cast<size_t>(kLargestSystemWrite) / 2) return kAllocationSizeInvalid;
  return kOk;
}

// Writes the record and its piece; kOk with the new record's DataID.
int32_t WriteView(SchemaChange& change, const SchemaServices& services, const SchemaCall& call,
                  const ViewToAdd& view, int32_t view_id, const std::vector<uint8_t>& data, DataID* written) {
  const auto length = static_cast<int32_t>(data.size());
  const int32_t piece_size = PieceAllocation(length);
  SystemBlockRef block;
  if (int32_t rc = GetFreeBlockKeepingStamp(*services.blocks, call.stamp, system_kind::kViews,
                                            piece_size + kRecordSize, &block);
      rc != kOk) {
    return rc;
  }
  if (block.data == nullptr) return kNullArgument;
  // Checked for piece and record together before either is placed, since record.piece is an offset
  // in this same block.
  if (BlockFreeSpace(block.data) <= piece_size + kRecordSize) return kSystemFileNoSpace;
  // Piece head, record and DataID must all carry this one number.
  const auto number = static_cast<uint32_t>(LAYOUT_LOAD(block.data, SystemBlockHead, next_record_number));
  std::vector<uint8_t> piece(static_cast<size_t>(piece_size), 0);
  RecordPieceHead head{};
  std::memcpy(head.magic, kRecordPieceMagic, sizeof head.magic);
  head.record_number = static_cast<int32_t>(number);
  head.allocated = piece_size;
  head.data_length = length;
  std::memcpy(piece.data(), &head, sizeof head);
  std::memcpy(piece.data() + sizeof head, data.data(), data.size());
  ViewRecord record = RecordOf(view, view_id, length);
  record.record_number = number;
  // Comes before Append because it fills record.piece, which the appended record must already
  // hold.
  if (int32_t rc = change.PlaceVariable(block.data, piece, &record.piece); rc != kOk) return rc;
  if (int32_t rc = change.Append(block.data, {reinterpret_cast<const uint8_t*>(&record), sizeof record}, number);
      rc != kOk) {
    return rc;
  }
  const uint8_t file_number = block.data[offsetof(SystemBlockHead, file_number)];
  *written = MakeDataID(block.number, number, file_number);
  return kOk;
}

// Takes a dropped or replaced view out of the dictionary.
void Retire(CDictionaryManage& dictionary, ObjectInfo* view) {
  (void)dictionary.UnregisterObject(view);  // found in it a moment ago, under the lock
  // A view that was registered goes to the dictionary's deferred free; FreeObjectInfo is kept for
  // a descriptor that could not be registered.
  dictionary.DeferFreeObject(view);
}

// The file comes first and the dictionary second, so a failed save leaves the view registered.
// Each call is a save of its own: of several views, those dropped before a failure stay dropped.
int32_t DropOne(const SchemaServices& services, const SchemaCall& call, ObjectInfo* view) {
  SchemaChange change(services, call.stamp);
  if (int32_t rc = change.MarkDeletedAt(view->m_nDataID); rc != kOk) return rc;
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  Retire(*services.dictionary, view);
  return kOk;
}

// An unknown database name gives kNoDatabase, and DropViews then treats the view as missing.
uint8_t TargetDatabase(const CDictionaryManage& dictionary, const SchemaCall& call, const DropTarget& target) {
  if (target.database == nullptr || target.database[0] == '\0') return call.current_database;
  const DatabaseInfo* database = dictionary.FindDatabase(target.database);
  return database != nullptr ? database->m_nDatabaseNo : kNoDatabase;
}

void AppendName(std::string& list, const std::string& name) {
  if (!list.empty()) list += ",";
  list += name;
}

}  // namespace

std::string StoredViewColumnName(std::string_view name) {
  // A character that does not fit is left out whole: with two bytes of a three-byte character
  // before the cut, the loop steps back twice and stops at its lead byte. A name that fits never
  // enters the loop, which also keeps name[length] in range.
  size_t length = std::min<size_t>(name.size(), kViewColumnNameSize);
  // A continuation byte right after the cut belongs to a character cut in two.
  while (length > 0 && length < name.size() && (static_cast<uint8_t>(name[length]) & 0xC0) == 0x80) --length;
  return std::string(name.substr(0, length));
}

int32_t AddView(const SchemaServices& services, const SchemaCall& call, const ViewToAdd& view) {
  // Needs nothing but the request itself, so it runs before the lock is taken.
  if (int32_t rc = CheckView(view); rc != kOk) return rc;
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  CDictionaryManage& dictionary = *services.dictionary;
  if (dictionary.GetDatabase(view.database_no) == nullptr) return kInvalidDatabase;
  const std::string name(view.name);
  ObjectInfo* old = dictionary.FindObject(name.c_str(), view.database_no);
  // Without OR REPLACE an object of any kind blocks the name, a table as well as a view.
  if (old != nullptr && !view.or_replace) {
    Trace("PreAddView", kLogYouAddView, name.c_str());
    SetErrorArgument(call, name.c_str());
    return kViewAlreadyExists;
  }
  // OR REPLACE replaces views only; a table of that name stays and is reported by its qualified
  // name.
  if (old != nullptr && !IsView(old)) {
    SetErrorArgument(call, Qualified(dictionary, view.database_no, name).c_str());
    return kNotAView;
  }
  const std::vector<uint8_t> data = ViewData(view);
  const SystemFileImage* image = services.blocks->image();
  if (image == nullptr) return kNullArgument;
  // A replaced view keeps its object id, and only a new view takes a fresh one.
  const int32_t view_id = old != nullptr ? old->m_nObjectID : TakeObjectId(*image, 0);
  SchemaChange change(services, call.stamp);
  DataID written = 0;
  if (int32_t rc = WriteView(change, services, call, view, view_id, data, &written); rc != kOk) return rc;
  // The old record goes in the same save: a failure keeps the old view.
  if (old != nullptr) {
    if (int32_t rc = change.MarkDeletedAt(old->m_nDataID); rc != kOk) return rc;
  }
  if (int32_t rc = change.Save(); rc != kOk) return rc;
  // Built from the same request and bytes that were just saved, so the descriptor matches the
  // stored record without reading it back.
  ViewRecord record = RecordOf(view, view_id, static_cast<int32_t>(data.size()));
  ObjectInfo* built = nullptr;
  if (int32_t rc = BuildViewFromRecord(record, data.data(), static_cast<int64_t>(data.size()), written, &built);
      rc != kOk) {
    return rc;
  }
  // The old descriptor has to leave first, as the new one carries the same name, database and id.
  if (old != nullptr) Retire(dictionary, old);
  if (int32_t rc = dictionary.RegisterObject(built); rc != kOk) {
    // The dictionary did not take the descriptor, so it still belongs to this function.
    FreeObjectInfo(built);
    return rc;
  }
  return kOk;
}

// Goes through all targets before it reports wrong names; only a failed drop ends it early. For a
// view a, a table b and an unknown c without IF EXISTS, a is dropped, *dropped is 1 and the answer
// is kNotAView naming b; c goes unreported.
int32_t DropViews(const SchemaServices& services, const SchemaCall& call, const DropTarget* targets, int32_t count,
                  int32_t* dropped) {
  *dropped = 0;
  const DictionaryLock lock(services, call.session);
  if (!lock.entered()) return kLockWaitTimeout;
  CDictionaryManage& dictionary = *services.dictionary;
  std::string missing;
  std::string not_views;
  for (int32_t k = 0; k < count; ++k) {
    const DropTarget& target = targets[k];
    const uint8_t database = TargetDatabase(dictionary, call, target);
    // kNoDatabase is not a database to search, so the lookup is skipped and the object counts as
    // missing.
    ObjectInfo* object =
        database != kNoDatabase ? dictionary.FindObject(target.name, database) : nullptr;
    const std::string shown = (target.database != nullptr && target.database[0] != '\0'
                                   ? std::string(target.database)
                                   : DatabaseName(dictionary, call.current_database)) +
                              "." + target.name;
    if (IsView(object)) {
      // A view listed twice is dropped once; its second mention finds nothing and counts as
      // missing unless IF EXISTS is given.
      if (int32_t rc = DropOne(services, call, object); rc != kOk) return rc;
      ++*dropped;
    } else if (object != nullptr) {
      // IF EXISTS excuses a missing name but not an object of another kind.
      AppendName(not_views, shown);
    } else if (!target.if_exists) {
      AppendName(missing, shown);
    }
  }
  if (!not_views.empty()) {
    SetErrorArgument(call, not_views.c_str());
    return kNotAView;
  }
  if (!missing.empty()) {
    SetErrorArgument(call, missing.c_str());
    return kUnknownTable;
  }
  return kOk;
}

// Takes no lock, unlike DropViews: the caller must already hold the dictionary lock.
int32_t DropViewsOfDatabase(const SchemaServices& services, const SchemaCall& call, uint8_t database_no) {
  DatabaseInfo* database = services.dictionary->GetDatabase(database_no);
  // An unknown database has no views to drop, which counts as success.
  if (database == nullptr) return kOk;
  // The views are collected first because DropOne takes objects out of the dictionary, which must
  // not happen while its map is being walked.
  std::vector<ObjectInfo*> views;
  for (const auto* node = database->m_mapObjects.GetFirst(); node != nullptr;) {
    MapStringKey key;
    void* value = nullptr;
    const CMapString::Node* next = nullptr;
    // Yields the entry at `node` and the node after it, so `node` moves on only at the end of the
    // round.
    database->m_mapObjects.GetNext(node, &key, &value, &next);
    auto* object = static_cast<ObjectInfo*>(value);
    if (IsView(object)) views.push_back(object);
    node = next;
  }
  for (ObjectInfo* view : views) {
    // The first failure ends the loop; the views after it remain in the file and in the
    // dictionary.
    if (int32_t rc = DropOne(services, call, view); rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace trelun
