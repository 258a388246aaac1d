#pragma once
// Views: CREATE [OR REPLACE] VIEW and DROP VIEW under the dictionary lock,
// each ending with the forced system-file save. A view is one view record
// (kind 5) holding the statement's text, where its SELECT lies in it and
// its columns; its descriptor (kind 6) is built from what was written, as
// the next start-up load builds it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/catalog/schema/drop_table.h"
#include "server/catalog/schema/schema_call.h"

namespace trelun {

struct ViewColumn {
  std::string name;  // stored cut to 32 bytes on a character boundary
  uint8_t value_type = 0;
  uint8_t nullable = 1;
};

struct ViewToAdd {
  std::string_view name;
  uint8_t database_no = 0;
  uint8_t query_database_no = 0;  // the current database at creation: the SELECT's names are read in it
  bool or_replace = false;
  std::string_view text;  // the whole statement
  uint16_t select_offset = 0;
  uint32_t select_length = 0;
  std::vector<ViewColumn> columns;
  // With a column list: the names the query's items gave when the view was
  // made (one per column), kept so that a `*` the table changed under is
  // found out; empty otherwise.
  std::vector<std::string> item_names;
};

// kOk; kViewAlreadyExists when an object of that name exists (without OR
// REPLACE); kNotAView (OR REPLACE over another kind of object), with
// "db.name" as the error argument; kBadArgument for an empty name, a name
// of 64 bytes or more, no column or more than 255; the block allocation's
// or the save's failure (nothing written). OR REPLACE writes the new
// record before it marks the old one deleted, in one save, and keeps the
// old view's id.
[[nodiscard]] int32_t AddView(const SchemaServices& services, const SchemaCall& call, const ViewToAdd& view);

// Drops every named view that exists; then kNotAView for a name that is
// another kind of object, else kUnknownTable naming the missing ones
// ("db.name", comma separated) unless IF EXISTS; *dropped counts the views
// dropped.
[[nodiscard]] int32_t DropViews(const SchemaServices& services, const SchemaCall& call, const DropTarget* targets,
                                int32_t count, int32_t* dropped);

// Drops every view of database `database_no` (DROP DATABASE), the caller
// holding the dictionary lock.
[[nodiscard]] int32_t DropViewsOfDatabase(const SchemaServices& services, const SchemaCall& call,
                                          uint8_t database_no);

// The stored form of a column name: at most 32 bytes, cut before a UTF-8
// character that would not fit whole.
std::string StoredViewColumnName(std::string_view name);

}  // namespace trelun
