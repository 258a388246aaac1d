#include "server/sql/front/create_view.h"

#include <cstring>

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/ddl_first_record.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/statement_counters.h"
#include "server/sql/records/ddl_statement_records.h"

namespace trelun {
namespace {

constexpr uint8_t kMostViewColumns = 255;

class ViewParser {
 public:
  ViewParser(ServerSqlParser& parser, TokenList& list) : p_(parser), list_(list), w_(parser, list) {}

  int32_t Run(int32_t first, int32_t view, bool orReplace) {
    uint32_t options = 0;
    if (first < view) {
      if (int32_t rc = Options(first, view, options); rc != kOk) return rc;
    }
    uint32_t create = 0;
    if (int32_t rc = AppendCreateRecord(p_, kCreateKindView, sizeof(CreateViewRecord), create, handle_); rc != kOk) {
      return rc;
    }
    record_.or_replace = orReplace ? 1 : 0;
    record_.options = options;
    record_.database_number = p_.databaseNumber;
    int32_t at = view + 1;
    if (int32_t rc = Name(at); rc != kOk) return rc;
    if (!w_.Has(at)) return w_.Fail(kExpectedTableName, at);
    if (w_.Is(at, "(")) {
      if (int32_t rc = Columns(at); rc != kOk) return rc;
    }
    if (!w_.Is(at, "AS")) return w_.Fail(kCreateSyntaxError, at);
    if (int32_t rc = Query(at + 1); rc != kOk) return rc;
    WriteRecord(*p_.arena, handle_, record_);
    return kOk;
  }

 private:
  // ALGORITHM = word, DEFINER = account, SQL SECURITY word, in any order.
  int32_t Options(int32_t at, int32_t view, uint32_t& handle) {
    if (AppendRecord<ViewOptions>(*p_.arena, handle) != kOk) return kOutOfMemory;
    ViewOptions options{};
    while (at < view) {
      if (w_.Is(at, "ALGORITHM")) {
        if (!w_.Is(at + 1, "=") || at + 2 >= view) return kCreateSyntaxError;
        if (w_.Is(at + 2, "UNDEFINED")) options.algorithm = 0;
        else if (w_.Is(at + 2, "MERGE")) options.algorithm = 1;
        else if (w_.Is(at + 2, "TEMPTABLE")) options.algorithm = 2;
        else return kCreateSyntaxError;
        at += 3;
      } else if (w_.Is(at, "SQL")) {
        if (!w_.Is(at + 1, "SECURITY") || at + 2 >= view) return kCreateSyntaxError;
        if (w_.Is(at + 2, "DEFINER")) options.security = 0;
        else if (w_.Is(at + 2, "INVOKER")) options.security = 1;
        else return kCreateSyntaxError;
        at += 3;
      } else if (w_.Is(at, "DEFINER")) {
        if (int32_t rc = Definer(at, view, options); rc != kOk) return rc;
      } else {
        return kCreateSyntaxError;
      }
    }
    WriteRecord(*p_.arena, handle, options);
    return kOk;
  }

  // DEFINER = CURRENT_USER [()] | user [@ host]; `at` moves past it.
  int32_t Definer(int32_t& at, int32_t view, ViewOptions& options) {
    if (!w_.Is(at + 1, "=") || at + 2 >= view) return kCreateSyntaxError;
    at += 2;
    if (w_.Is(at, "CURRENT_USER")) {
      options.definer = kViewDefinerCurrent;
      ++at;
      if (w_.Is(at, "(")) {
        if (!w_.Is(at + 1, ")")) return kCreateSyntaxError;
        at += 2;
      }
      return kOk;
    }
    char name[ServerSqlParser::kNameBufferSize];
    if (!ReadAccountWord(at, name)) return kCreateSyntaxError;
    options.definer = kViewDefinerNamed;
    if (int32_t rc = KeepText(name, options.definer_user); rc != kOk) return rc;
    ++at;
    char host[ServerSqlParser::kNameBufferSize] = "%";
    if (at < view && w_.Is(at, "@")) {
      if (at + 1 >= view || !ReadAccountWord(at + 1, host)) return kCreateSyntaxError;
      at += 2;
    } else if (at < view && list_.lengths[at] > 1 && list_.words[at][0] == '@') {
      // "@host" read as one word.
      if (p_.GetAccountName(list_.words[at] + 1, list_.lengths[at] - 1, host) <= 0) return kCreateSyntaxError;
      ++at;
    }
    return KeepText(host, options.definer_host);
  }

  int32_t KeepText(const char* text, uint32_t& handle) {
    const auto length = static_cast<int32_t>(strnlen(text, ServerSqlParser::kNameBufferSize));
    return AppendText(*p_.arena, text, length, handle) == kOk ? kOk : kOutOfMemory;
  }

  bool ReadAccountWord(int32_t i, char* out) const {
    return w_.Has(i) && p_.GetAccountName(list_.words[i], list_.lengths[i], out) > 0;
  }

  // [db .] name; `at` moves past it.
  int32_t Name(int32_t& at) {
    char first[ServerSqlParser::kNameBufferSize];
    if (!w_.ReadName(at, first)) return w_.Fail(kExpectedTableName, at);
    if (w_.Is(at + 1, ".")) {
      if (!w_.ReadName(at + 2, record_.name)) return w_.Fail(kExpectedTableName, at + 2);
      if (AppendText(*p_.arena, first, static_cast<int32_t>(strnlen(first, sizeof first)), record_.schema) != kOk) {
        return kOutOfMemory;
      }
      at += 3;
      return kOk;
    }
    std::memcpy(record_.name, first, sizeof record_.name);  // a name of 64 bytes fills it
    ++at;
    return kOk;
  }

  // "(" name, ... ")"; `at` moves past the ")".
  int32_t Columns(int32_t& at) {
    const int32_t open = at;
    int32_t close = open + 1;
    while (w_.Has(close) && !w_.Is(close, ")")) ++close;
    if (!w_.Has(close)) return w_.Fail(kCreateSyntaxError, open);
    const int32_t words = close - open - 1;
    if (words <= 0 || words % 2 == 0) return w_.Fail(kCreateSyntaxError, open + 1);
    const int32_t count = (words + 1) / 2;
    if (count > kMostViewColumns) return w_.Fail(kCreateSyntaxError, open + 1);
    uint8_t* place = nullptr;
    if (AllocRecord(*p_.arena, static_cast<uint32_t>(count) * kViewColumnNameRoom, place, record_.column_names) !=
        kOk) {
      return kOutOfMemory;
    }
    for (int32_t k = 0; k < count; ++k) {
      const int32_t word = open + 1 + 2 * k;
      if (k > 0 && !w_.Is(word - 1, ",")) return w_.Fail(kCreateSyntaxError, word - 1);
      char name[ServerSqlParser::kNameBufferSize];
      if (!w_.ReadName(word, name)) return w_.Fail(kCreateSyntaxError, word);
      uint8_t* names = p_.arena->ConvertOffset2Addr(record_.column_names);
      if (names == nullptr) return kOutOfMemory;
      std::memcpy(names + k * kViewColumnNameRoom, name, strnlen(name, sizeof name));
    }
    record_.column_count = static_cast<uint8_t>(count);
    at = close + 1;
    return kOk;
  }

  // The words at the end that form WITH [CASCADED | LOCAL] CHECK OPTION:
  // the index of that WITH, or the word count when there is none.
  int32_t CheckOptionStart(int32_t first) const {
    const int32_t n = w_.Count();
    if (n - 3 >= first && w_.Is(n - 3, "WITH") && w_.Is(n - 2, "CHECK") && w_.Is(n - 1, "OPTION")) return n - 3;
    if (n - 4 >= first && w_.Is(n - 4, "WITH") && (w_.Is(n - 3, "CASCADED") || w_.Is(n - 3, "LOCAL")) &&
        w_.Is(n - 2, "CHECK") && w_.Is(n - 1, "OPTION")) {
      return n - 4;
    }
    return n;
  }

  // The query from word `at` to the end or the check option; a query in
  // parentheses that close at its end is taken without them.
  int32_t Query(int32_t at) {
    if (!w_.Has(at)) return w_.Fail(kExpectedTableName, at);
    const int32_t checkOption = CheckOptionStart(at);
    int32_t end = checkOption;
    if (end <= at) return w_.Fail(kExpectedTableName, at);
    while (w_.Is(at, "(") && w_.Is(end - 1, ")") && Encloses(at, end - 1)) {
      ++at;
      --end;
    }
    // A set operation may open with a parenthesised operand.
    int32_t word = at;
    while (word < end && w_.Is(word, "(")) ++word;
    if (word >= end || !(w_.Is(word, "SELECT") || (word == at && w_.Is(word, "WITH")))) {
      return w_.Fail(kCreateSyntaxError, word);
    }
    // A check option anywhere but at the end is misplaced.
    for (int32_t i = at; i + 1 < w_.Count(); ++i) {
      const bool option = w_.Is(i + 1, "CHECK") || w_.Is(i + 1, "CASCADED") || w_.Is(i + 1, "LOCAL");
      if (i != checkOption && w_.Is(i, "WITH") && option) return w_.Fail(kCreateSyntaxError, i);
    }
    const int32_t start = list_.offsets[at];
    int32_t stop = end < w_.Count() ? list_.offsets[end] : list_.end;
    const char* text = list_.text;
    while (stop > start && (text[stop - 1] == ' ' || text[stop - 1] == '\t' || text[stop - 1] == '\n' ||
                            text[stop - 1] == '\r' || text[stop - 1] == ';')) {
      --stop;
    }
    if (start > 0xFFFF) return w_.Fail(kCreateSyntaxError, at);
    record_.select_offset = static_cast<uint16_t>(start);
    record_.select_length = static_cast<uint32_t>(stop - start);
    record_.text_length = static_cast<uint32_t>(list_.end);
    if (AppendText(*p_.arena, text, list_.end, record_.text) != kOk) return kOutOfMemory;
    return kOk;
  }

  // Whether the "(" at `open` is closed by the ")" at `close`.
  bool Encloses(int32_t open, int32_t close) const {
    int32_t depth = 0;
    for (int32_t i = open; i <= close; ++i) {
      if (w_.Is(i, "(")) ++depth;
      if (w_.Is(i, ")") && --depth == 0) return i == close;
    }
    return false;
  }

  ServerSqlParser& p_;
  TokenList& list_;
  const DdlWords w_;
  uint32_t handle_ = 0;
  CreateViewRecord record_{};
};

}  // namespace

int32_t ParseCreateView(ServerSqlParser& parser, TokenList& words, int32_t first, int32_t view, bool orReplace) {
  CountCom(ComCounter::kCreateView);
  ViewParser body(parser, words);
  return body.Run(first, view, orReplace);
}

}  // namespace trelun
