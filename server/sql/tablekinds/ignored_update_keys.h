#pragma once
// UPDATE IGNORE: a row whose new image would hold a unique key that another
// row holds is left as it was, with the duplicate-key warning, as MySQL
// changes the rows one after another. The rows are met in the order the
// statement changes them: a key is held by a row changed earlier to it,
// or by a stored row that no earlier change moved away from it.
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/memory/arena_pool.h"
#include "server/storage/records/record_columns.h"
#include "server/storage/records/stored_record_layout.h"
#include "server/sql/statement_rows/unique_key_search.h"

namespace trelun {

struct CExecuteContext;
struct IndexInfo;
struct ObjectInfo;

class IgnoredUpdateKeys {
 public:
  IgnoredUpdateKeys(CExecuteContext& context, const ObjectInfo& table);

  // Whether row `data_id`, changed from `previous` to `built`, meets a key
  // another row holds (then warned about); a row that goes ahead holds its
  // new keys from now on.
  [[nodiscard]] int32_t Meets(uint64_t data_id, RecordView previous, RecordView built, bool* duplicate);

 private:
  CExecuteContext& context_;
  ObjectColumns columns_;
  std::vector<const IndexInfo*> unique_;
  std::vector<StatementKeys> keys_;  // per unique index: the keys rows changed to
  std::unordered_set<uint64_t> moved_;  // rows changed away from a key they held
  // The new images the kept keys' texts lie in, and the texts of keys that
  // are not an image's bytes.
  std::vector<std::unique_ptr<uint8_t[]>> images_;
  CTrelunBufferPool pool_;
};

}  // namespace trelun
