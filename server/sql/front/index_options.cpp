/*
 * Parses the options after an index's key list into an in-memory IndexDefinition and writes it to
 * the arena once the whole run has been accepted. ParseIndexOptions builds an OptionReader, whose
 * Read calls Option until a word opens no option. Each handler checks its own words, sets its
 * field if it has one, and moves the shared position past what it consumed. ALGORITHM and LOCK
 * clauses are skipped last, so an option written after them is not read here. With index 0 no
 * definition is loaded or written.
 */
#include "server/sql/front/index_options.h"

#include <cstring>
#include <limits>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/conversions/size_text.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/file_option.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

// Data-file types an index can live in (IndexDefinition byte 848).
constexpr uint8_t kTreeFileType = 3;
constexpr uint8_t kKeyValueFileType = 4;
constexpr uint8_t kIndexFileType = 11;
// The separator list: a size byte, the texts and their NULs in 254 bytes.
constexpr size_t kMaxSeparatorText = 252;

bool IsQuoted(std::string_view word, char quote) {
  return word.size() >= 2 && word.front() == quote && word.back() == quote;
}

class OptionReader {
 public:
  OptionReader(ServerSqlParser& parser, TokenList& words, uint32_t index) : w_(parser, words), index_(index) {
    // Starts from the stored record, because Read writes the whole definition back: fields that no
    // option names must keep their values.
    if (index_ != 0) definition_ = ReadRecord<IndexDefinition>(*parser.arena, index_);
  }

  // On a fault it returns before the write, so the stored definition stays as it was and next is
  // not moved. An option given twice is accepted, and the later value replaces the earlier one.
  int32_t Read(int32_t first, int32_t& next) {
    int32_t i = first;
    for (bool more = true; more;) {
      if (int32_t rc = Option(i, more); rc != kOk) return rc;
    }
    if (int32_t rc = SkipAlgorithmAndLock(w_, i, kCreateSyntaxError); rc != kOk) return rc;
    if (index_ != 0) WriteRecord(*w_.Parser().arena, index_, definition_);
    next = i;
    return kOk;
  }

 private:
  int32_t Option(int32_t& i, bool& more) {
    more = true;
    if (w_.Word(i).empty()) {
      more = false;
      return kOk;
    }
    switch (w_.Id(i)) {
      case ddl_word::kUsing: return Using(i);
      case ddl_word::kBlockSize: return BlockSize(i);
      case ddl_word::kTreeFile: return File(i, kTreeFileType);
      case ddl_word::kIndexFile: return File(i, kIndexFileType);
      case ddl_word::kKeyValueFile: return File(i, kKeyValueFileType);
      case ddl_word::kWith: return WithParser(i);
      case ddl_word::kComment: return Comment(i);
      case ddl_word::kKeyBlockSize: return KeyBlockSize(i);
      case ddl_word::kSeparator: return Separator(i);
      default:
        // The word is not consumed: i still points at it, so it can open an ALGORITHM or LOCK
        // clause or become the caller's next word.
        more = false;
        return kOk;
    }
  }

  // The value of NAME [=] value: `at` receives its position. A missing
  // word after the option gives `missing`, after "=" 504.
  int32_t Value(int32_t i, int32_t missing, int32_t& at) const {
    // With the option at word 5, "BLOCKSIZE 8" gives at = 6 and "BLOCKSIZE = 8" gives at = 7.
    at = i + 1;
    if (!w_.Has(at)) return w_.Fail(missing, at);
    if (w_.IsChar(at, '=')) {
      ++at;
      if (!w_.Has(at)) return w_.Fail(kCreateSyntaxError, at);
    }
    return kOk;
  }

  int32_t Using(int32_t& i) {
    const int32_t at = i + 1;
    if (!w_.Has(at)) return w_.Fail(kCreateSyntaxError, at);
    // R_TREE is not accepted as an option here, so it is refused like an unknown method.
    const uint8_t method = IndexMethodAt(w_, at, false);
    if (method == kIndexMethodNone) return w_.Fail(kUpdateKeywordMissing, at);
    definition_.method = method;
    i = at + 1;
    return kOk;
  }

  int32_t BlockSize(int32_t& i) {
    int32_t at = 0;
    if (int32_t rc = Value(i, kAlterSyntaxError, at); rc != kOk) return rc;
    // A size the 32-bit field cannot hold, or no size, would be stored as
    // another one.
    const int64_t bytes = w_.IsStringLiteral(at) ? 0 : ParseSizeValue(w_.Word(at));
    // A string literal was turned into 0 above and is refused here with the other non-positive
    // sizes. The upper limit keeps the cast below exact: 4294967296 would otherwise be stored as
    // 0.
    if (bytes <= 0 || bytes > std::numeric_limits<uint32_t>::max()) return w_.Fail(kCreateSyntaxError, at);
    definition_.block_size = static_cast<uint32_t>(bytes);
    i = at + 1;
    return kOk;
  }

  // The three file options share one name and one type field, so TREEFILE followed by KVFILE
  // leaves only the second file in the definition.
  int32_t File(int32_t& i, uint8_t type) {
    int32_t at = 0;
    if (int32_t rc = Value(i, kAlterSyntaxError, at); rc != kOk) return rc;
    char name[kFileNameRoom];
    int32_t length = 0;
    if (int32_t rc = ReadFileName(w_, at, name, length); rc != kOk) return rc;
    static_assert(sizeof definition_.file_name == kFileNameRoom);
    std::memcpy(definition_.file_name, name, sizeof name);
    definition_.file_type = type;
    i = at + 1;
    return kOk;
  }

  // The parser's name is checked for form and then dropped; nothing of this option reaches the
  // definition.
  int32_t WithParser(int32_t& i) {
    if (!w_.Has(i + 1)) return w_.Fail(kCreateSyntaxError, i + 1);
    if (!w_.Is(i + 1, "PARSER")) return w_.Fail(kUpdateKeywordMissing, i + 1);
    char name[ServerSqlParser::kNameBufferSize];
    if (!w_.ReadName(i + 2, name)) return w_.Fail(kCreateSyntaxError, i + 2);
    i += 3;
    return kOk;
  }

  // The text must be a quoted literal, but it is not kept.
  int32_t Comment(int32_t& i) {
    const int32_t at = i + 1;
    if (!w_.Has(at)) return w_.Fail(kCreateSyntaxError, at);
    if (!w_.IsStringLiteral(at)) return w_.Fail(kUpdateKeywordMissing, at);
    i = at + 1;
    return kOk;
  }

  // The number is only checked to be an integer; block_size is set by BLOCKSIZE alone.
  int32_t KeyBlockSize(int32_t& i) {
    int32_t at = 0;
    if (int32_t rc = Value(i, kCreateSyntaxError, at); rc != kOk) return rc;
    if (!w_.IsInteger(at)) return w_.Fail(kCreateSyntaxError, at);
    i = at + 1;
    return kOk;
  }

  // SEPARATOR BY 'text' ['text']...: the literals that open with the first
  // one's quote into one list.
  int32_t Separator(int32_t& i) {
    if (!w_.Has(i + 2)) return w_.Fail(kCreateSyntaxError, w_.Count());
    if (w_.Id(i + 1) != ddl_word::kBy) return w_.Fail(kCreateSyntaxError, i + 1);
    const int32_t first = i + 2;
    const std::string_view opening = w_.Word(first);
    const char quote = opening.front();
    // The first literal fixes the quote character. A later word in the other quote style ends the
    // list and is left for Option to look at.
    if ((quote != '\'' && quote != '"') || !IsQuoted(opening, quote)) return w_.Fail(kCreateSyntaxError, first);
    int32_t end = first;
    size_t text = 0;
    for (; w_.Has(end) && IsQuoted(w_.Word(end), quote); ++end) {
      // Counts each text without its two quotes, plus one NUL before every text but the first. For
      // ',' ';' that is 1, then 1 + 1, so text is 3.
      text += w_.Word(end).size() - 2 + (end > first ? 1 : 0);
      if (text > kMaxSeparatorText) return w_.Fail(kCreateSyntaxError, end);
    }
    // A table definition's keys keep their own separator list.
    if (index_ == 0) return w_.Fail(kCreateSyntaxError, i);
    uint8_t* place = nullptr;
    uint32_t list = 0;
    if (int32_t rc = AllocRecord(*w_.Parser().arena, static_cast<uint32_t>(text + 2), place, list); rc != kOk) {
      return rc;
    }
    // The size byte counts itself and the closing NUL. With text 3 the record is 5 bytes: 5, the
    // comma, 0, the semicolon, 0. The limit of 252 keeps this value at 254 or less, so it fits the
    // byte.
    place[0] = static_cast<uint8_t>(text + 2);
    size_t at = 1;
    for (int32_t k = first; k < end; ++k) {
      if (k > first) place[at++] = 0;
      // Every word here is quoted (checked above): its text lies inside.
      const std::string_view word = w_.Word(k);
      const std::string_view inner = word.size() >= 2 ? word.substr(1, word.size() - 2) : std::string_view();
      std::memcpy(place + at, inner.data(), inner.size());
      at += inner.size();
    }
    place[at] = 0;
    // Only the handle goes into the definition, and it reaches the stored index through the write
    // at the end of Read.
    definition_.separators = list;
    i = end;
    return kOk;
  }

  const DdlWords w_;
  uint32_t index_;
  IndexDefinition definition_{};
};

bool IsAlgorithm(KeywordID id) {
  return id == ddl_word::kDefault || id == ddl_word::kInplace || id == ddl_word::kCopy;
}
bool IsLockMode(KeywordID id) {
  return id == ddl_word::kDefault || id == ddl_word::kNone || id == ddl_word::kShared || id == ddl_word::kExclusive;
}

}  // namespace

uint8_t IndexMethodAt(const DdlTokens& w, int32_t at, bool rtree) {
  if (w.Is(at, "BTREE")) return kIndexMethodBtree;
  if (w.Is(at, "HASH")) return kIndexMethodHash;
  if (rtree && w.Is(at, "R_TREE")) return kIndexMethodRtree;
  return kIndexMethodNone;
}

bool OpensKeyMethod(const DdlTokens& w, int32_t i, bool named) {
  return w.Is(i, "USING") || (named && w.Is(i, "TYPE"));
}

int32_t ParseIndexOptions(ServerSqlParser& parser, TokenList& words, uint32_t index, int32_t first, int32_t& next) {
  // Set before anything can fail, so a caller that gets an error finds next at the first option
  // word.
  next = first;
  if (parser.arena == nullptr) return kNullArgument;
  OptionReader reader(parser, words, index);
  return reader.Read(first, next);
}

// The position moves only after a complete clause: "ALGORITHM = COPY LOCK NONE" from word 0 takes
// i to 3 and then to 5. On an unknown value i stays at the clause's keyword, while the fault is
// reported at the value.
int32_t SkipAlgorithmAndLock(const DdlWords& w, int32_t& i, int32_t syntaxError) {
  for (;;) {
    const KeywordID clause = w.Id(i);
    if (clause != ddl_word::kAlgorithm && clause != ddl_word::kLock) return kOk;
    int32_t at = i + 1;
    if (w.IsChar(at, '=')) ++at;
    const KeywordID value = w.Id(at);
    const bool known = clause == ddl_word::kAlgorithm ? IsAlgorithm(value) : IsLockMode(value);
    if (!known) return w.Fail(syntaxError, at);
    i = at + 1;
  }
}

}  // namespace trelun
