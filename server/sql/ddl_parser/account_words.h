#pragma once
// The words the account statements share: an account written as
// user [@ host], a password word copied into its own arena item, and a
// native hash written as '*' and 40 hexadecimal digits.
#include <cstdint>

#include "server/sql/front/ddl_words.h"

namespace trelun {

class ServerSqlParser;

// Room of the account fields of the account records, NUL included.
inline constexpr int32_t kAccountUserRoom = 36;
inline constexpr int32_t kAccountHostRoom = 64;
inline constexpr int32_t kNativeHashBytes = 20;

// user [@ host] from word `at`, which moves past it. False when a word is
// no account name or does not fit its field whole (a name is never cut).
// `host` stays empty when the statement names none.
[[nodiscard]] bool ReadAccountWords(const DdlWords& w, int32_t& at, char (&user)[kAccountUserRoom],
                                    char (&host)[kAccountHostRoom]);
// The password word at `at` (a quoted text or a bare word) copied into an
// arena item of its length plus one, at least 24 bytes: its handle, or 0
// when the word is no password.
[[nodiscard]] int32_t StorePasswordWord(ServerSqlParser& parser, const DdlWords& w, int32_t at, uint32_t& handle);
// A quoted '*' followed by 40 hexadecimal digits as the 20 bytes they
// spell; false for any other word.
[[nodiscard]] bool ReadNativeHash(const DdlWords& w, int32_t at, uint8_t (&hash)[kNativeHashBytes]);
// The password word at `at` leaves the word list: only its arena item
// keeps it, until the statement ends.
void ForgetPasswordWord(const DdlWords& w, int32_t at);

}  // namespace trelun
