#pragma once
// Where the row records of a bound INSERT or REPLACE lie: the binder binds
// them and the host's row source reads them, both from here.
#include <cstdint>

#include "server/sql/binder/document_view.h"

namespace trelun {

// The row records (InsertRecord) lie one behind the other from `first`.
struct InsertRowRecords {
  uint32_t first = 0;
  uint32_t count = 0;  // at least 1
};

// The row records of the statement in `view`: named by the statement head,
// or for a REPLACE by the record list the head names. False when the head
// or that list lies outside the document; the records themselves are not
// checked.
[[nodiscard]] bool FindInsertRowRecords(const DocumentView& view, bool replace, InsertRowRecords& rows);

}  // namespace trelun
