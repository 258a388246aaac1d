#include "server/protocol/mysql/statement_parse.h"

#include <algorithm>
#include <new>

#include "core/common/result_codes.h"
#include "core/session/service_bson.h"
#include "server/sql/front/parse_sql.h"
#include "server/sql/front/placeholder_list.h"

namespace trelun::mysql {
namespace {

// A work buffer this many times the statement's length, beyond the first
// buffer's fixed part, that is still too small will not become large
// enough by growing. (A short INSERT of many one-digit rows needs some 50
// times its length: against the whole first buffer, whose fixed part
// alone is more than 128 times a text of 2 KB, it was never grown.)
constexpr uint64_t kHopelessGrowth = 128;

}  // namespace

ParseWorkBuffer::ParseWorkBuffer(uint32_t limit_mb) : limit_mb_(limit_mb) {
  if (limit_mb != 0) limit_ = std::min<uint64_t>(uint64_t{limit_mb} << 20, kDefaultLimit);
}

int32_t ParseWorkBuffer::Allocate(uint64_t bytes) {
  bytes = (bytes + kGrain - 1) / kGrain * kGrain;
  refused_ = bytes > limit_ || bytes > statement_limit_;
  if (refused_) return kOutOfMemory;
  std::unique_ptr<uint8_t[]> fresh(new (std::nothrow) uint8_t[bytes]);
  if (fresh == nullptr) return kOutOfMemory;
  data_ = std::move(fresh);
  size_ = static_cast<uint32_t>(bytes);
  return kOk;
}

int32_t ParseWorkBuffer::Reserve(uint64_t need) {
  if (need <= size_) return kOk;
  return Allocate(need);
}

int32_t ParseWorkBuffer::Grow() {
  if (size_ == 0) return Allocate(WorkBufferNeed(0));
  return Allocate(uint64_t{size_} * 2);
}

void SplitRequest(const ParseRequest& request, std::string& copy, ParsedStatement* out) {
  SplitterState own;
  SplitterState* state = request.splitter != nullptr ? request.splitter : &own;
  const std::string_view text = request.text;
  // Short texts are split too: it costs nothing, and the parser must not
  // see a trailing delimiter and blanks ("select 1; ").
  const StatementSplit split = SplitStatement(text, request.offset, state, !request.multi_statements);
  out->start = split.start;
  out->end = split.end;
  out->next = split.next;
  out->routine = split.routine;
  out->text = text.substr(split.start, split.end - split.start);
  if (split.rewrite) {
    // The kind of a definition written inside executable comments shows
    // only once they are plain text.
    copy.assign(out->text);
    CleanExecutableComments(copy.data(), copy.size());
    SplitterState again = *state;
    out->routine = SplitStatement(copy, 0, &again, /*whole_text=*/true).routine;
    out->text = copy;
  }
  out->empty = OnlyBlanksAndComments(out->text);
}

int32_t ParseSql(const ParseRequest& request, StatementParserSetup& setup, CServiceBson& arena,
                 ParseWorkBuffer& buffer, std::string& copy, ParsedStatement* out) {
  SplitRequest(request, copy, out);
  if (out->empty) return kOk;
  const std::string_view text = out->text;
  if (text.size() > static_cast<size_t>(INT32_MAX)) return kOutOfMemory;
  int32_t code = buffer.Reserve(WorkBufferNeed(text.size()));
  if (code != kOk) return buffer.RefusedByLimit() ? kStatementMemoryLimit : code;
  for (;;) {
    arena.Reset();
    code = arena.AttachWorkBuffer(buffer.limit_mb(), buffer.data(), buffer.size(), 0);
    if (code != kOk) return code;
    ServerSqlParser parser;
    setup.Configure(parser);
    PlaceholderList placeholders;
    parser.arena = &arena;
    parser.parameters = &placeholders;
    out->first_word = 0;
    const auto length = static_cast<int32_t>(text.size());
    code = out->routine ? parser.ParseRoutineDefinition(text.data(), length, &out->first_word, parser.session)
                        : parser.ParseStatement(text.data(), length, &out->first_word, parser.session);
    out->placeholder_records = placeholders.InTextOrder();
    out->placeholders = static_cast<int32_t>(out->placeholder_records.size());
    out->error_offset = code != kOk ? parser.errorOffset : -1;
    if (code != kOutOfMemory) return code;
    if (buffer.size() >= WorkBufferNeed(0) + kHopelessGrowth * text.size()) return code;
    code = buffer.Grow();
    if (code != kOk) return buffer.RefusedByLimit() ? kStatementMemoryLimit : code;
  }
}

}  // namespace trelun::mysql
