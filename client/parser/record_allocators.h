#pragma once
// The records of the client's request documents, by size. Every record is
// appended zeroed at the end of the data area, without alignment, and named
// by its offset from the data area's start. A client document never opens
// temp sections: a record that does not fit answers kOutOfMemory, and the statement
// entry parses the statement again into a document four times larger.
#include <cstdint>

#include "core/document/base_bson.h"

namespace trelun::client {

enum class ClientRecord : uint32_t {
  kStatementHead = 88,   // StatementHeadRecord, QueryBlock
  kValueCell = 28,       // ValueCell, ColumnCell, JoinNode, PathEdgeStep
  kFieldNode = 32,
  kRecord16 = 16,        // ExprNode, PathNodeStep
  kRecord8 = 8,          // SetOperationLink, SortList, holders of condition roots
  kCreate = 17,
  kColumnDefinition = 40,
  kQueryFilter = 44,
  kRecord68 = 68,        // DeleteStatement, SequenceDefinition, DatabaseDefinition, UseRecord
  kTableDefinition = 71,
  kUpdateStatement = 80,
  kConnectBy = 92,
  kInsertStatement = 96,
  kView = 108,
  kKeyDefinition = 115,
  kPrivilege = 116,
  kDropItem = 134,
  kColumnRename = 136,
  kColumnModify = 140,
  kRename = 148,
  kAccount = 210,
  kObjectName = 262,
  kSystemFile = 600,
  kIndexDefinition = 888,
};

// Appends a zeroed record: 0, or 3 when the data area cannot hold it (the
// document is left as it was).
[[nodiscard]] int32_t AllocClientRecord(CBaseBson& document, ClientRecord record, uint8_t*& pointer,
                                        uint32_t& handle);
// Appends `size` zeroed bytes of a text or value; a size of 0 gives handle 0.
[[nodiscard]] int32_t AllocClientBytes(CBaseBson& document, uint32_t size, uint8_t*& pointer, uint32_t& handle);

}  // namespace trelun::client
