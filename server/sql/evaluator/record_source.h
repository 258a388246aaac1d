#pragma once
// A row read by its data id from the table's storage: what the row checks
// of index scans and the row sources ask of a data file. The read gives the
// version of the row that the statement may see.
#include <cstdint>

#include "formats/system_file.h"

namespace trelun {

struct RecordFetch {
  DataID asked = 0;
  DataID found = 0;              // differs from `asked` when the row moved
  int32_t length = 0;
  const uint8_t* image = nullptr;  // null: no version is visible
  int64_t timestamp = 0;         // the version's stamp, as row slots keep it
  // Where the row lay when the version was written (a row that moved
  // carries its older versions along); 0 when the read cannot tell.
  DataID place = 0;
};

// Whether an index entry naming fetch.asked is the one the version read is
// found by. Each version of a row has its key under the place the row lay
// in when the version was written, and a row that moved carries its older
// versions along: of a moved row's old entry and the entry under its new
// place, only the one naming the read version's place counts, so every
// snapshot finds the row once, whichever key value its version holds. A
// read that cannot tell the place counts the row where it lies now.
inline bool EntryFindsVersion(const RecordFetch& fetch) {
  return fetch.image != nullptr && (fetch.place != 0 ? fetch.place : fetch.found) == fetch.asked;
}

class IRecordSource {
 public:
  virtual ~IRecordSource() = default;
  // Fills `fetch` for fetch.asked. The image stays valid until the next
  // read through the same source. kOk also when no version is visible.
  [[nodiscard]] virtual int32_t ReadRecord(RecordFetch& fetch) = 0;
};

// A record source whose next read of a row can give its newest version,
// not the snapshot's: a row the statement has just locked is read as it
// is now.
class INewestRecordSource : public IRecordSource {
 public:
  virtual void ReadNewestNext(DataID id) = 0;
};

}  // namespace trelun
