#include "server/system/sessions/query_profiles.h"

#include <cstring>

#include "core/text/utf8_cut.h"

namespace trelun {
namespace {

constexpr int32_t kLastStatementId = 2147483646;

}  // namespace

void QueryProfileRing::Record(const QueryProfile& current, int32_t* next_statement_id) {
  if (skip_once_) {
    skip_once_ = false;
    return;
  }
  if (!profiling_) return;
  index_ = index_ + 1 == kProfileRingEntries ? 0 : index_ + 1;
  QueryProfile& entry = entries_[index_];
  entry = current;
  if (entry.query_id == 0) {
    entry.query_id = static_cast<uint32_t>(*next_statement_id);
    *next_statement_id = *next_statement_id >= kLastStatementId ? 1 : *next_statement_id + 1;
  }
}

void QueryProfileRing::Clear() {
  for (QueryProfile& entry : entries_) entry = QueryProfile{};
  index_ = 0;
  skip_once_ = false;
}

void SetProfileText(std::string_view text, QueryProfile* profile) {
  const size_t take = WholeCharacterPrefix(text, kProfileTextBytes - 2);
  if (take > 0) std::memcpy(profile->text, text.data(), take);
  profile->text[take] = '\0';
}

}  // namespace trelun
