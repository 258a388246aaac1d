#pragma once
// The frame every system-view producer stands on. A producer walks live
// server state, fills one row of value cells per item, offers it to the
// scan (which checks the table's own condition and copies the rows it
// keeps) and clears the row before the next item. The scan that calls it
// lives in the executor, above the catalogue; it implements SystemViewScan.
//
// Text cells refer to text that outlives the offer (names of the program,
// of the dictionary, of the session, or text built in the statement pool),
// with a length that counts the terminating zero: "Y" has length 2.
#include <cstdint>
#include <string_view>

#include "core/values/cell/value_cell.h"

namespace trelun {

class CDictionaryManage;
class CSystemManage;
class CSessionManage;
class CTrelunBufferPool;
class DataFileRegistry;
class LoadedAccountStore;
class LockPair;
class SystemFileImage;
class ViewFileFigures;
struct ObjectInfo;
struct SessionInfo;

// One row of the view's cells, reused for every item of a scan; cell i is
// column i + 1.
struct SystemViewRow {
  uint32_t cell_count = 0;
  ValueCell* cells = nullptr;
};

// Outcomes of a condition check on a row.
enum class RowOutcome : uint8_t { kFalse = 0, kTrue = 1, kUnknown = 2, kNotYetDecidable = 4 };

// What a producer needs from the scan above it: the condition check of a
// row, the equality search for narrowing and the row sink.
class SystemViewScan {
 public:
  virtual ~SystemViewScan() = default;
  // False when the table reference carries no condition of its own (then
  // every row is kept).
  virtual bool HasCondition() const = 0;
  // Evaluates the table's condition on the row's cells.
  [[nodiscard]] virtual int32_t CheckRow(const SystemViewRow& row, RowOutcome& outcome) = 0;
  // The constant compared equal to the 1-based column through a chain of
  // ANDs, evaluated into `value`; `found` false when there is none (an
  // equality under OR, XOR or NOT never narrows).
  [[nodiscard]] virtual int32_t FindEqualValue(int32_t column, ValueCell& value, bool& found) = 0;
  // True when the condition names the 1-based column anywhere (also where
  // it cannot narrow: under OR, XOR or NOT).
  virtual bool ReferencesColumn(int32_t column) const = 0;
  // The row sink: copies the row into the scan's result. kOk, or
  // kOutOfMemory when the statement arena is exhausted.
  [[nodiscard]] virtual int32_t AppendRow(const SystemViewRow& row) = 0;
};

// What a producer reads besides the scan: the session (null for scans run
// without one), the statement's text pool, the attached system file (null
// while none is attached) and the view's descriptor.
struct SystemViewContext {
  const SessionInfo* session = nullptr;
  CTrelunBufferPool* pool = nullptr;
  const SystemFileImage* system_file = nullptr;
  const ObjectInfo* view = nullptr;
  // The statement was written as SHOW GLOBAL ...
  bool global_scope = false;
  // What the catalogue views read; null where the server has none.
  const CDictionaryManage* dictionary = nullptr;
  const LoadedAccountStore* accounts = nullptr;
  // The lock of the accounts and authority records, held by V$AUTHORITY.
  LockPair* authority_lock = nullptr;
  DataFileRegistry* data_files = nullptr;
  // The live sessions, for the process list; null where there are none.
  CSessionManage* sessions = nullptr;
  // The storage layer's figures of the open files.
  ViewFileFigures* file_figures = nullptr;
  // The slow-statement list and the workload history; null where there is
  // no system manager.
  CSystemManage* manage = nullptr;
  // The file time V$WORKLOAD measures its day back from; 0: the clock's.
  int64_t now_file_time = 0;
  // SHOW PROFILE[ING] ... FOR QUERY n: n as written; null without the clause.
  const char* for_query = nullptr;
  // What a SHOW or DESCRIBE named for its view (its ShowArgument): the
  // object and the database, each null when it named none, and the kind
  // word's id. `show_argument` false for a plain SELECT on the view.
  bool show_argument = false;
  const char* show_object = nullptr;
  const char* show_database = nullptr;
  int32_t show_kind = 0;
  // The whole heading of the first column where the query's own heading
  // is cut to what an alias holds (SHOW TABLES of a long database name);
  // null otherwise.
  const char* show_heading = nullptr;
  // The statement's message text, as its execute context keeps it: what
  // a refusal is about, for the message of the code the producer answers.
  // Null: the caller keeps none.
  char* message_text = nullptr;
  uint32_t message_size = 0;
};

using SystemViewProducer = int32_t (*)(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

// Offers a filled row: kept when the scan has no condition or the
// condition is true or not yet decidable, then the row is cleared either
// way. kOk, or the code of the check or the sink (the row cleared too).
[[nodiscard]] int32_t OfferViewRow(SystemViewScan& scan, SystemViewRow& row);

// A producer's refusal: writes the formatted text into the context's
// message text (cut to its room; nothing without one) and gives `code`.
[[nodiscard]] int32_t RefuseView(const SystemViewContext& context, int32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Back to type 0 in every cell, owned texts released.
void ClearViewRow(SystemViewRow& row);

// A text cell referring to `text`, its length counting the terminating
// zero that must follow the text.
void SetViewText(ValueCell& cell, std::string_view text);

// The producer of the view with that object id: kOk with a producer; kOk
// and null for a built-in view without one (an empty result);
// kInvalidDataType for an id that names no built-in view.
[[nodiscard]] int32_t FindSystemViewProducer(int32_t view_id, SystemViewProducer& producer);

// DUAL and V$TEMPVIEW: one row "Y", whatever the condition.
[[nodiscard]] int32_t FillDualView(SystemViewContext& context, SystemViewRow& row, SystemViewScan& scan);

}  // namespace trelun
