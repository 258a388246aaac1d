/*
 * Reads the words that name accounts and carry their credentials, refusing a word that breaks a
 * rule instead of trimming it. ReadAccountWords moves the caller's position past what it took,
 * while the password and hash readers leave that step to the caller. StorePasswordWord must run
 * before ForgetPasswordWord, because the second zeroes the very bytes the first copies.
 */
#include "server/sql/ddl_parser/account_words.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "core/common/result_codes.h"
#include "core/values/cell/number_text.h"
#include "server/sql/front/ddl_arena.h"
#include "server/sql/front/parse_sql.h"

namespace trelun {
namespace {

// MySQL's longest user and host names.
constexpr size_t kLongestUser = 32;
constexpr size_t kLongestHost = 60;
constexpr int32_t kShortestPasswordItem = 24;
constexpr size_t kHashDigits = 2 * kNativeHashBytes;

// The name word at `at`, whole, into `out`; false when it is none or
// longer than `limit`.
bool AccountPart(const DdlWords& w, int32_t at, char* out, size_t limit) {
  if (!w.IsNameWord(at)) return false;
  const std::string_view word = w.Word(at);
  const bool quoted = word.front() == '\'' || word.front() == '"' || word.front() == '`';
  // Length without the quotes: 'bob' is 5 bytes and counts as 3 against `limit`.
  const size_t written = quoted && word.size() >= 2 ? word.size() - 2 : word.size();
  char name[ServerSqlParser::kNameBufferSize];
  if (written > limit || w.Parser().GetAccountName(word.data(), static_cast<int32_t>(word.size()), name) == 0) {
    return false;
  }
  const size_t length = std::strlen(name);
  // A decoded length other than the written one refuses the word. '' passes as an empty name,
  // since only an unquoted word must have characters.
  if (length != written || (length == 0 && !quoted)) return false;
  std::memcpy(out, name, length);
  out[length] = '\0';
  return true;
}

}  // namespace

bool ReadAccountWords(const DdlWords& w, int32_t& at, char (&user)[kAccountUserRoom],
                      char (&host)[kAccountHostRoom]) {
  std::memset(user, 0, sizeof user);
  std::memset(host, 0, sizeof host);
  if (!AccountPart(w, at, user, kLongestUser)) return false;
  ++at;
  if (!w.IsChar(at, '@')) return true;
  // On a bad host `at` still stands on the '@', so that is where a caller reporting `at` points.
  if (!AccountPart(w, at + 1, host, kLongestHost)) return false;
  at += 2;
  return true;
}

int32_t StorePasswordWord(ServerSqlParser& parser, const DdlWords& w, int32_t at, uint32_t& handle) {
  handle = 0;
  if (!w.IsNameWord(at)) return kOk;
  const int32_t room = std::max(w.List().lengths[at] + 1, kShortestPasswordItem);
  uint8_t* text = nullptr;
  uint32_t item = 0;
  if (int32_t rc = AllocRecord(*parser.arena, static_cast<uint32_t>(room), text, item); rc != kOk) return rc;
  if (parser.GetPasswordText(w.List().words[at], w.List().lengths[at], reinterpret_cast<char*>(text), room) != 1) {
    // kOk with handle 0 means "not a password", so callers must test the handle as well as the
    // code.
    return kOk;
  }
  handle = item;
  return kOk;
}

bool ReadNativeHash(const DdlWords& w, int32_t at, uint8_t (&hash)[kNativeHashBytes]) {
  if (!w.IsStringLiteral(at)) return false;
  const std::string_view word = w.Word(at);
  const std::string_view digits = word.substr(1, word.size() - 2);
  // 41 characters between the quotes: the '*' and two digits for each of the 20 bytes.
  if (digits.size() != kHashDigits + 1 || digits.front() != '*') return false;
  const std::string_view hex = digits.substr(1);
  if (!std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return false;
  }
  size_t count = 0;
  return HexToBinary(hex, hash, sizeof hash, &count) == kOk && count == sizeof hash;
}

void ForgetPasswordWord(const DdlWords& w, int32_t at) {
  if (!w.Has(at)) return;
  std::memset(w.List().words[at], 0, static_cast<size_t>(w.List().lengths[at]));
}

}  // namespace trelun
