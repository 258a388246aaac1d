// CREATE SEQUENCE name [MINVALUE n] [MAXVALUE n] [START WITH n]
// [INCREMENT BY n] [CACHE n] [CYCLE], options in any order.
#include <charconv>
#include <cstring>
#include <limits>

#include "core/common/result_codes.h"
#include "core/values/cell/number_text.h"
#include "server/sql/front/create_dispatch.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr size_t kSequenceNameSize = sizeof(SequenceDefinition::name);

// Word i, or "-" and word i + 1, as a whole integer that fits 64 bits;
// `last` receives the position of its digits.
bool ReadInteger(const DdlWords& w, int32_t i, int64_t& value, int32_t& last) {
  const bool negative = w.IsChar(i, '-');
  last = negative ? i + 1 : i;
  if (!w.IsInteger(last) || w.Word(last).front() == '-') return false;
  const std::string_view digits = w.Word(last);
  std::string_view::size_type n = digits.size();
  char text[24] = "-";
  if (n > sizeof text - 2) return false;
  std::memcpy(text + 1, digits.data(), n);
  const char* from = negative ? text : text + 1;
  const char* to = text + 1 + n;
  const auto [end, error] = std::from_chars(from, to, value);
  return error == std::errc() && end == to;
}

// The options as they are read; the packed record takes them at the end.
struct SequenceOptions {
  int64_t min_value = 0;
  int64_t start_with = kSequenceDefaultStart;
  int64_t max_value = 0;
  int32_t increment_by = kSequenceDefaultIncrement;
  uint8_t cycle = 0;
  uint8_t cache = kSequenceDefaultCache;
};

class SequenceReader {
 public:
  SequenceReader(ServerSqlParser& parser, TokenList& list) : w_(parser, list) {}

  int32_t Read(SequenceDefinition& definition) {
    char name[ServerSqlParser::kNameBufferSize];
    if (!w_.ReadName(1, name) || std::strlen(name) > kSequenceNameSize) return w_.Fail(kExpectedTableName, 1);
    std::memcpy(definition.name, name, strnlen(name, kSequenceNameSize));
    SequenceOptions s;
    for (int32_t i = 2; i < w_.Count();) {
      if (int32_t rc = Option(i, s); rc != kOk) return rc;
    }
    // Checked once every option is known, so that their order does not
    // matter.
    if (start_at_ != 0 && s.start_with < s.min_value) return w_.Fail(kCreateSyntaxError, start_at_);
    if (max_at_ != 0 && s.max_value < s.min_value) return w_.Fail(kCreateSyntaxError, max_at_);
    if (max_at_ != 0 && start_at_ != 0 && s.start_with > s.max_value) return w_.Fail(kCreateSyntaxError, start_at_);
    definition.min_value = s.min_value;
    definition.start_with = s.start_with;
    definition.max_value = s.max_value;
    definition.increment_by = s.increment_by;
    definition.cycle = s.cycle;
    definition.cache = s.cache;
    return kOk;
  }

 private:
  // One option from word i; i moves past it.
  int32_t Option(int32_t& i, SequenceOptions& s) {
    if (w_.Word(i).empty()) {
      ++i;
      return kOk;
    }
    switch (w_.Id(i)) {
      case ddl_word::kMinValue: return Value(i, 1, s.min_value);
      case ddl_word::kMaxValue:
        max_at_ = i + 1;
        return Value(i, 1, s.max_value);
      case ddl_word::kStart:
        start_at_ = i + 2;
        return Worded(i, ddl_word::kWith, kCreateWithMissing, s.start_with);
      case ddl_word::kIncrement: {
        int64_t step = 0;
        if (int32_t rc = Worded(i, ddl_word::kBy, kCreateByMissing, step); rc != kOk) return rc;
        if (step < std::numeric_limits<int32_t>::min() || step > std::numeric_limits<int32_t>::max()) {
          return w_.Fail(kExpectedNumber, i - 1);
        }
        s.increment_by = static_cast<int32_t>(step);
        return kOk;
      }
      case ddl_word::kCache: {
        int64_t cache = 0;
        if (int32_t rc = Value(i, 1, cache); rc != kOk) return rc;
        // The stored sequence keeps the cache size in one byte.
        if (cache < 0 || cache > std::numeric_limits<uint8_t>::max()) return w_.Fail(kExpectedNumber, i - 1);
        s.cache = static_cast<uint8_t>(cache);
        return kOk;
      }
      case ddl_word::kCycle:
        s.cycle = 1;
        ++i;
        return kOk;
      default:
        // A word that is no option would be dropped silently.
        return w_.Fail(kCreateSyntaxError, i);
    }
  }

  // KEYWORD LINK n (START WITH, INCREMENT BY): both words must follow.
  int32_t Worded(int32_t& i, KeywordID link, int32_t linkMissing, int64_t& value) {
    if (!w_.Has(i + 2)) return w_.Fail(kCreateSyntaxError, w_.Count());
    if (w_.Id(i + 1) != link) return w_.Fail(linkMissing, i + 1);
    ++i;
    return Value(i, 1, value);
  }

  // The integer `skip` words after word i; i moves past it.
  int32_t Value(int32_t& i, int32_t skip, int64_t& value) {
    const int32_t at = i + skip;
    if (!w_.Has(at)) return w_.Fail(kCreateSyntaxError, at);
    int32_t last = at;
    if (!ReadInteger(w_, at, value, last)) return w_.Fail(kExpectedNumber, at);
    i = last + 1;
    return kOk;
  }

  const DdlWords w_;
  int32_t start_at_ = 0;  // position of the START WITH value, 0 when none
  int32_t max_at_ = 0;    // position of the MAXVALUE value, 0 when none
};

}  // namespace

int32_t ParseCreateSequence(ServerSqlParser& parser, TokenList& words, uint32_t create) {
  const CreateRecord record = ReadRecord<CreateRecord>(*parser.arena, create);
  SequenceDefinition sequence{};
  SequenceReader reader(parser, words);
  if (int32_t rc = reader.Read(sequence); rc != kOk) return rc;
  WriteRecord(*parser.arena, record.definition, sequence);
  return kOk;
}

}  // namespace trelun
