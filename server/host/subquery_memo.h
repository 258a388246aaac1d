#pragma once
// The answers of a correlated sub-query kept by the outer values it ran
// with, for a statement whose rows do not change while it runs (a SELECT):
// an outer row whose values were met before reads the kept rows instead of
// running the sub-query again. A key is the values' exact form (type,
// collation, the bytes as held), so values a collation calls equal but
// that differ ('a' and 'A', 1 and 1.0) each run. Room is bounded; a memo
// that has filled it and whose lookups show few repeats stops: then every
// row runs the sub-query as before. (A miss costs a key and a copy of the
// rows, little beside the run it saves, so a memo keeps while it has room.)
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/values/cell/value_cell.h"
#include "server/sql/evaluator/subquery_rows.h"

namespace trelun {

class SubqueryMemo {
 public:
  // Once full, the share of repeats is judged every so many lookups; below
  // one in eight the memo stops.
  static constexpr uint64_t kJudgedLookups = 4096;
  static constexpr uint64_t kFewestRepeatsPerEight = 1;
  // What the kept rows may take, roughly (cells, texts, keys).
  static constexpr uint64_t kMostKeptBytes = uint64_t{32} << 20;

  // Whether lookups are still worth their key.
  bool Active() const { return !stopped_; }

  // Starts the key of one run.
  void BeginKey() {
    key_.clear();
    usable_key_ = true;
  }
  // Adds one outer value to the key; a value of a kind not keyed (an ENUM
  // or SET cell, a marker) leaves the run unkept.
  void AddValue(const ValueCell& value);

  // The rows kept for the key, or null (a lookup, counted).
  SubqueryRows* Find();
  // Keeps a copy of `rows` under the key, room allowing. kOk, also when
  // nothing is kept; kOutOfMemory.
  [[nodiscard]] int32_t Keep(const SubqueryRows& rows);

 private:
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
  };
  struct KeyEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a == b; }
  };

  void Append(const void* bytes, size_t size) { key_.append(static_cast<const char*>(bytes), size); }

  std::string key_;
  bool usable_key_ = false;
  bool stopped_ = false;
  bool full_ = false;
  uint64_t lookups_ = 0;
  uint64_t repeats_ = 0;
  uint64_t kept_bytes_ = 0;
  std::unordered_map<std::string, std::unique_ptr<SubqueryRows>, KeyHash, KeyEqual> kept_;
};

}  // namespace trelun
