/*
 * The words of a FLUSH statement are checked by position and summed up in a FlushOptions. After an
 * optional LOCAL or NO_WRITE_TO_BINLOG, either a table list takes all the remaining words or a
 * comma-separated list of options is read one by one. The first word that does not fit ends the
 * reading, and its index is returned as error_word.
 */
#include "server/sql/front/flush_options.h"

#include <iterator>
#include <string_view>

#include "core/text/text_compare.h"

namespace trelun {
namespace {

constexpr const char* kSingleOptions[] = {"HOSTS",          "LOGS",         "PRIVILEGES",
                                          "STATUS",         "USER_RESOURCES", "DES_KEY_FILE",
                                          "OPTIMIZER_COSTS"};
constexpr const char* kLogKinds[] = {"BINARY", "ENGINE", "ERROR", "GENERAL", "RELAY", "SLOW"};

class FlushWords {
 public:
  FlushWords(const char* const* words, int32_t count) : words_(words), count_(count) {}

  // Positions outside the list and null words match nothing, so callers may look several words
  // ahead without checking the count.
  bool Is(int32_t at, const char* word) const {
    return at >= 0 && at < count_ && words_[at] != nullptr && EqualsNoCase(std::string_view(words_[at]), word);
  }
  template <size_t N>
  bool IsOneOf(int32_t at, const char* const (&list)[N]) const {
    for (const char* word : list) {
      if (Is(at, word)) return true;
    }
    return false;
  }
  // A name: any word but the punctuation and the words that end the list.
  bool IsName(int32_t at) const {
    if (at < 0 || at >= count_ || words_[at] == nullptr || words_[at][0] == '\0') return false;
    return !Is(at, ",") && !Is(at, ".") && !Is(at, ";") && !Is(at, "WITH") && !Is(at, "FOR");
  }
  int32_t Count() const { return count_; }

 private:
  const char* const* words_;
  int32_t count_;
};

// Starts from a fresh result, so whatever was read before the error is dropped.
FlushOptions Fail(int32_t at) {
  FlushOptions out;
  out.error_word = at;
  return out;
}

bool IsTables(const FlushWords& w, int32_t at) { return w.Is(at, "TABLES") || w.Is(at, "TABLE"); }

// TABLES name [, name] ... [WITH READ LOCK | FOR EXPORT], from the word
// after TABLES; also TABLES WITH READ LOCK.
FlushOptions ReadTableList(const FlushWords& w, int32_t at, FlushOptions out) {
  // Remembered before the loop moves on, because FOR EXPORT is accepted just after at least one
  // name.
  const bool names = w.IsName(at);
  while (w.IsName(at)) {
    ++at;
    if (w.Is(at, ".")) {
      // For "db . t1 , t2" from index 0, the dot moves on to 3, the comma to 4, and the loop ends
      // at 5.
      if (!w.IsName(at + 1)) return Fail(at + 1);
      at += 2;
    }
    if (!w.Is(at, ",")) break;
    if (!w.IsName(at + 1)) return Fail(at + 1);
    ++at;
  }
  if (w.Is(at, "WITH") && w.Is(at + 1, "READ") && w.Is(at + 2, "LOCK")) {
    out.lock = FlushLock::kReadLock;
    at += 3;
  } else if (names && w.Is(at, "FOR") && w.Is(at + 1, "EXPORT")) {
    out.lock = FlushLock::kExport;
    at += 2;
  }
  // TABLES alone arrives here at the end of the words and is valid without names.
  if (at != w.Count()) return Fail(at);
  out.valid = true;
  out.table_names = names;
  return out;
}

// The first option that switches the logs is the target unless STATUS
// came before it.
void MarkLogSwitch(int32_t at, FlushOptions& out) {
  if (!out.clear_status && !out.switch_logs) out.target = at;
  out.switch_logs = true;
}

}  // namespace

FlushOptions ReadFlushOptions(const char* const* words, int32_t count) {
  const FlushWords w(words, count);
  int32_t at = 0;
  if (w.Is(at, "LOCAL") || w.Is(at, "NO_WRITE_TO_BINLOG")) ++at;
  FlushOptions out;
  out.target = at;
  if (IsTables(w, at)) return ReadTableList(w, at + 1, out);
  while (true) {
    if (w.IsOneOf(at, kSingleOptions)) {
      if (w.Is(at, "STATUS")) {
        // STATUS takes the target over even from an earlier LOGS: "LOGS , STATUS" gives 2, while
        // "STATUS , LOGS" stays at 0.
        out.target = at;
        out.clear_status = true;
      } else if (w.Is(at, "LOGS")) {
        MarkLogSwitch(at, out);
      }
      ++at;
    } else if (w.IsOneOf(at, kLogKinds) && w.Is(at + 1, "LOGS")) {
      // The other log kinds are accepted but leave switch_logs and the target as they are.
      if (w.Is(at, "BINARY")) MarkLogSwitch(at, out);
      at += 2;
    } else if (w.Is(at, "QUERY") && w.Is(at + 1, "CACHE")) {
      at += 2;
    } else {
      return Fail(at);
    }
    if (at == count) break;
    if (!w.Is(at, ",")) return Fail(at);
    // After a trailing comma the next round finds no option and fails at the index just past the
    // last word.
    ++at;
  }
  out.valid = true;
  return out;
}

}  // namespace trelun
