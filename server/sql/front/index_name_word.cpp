/*
 * Tries a word as an index name twice: first with the 64-byte bound, then, if that is refused,
 * with the word's own length as the bound. Only a word that passes the second time is too long;
 * one that fails both is no name.
 */
#include "server/sql/front/index_name_word.h"

#include <cstring>
#include <string>

#include "core/common/result_codes.h"
#include "server/sql/front/ddl_words.h"
#include "server/sql/front/parse_session.h"

namespace trelun {

IndexNameWord ReadIndexNameWord(const DdlTokens& t, int32_t i, char (&name)[kObjectNameField + 1]) {
  std::memset(name, 0, sizeof name);
  if (!t.Has(i)) return IndexNameWord::kNoName;
  const std::string_view word = t.Word(i);
  const auto n = static_cast<int32_t>(word.size());
  if (t.Parser().GetNameToken(word.data(), n, name, kObjectNameField) != 0) return IndexNameWord::kName;
  // A word read as a name without the bound is a name too long.
  std::string whole(word.size() + 1, '\0');
  if (t.Parser().GetNameToken(word.data(), n, whole.data(), n) == 0) return IndexNameWord::kNoName;
  if (ParseSessionView* session = t.Parser().session; session != nullptr) session->SetMessageText(whole.c_str());
  return IndexNameWord::kTooLong;
}

int32_t ReadIndexName(const DdlWords& w, int32_t i, char (&out)[kObjectNameField], int32_t missing,
                      int32_t too_long) {
  char name[kObjectNameField + 1];
  const IndexNameWord read = ReadIndexNameWord(w, i, name);
  // Leaves the 65th byte behind, so a 64-byte name fills the field with no NUL. It runs before the
  // result is checked, so out is overwritten on a refusal too.
  std::memcpy(out, name, sizeof out);
  if (read == IndexNameWord::kName) return kOk;
  return w.Fail(read == IndexNameWord::kTooLong ? too_long : missing, i);
}

}  // namespace trelun
