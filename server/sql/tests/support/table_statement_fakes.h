#pragma once
// A write statement in a session arena, and stand-ins for what the table
// handlers reach through interfaces: the collected record heads, the
// table a node names, its data file (which records what it is asked), and
// the columns an update changes.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "core/session/statement_records.h"
#include "server/catalog/dictionary/index_info.h"
#include "server/catalog/dictionary/object_info.h"
#include "server/storage/records/record_head.h"
#include "server/sql/statement_rows/statement_access.h"
#include "server/sql/statement_rows/table_kind_services.h"
#include "server/sql/statement_rows/table_node.h"
#include "server/system/execute_context.h"

namespace trelun::testing {

// A statement whose head is the first record of its own arena.
class TestStatement {
 public:
  explicit TestStatement(uint8_t statement_class) {
    EXPECT_EQ(m_arena.AttachWorkBuffer(0, m_work.data(), static_cast<uint32_t>(m_work.size()), 0), kOk);
    uint8_t* head = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(m_arena, StatementRecord::kStatementHead, head, offset), kOk);
    m_head = reinterpret_cast<StatementHeadRecord*>(head);
    m_head->statement_class = statement_class;
  }

  CServiceBson& arena() { return m_arena; }
  StatementHeadRecord* head() { return m_head; }

  // A table node behind the last one (the first becomes the head's first
  // record). Nodes are 64 bytes and more.
  uint8_t* AddTableNode(uint8_t head_kind = kHeadKindNone) {
    uint8_t* node = nullptr;
    uint32_t offset = 0;
    EXPECT_EQ(AllocRecord(m_arena, 104, node, offset), kOk);
    AsTableNode(node)->head_kind = head_kind;
    if (m_lastNode == nullptr) {
      m_head->first_record = offset;
    } else {
      AsTableNode(m_lastNode)->next_node = offset;
    }
    m_lastNode = node;
    m_offsets[node] = offset;
    return node;
  }
  uint32_t OffsetOf(uint8_t* node) { return m_offsets[node]; }

  // A record head in the node's row list.
  RecordHeadRecord* AddRecordHead(uint8_t* node, RecordHeadKind kind, uint64_t data_id, uint64_t moved_to = 0) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(m_arena.AllocNodeSpace(place, handle), kOk);
    auto* head = reinterpret_cast<RecordHeadRecord*>(place);
    head->kind = static_cast<uint8_t>(kind);
    head->data_id = data_id;
    head->moved_to = moved_to;
    m_rows[node].push_back(handle);
    return head;
  }
  const std::vector<uint32_t>& Rows(uint8_t* node) { return m_rows[node]; }
  // Puts a head made elsewhere into the node's row list.
  void AppendRow(uint8_t* node, uint32_t handle) { m_rows[node].push_back(handle); }

  // The statement's serialised bytes, as the redo log or a peer gets them.
  std::vector<uint8_t> Serialized() {
    std::vector<uint8_t> bytes(m_arena.GetSerializedSize() + 64);
    uint32_t copied = 0;
    EXPECT_EQ(m_arena.CopySerialized(bytes.data(), static_cast<uint32_t>(bytes.size()), copied), kOk);
    bytes.resize(copied);
    return bytes;
  }

  // Puts a chained statement's bytes into this arena and names it in the
  // head.
  void Chain(const std::vector<uint8_t>& next) {
    uint8_t* place = nullptr;
    uint32_t handle = 0;
    EXPECT_EQ(m_arena.AllocStringSpace(static_cast<uint32_t>(next.size()), handle, place), kOk);
    std::memcpy(place, next.data(), next.size());
    std::memcpy(reinterpret_cast<uint8_t*>(m_head) + kNextStatementWord, &handle, sizeof handle);
  }

  // A context over this statement.
  CExecuteContext Context(TableKindServices* services) {
    CExecuteContext context;
    context.arena = &m_arena;
    context.statement_head = m_head;
    context.services = services;
    return context;
  }

 private:
  std::vector<uint8_t> m_work = std::vector<uint8_t>(0x100000);
  CServiceBson m_arena;
  StatementHeadRecord* m_head = nullptr;
  uint8_t* m_lastNode = nullptr;
  std::map<uint8_t*, std::vector<uint32_t>> m_rows;
  std::map<uint8_t*, uint32_t> m_offsets;
};

// The rows the statement collected, per node.
class FakeRecordHeads final : public IRecordHeadList {
 public:
  explicit FakeRecordHeads(TestStatement& statement) : m_statement(statement) {}
  int32_t MoveFirst(CExecuteContext& context, uint8_t* table_node, uint32_t* count) override {
    m_context = &context;
    m_rows = &m_statement.Rows(table_node);
    m_next = 0;
    *count = static_cast<uint32_t>(m_rows->size());
    return kOk;
  }
  int32_t NextRecordHead(RecordHeadRecord** head, uint32_t* handle) override {
    if (m_next >= m_rows->size()) return kRecordHeaderInvalid;
    *handle = (*m_rows)[m_next++];
    *head = RecordHeadAt(*m_context, *handle);
    return *head != nullptr ? kOk : kRecordHeaderInvalid;
  }

 private:
  TestStatement& m_statement;
  CExecuteContext* m_context = nullptr;
  const std::vector<uint32_t>* m_rows = nullptr;
  size_t m_next = 0;
};

// A data file that records its calls; new rows get ids from 1000 on.
class RecordingDataFile final : public ITableDataFile {
 public:
  std::vector<std::string> calls;
  int32_t fail_code = kOk;

  int32_t PlaceNewRows(CExecuteContext&, uint8_t* node, uint32_t rows) override {
    calls.push_back("place " + std::to_string(rows));
    for (uint32_t handle : statement->Rows(node)) {
      RecordHeadRecord* head = RecordHeadAt(*context, handle);
      if (head->kind == static_cast<uint8_t>(RecordHeadKind::kInsert) && head->data_id == 0) head->data_id = next_id++;
    }
    return fail_code;
  }
  int32_t RewriteRow(CExecuteContext&, RecordHeadRecord& head) override {
    calls.push_back("rewrite " + std::to_string(head.data_id));
    return fail_code;
  }
  int32_t InsertData(CExecuteContext&, RecordHeadRecord& head, RecordView record) override {
    calls.push_back("insert " + std::to_string(head.data_id) + " " + std::to_string(record.length));
    return fail_code;
  }
  int32_t DeleteRow(CExecuteContext&, RecordHeadRecord& head) override {
    calls.push_back("delete " + std::to_string(head.data_id));
    return fail_code;
  }
  int32_t UpdateData(CExecuteContext&, RecordHeadRecord& head, RecordView record) override {
    calls.push_back("update " + std::to_string(head.data_id) + " " + std::to_string(head.new_length) + " " +
                    std::to_string(record.length));
    return fail_code;
  }
  int32_t MoveRow(CExecuteContext&, RecordHeadRecord& head, uint64_t to, RecordView) override {
    calls.push_back("move " + std::to_string(head.data_id) + " " + std::to_string(to));
    return fail_code;
  }
  int32_t MoveRowBack(CExecuteContext&, RecordHeadRecord& head, uint64_t from, RecordView) override {
    calls.push_back("move back " + std::to_string(head.data_id) + " " + std::to_string(from));
    return fail_code;
  }
  int32_t RemoveInsertedRow(CExecuteContext&, RecordHeadRecord& head) override {
    calls.push_back("remove " + std::to_string(head.data_id));
    return fail_code;
  }
  int32_t RestoreDeletedRow(CExecuteContext&, RecordHeadRecord& head) override {
    calls.push_back("restore " + std::to_string(head.data_id));
    return fail_code;
  }
  void SetFileModified(CExecuteContext&) override { calls.push_back("modified"); }
  int32_t CountVisibleRows(CExecuteContext&, int64_t, int64_t, uint64_t* rows) override {
    *rows += 7;
    return kOk;
  }
  // With stored_rows_known, the rows the file holds; else it cannot tell.
  int32_t ReadStoredRow(CExecuteContext&, uint64_t data_id, RecordView* row) override {
    *row = RecordView{};
    if (!stored_rows_known) return kUnderDevelopment;
    const auto it = stored_rows.find(data_id);
    if (it != stored_rows.end()) {
      *row = {reinterpret_cast<const uint8_t*>(it->second.data()), static_cast<uint32_t>(it->second.size())};
    }
    return kOk;
  }

  TestStatement* statement = nullptr;
  CExecuteContext* context = nullptr;
  uint64_t next_id = 1000;
  bool stored_rows_known = false;
  std::map<uint64_t, std::string> stored_rows;
};

// One table (its descriptor owned here) for every node.
class FakeTables final : public ITableBinder {
 public:
  explicit FakeTables(ObjectKind kind = ObjectKind::Table, int columns = 4) : m_object(NewObjectInfo()) {
    m_object->m_nObjectType = static_cast<uint8_t>(kind);
    m_object->m_nFieldNum = static_cast<uint8_t>(columns);
    m_object->m_nFieldArraySize = static_cast<uint8_t>(columns);
    m_object->m_pFieldInfo = static_cast<FieldInfo*>(std::calloc(static_cast<size_t>(columns), sizeof(FieldInfo)));
    for (int c = 0; c < columns; ++c) m_object->m_pFieldInfo[c].m_nFieldNo = static_cast<uint8_t>(c + 1);
  }
  ~FakeTables() override { FreeObjectInfo(m_object); }

  // An index on one column, after the others.
  IndexInfo* AddIndex(int32_t id, uint8_t column, uint8_t file_type = 0) {
    IndexInfo* index = NewIndexInfo();
    index->m_nIndexID = id;
    index->m_nKeyFields[0] = column;
    index->m_nFileType = file_type;
    index->m_pNext = nullptr;
    IndexInfo** tail = &m_object->m_pIndexList;
    while (*tail != nullptr) tail = &(*tail)->m_pNext;
    *tail = index;
    return index;
  }
  ObjectInfo& object() { return *m_object; }

  int32_t BindTableRef(CExecuteContext& context, uint8_t* node) override {
    context.current_object = m_object;
    context.table_node = node;
    bound.push_back(node);
    return bind_code;
  }
  ITableDataFile* DataFile(CExecuteContext&) override { return data_file; }
  void SetIndexModified(CExecuteContext&, const IndexInfo& index) override {
    modified_indexes.push_back(index.m_nIndexID);
  }
  int32_t ClearIndex(CExecuteContext&, const IndexInfo& index) override {
    index_calls.push_back("clear " + std::to_string(index.m_nIndexID));
    return kOk;
  }
  int32_t BuildIndex(CExecuteContext&, const IndexInfo& index, bool unique) override {
    index_calls.push_back("build " + std::to_string(index.m_nIndexID) + (unique ? " unique" : ""));
    return kOk;
  }
  int32_t ChangedColumns(CExecuteContext&, uint8_t*, bool (&changed)[256]) override {
    for (uint8_t column : changed_columns) changed[column] = true;
    return kOk;
  }

  ITableDataFile* data_file = nullptr;
  std::vector<uint8_t> changed_columns;
  std::vector<uint8_t*> bound;
  std::vector<int32_t> modified_indexes;
  std::vector<std::string> index_calls;
  int32_t bind_code = kOk;

 private:
  ObjectInfo* m_object;
};

}  // namespace trelun::testing
