// The `?` placeholders of a statement being prepared. A client binds its
// values in the order the marks stand in the text, while the parser reads
// clauses in its own order (UPDATE reads WHERE before SET), and a range it
// reads again makes a new record for the same mark.
#pragma once

#include <cstdint>
#include <vector>

namespace trelun {

class PlaceholderList {
 public:
  // The mark whose character is `mark` (in the statement's text) got
  // operand record `record`; a later record for the same mark replaces it.
  void Add(const char* mark, uint32_t record) { marks_.push_back(Mark{mark, record}); }
  void Clear() { marks_.clear(); }
  // The records, one per mark, in the marks' text order.
  std::vector<uint32_t> InTextOrder() const;

 private:
  struct Mark {
    const char* at;
    uint32_t record;
  };
  std::vector<Mark> marks_;
};

}  // namespace trelun
