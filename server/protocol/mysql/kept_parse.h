#pragma once
// The parse of a prepared statement, kept between its executions: the
// parsed document's bytes and where its markers lie. An execution whose
// session reads the statement as it was read then (same definitions stamp,
// database, SQL mode, collation and account) copies the bytes back into
// the session's work buffer instead of parsing again; binding and planning
// still work on that fresh copy, so a bound document never runs twice. A
// kept plan (kept_plan.h) keeps a bound document the same way.
// Only a document that lies wholly in the arena's main part is kept (a
// parse that spilled into sections parses again each time).
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/parse/keyword_table.h"

namespace trelun {
class CServiceBson;
}  // namespace trelun

namespace trelun::mysql {

class ParseWorkBuffer;
struct ParsedStatement;

// What the parse read of the catalogue and of its session.
struct ParseKey {
  uint64_t definitions = 0;
  uint32_t sql_mode = 0;
  uint32_t account = 0;
  uint8_t database = 0;
  bool has_database = false;
  uint8_t collation = 0;

  bool operator==(const ParseKey&) const = default;
};

class KeptParse {
 public:
  // Keeps what `arena` holds after the parse `parsed` of `text` under
  // `key`; a document it cannot keep leaves it empty.
  void Keep(const CServiceBson& arena, const ParsedStatement& parsed, std::string_view text, const ParseKey& key);
  void Forget();
  bool Holds(const ParseKey& key) const { return kept_ && key == key_; }
  // The kept document into `buffer`, `arena` bound to it as the parse left
  // it, and `out` as the parse filled it (its text cut from `text`, which
  // must be the text kept), with `room` more bytes free behind the
  // document. kOk, kOutOfMemory (the buffer cannot grow), the arena's
  // refusal.
  [[nodiscard]] int32_t Restore(CServiceBson& arena, ParseWorkBuffer& buffer, std::string_view text,
                                ParsedStatement* out, uint64_t room = 0) const;

 private:
  bool kept_ = false;
  ParseKey key_;
  std::vector<uint8_t> document_;
  std::vector<uint32_t> markers_;
  size_t start_ = 0;
  size_t end_ = 0;
  KeywordID first_word_ = 0;
};

}  // namespace trelun::mysql
