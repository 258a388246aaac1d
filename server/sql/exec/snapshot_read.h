#pragma once
// The read request of a row as the statement's snapshot sees it, set up
// afresh for each read; only the reader's buffer carries over, so that a
// record source reuses it from row to row. And the fetch filled from the
// answer.
#include "formats/memory_file_results.h"
#include "server/sql/evaluator/record_source.h"
#include "server/storage/blocks/row_versions.h"

namespace trelun {

inline void PrepareSnapshotRead(RowReadRequest& request, DataID id) {
  request.data_id = static_cast<int64_t>(id);
  request.returned_id = 0;
  request.mode = kReadSnapshot;
  request.want_copy = 0;
  request.result_kind = kResultNone;
  request.check_value = 0;
  request.length = 0;
  request.data = nullptr;
  request.version_stamp = 0;
  request.version_row = 0;
  request.reader.check_value = 0;
  request.reader.version_stamp = 0;
}

// `fetch` from an answered request: the data id the row is found under,
// and its image when a version is visible.
inline void FillFetch(const RowReadRequest& request, RecordFetch& fetch) {
  fetch.found = static_cast<DataID>(request.data_id);
  if (request.data == nullptr || request.length <= 0) return;
  fetch.length = request.length;
  fetch.image = request.data;
  fetch.timestamp = request.version_stamp;
  fetch.place = static_cast<DataID>(request.version_row);
}

inline void ClearFetch(RecordFetch& fetch) {
  fetch.found = fetch.asked;
  fetch.length = 0;
  fetch.image = nullptr;
  fetch.timestamp = 0;
  fetch.place = 0;
}

}  // namespace trelun
