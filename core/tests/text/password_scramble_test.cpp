/*
 * Scrambles passwords with an instance salt and an optional account salt, and compares the
 * fixed-size results. Equal inputs must give equal forms, and a change to the password or to
 * either salt must give another one. The Scramble helper expects success, so the refusals are
 * tested by calling ScramblePassword directly.
 */
#include "core/text/password_scramble.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace trelun {
namespace {

using Scrambled = std::array<unsigned char, kScrambledPasswordSize>;

Scrambled Scramble(const std::string& password, uint16_t salt, const std::string& account_salt = "") {
  Scrambled out{};
  EXPECT_EQ(ScramblePassword(password.data(), password.size(), salt, out.data(),
                             reinterpret_cast<const unsigned char*>(account_salt.data()), account_salt.size()),
            kOk);
  return out;
}

TEST(PasswordScrambleTest, SameInputsSameForm) {
  const Scrambled a = Scramble("correct horse", 0x1234);
  EXPECT_EQ(a, Scramble("correct horse", 0x1234));
  // The temporary array lives until the end of the full expression, so its pointer is still valid
  // during the comparison.
  EXPECT_TRUE(ScrambledPasswordsEqual(a.data(), Scramble("correct horse", 0x1234).data()));
  // The helper starts from an all-zero array, so this shows that the call wrote something.
  EXPECT_NE(a, Scrambled{});
}

TEST(PasswordScrambleTest, EveryInputChangesTheForm) {
  const std::string long_password = "a passphrase well beyond twenty-four bytes";
  // Each form is made once: the scramble is slow on purpose.
  const Scrambled base = Scramble(long_password, 7);
  const Scrambled other_instance = Scramble(long_password, 8);
  const Scrambled first_account = Scramble(long_password, 7, "account-1");
  EXPECT_NE(base, other_instance);                                // another instance salt
  // The first 24 bytes are "a passphrase well beyond"; a scramble that read no further would give
  // both the same form.
  EXPECT_NE(base, Scramble(long_password.substr(0, 24), 7));      // nothing is cut at 24 bytes
  EXPECT_NE(base, Scramble(long_password + "!", 7));
  EXPECT_NE(base, first_account);                                 // a per-account salt
  EXPECT_NE(first_account, Scramble(long_password, 7, "account-2"));
  EXPECT_NE(Scramble("Secret", 7), Scramble("secret", 7));
  // A NUL inside the text is part of it: the length decides, not the NUL.
  EXPECT_NE(Scramble(std::string("ab\0c", 4), 7), Scramble("ab", 7));
  EXPECT_FALSE(ScrambledPasswordsEqual(base.data(), other_instance.data()));
}

TEST(PasswordScrambleTest, EmptyPasswordAndBadArguments) {
  Scrambled out{};
  // A null password is accepted as long as its length is 0, and gives the same form as an empty
  // string; with length 3 it is refused.
  EXPECT_EQ(ScramblePassword(nullptr, 0, 1, out.data()), kOk);
  EXPECT_EQ(out, Scramble("", 1));
  EXPECT_EQ(ScramblePassword(nullptr, 3, 1, out.data()), kNullArgument);
  EXPECT_EQ(ScramblePassword("abc", 3, 1, nullptr), kNullArgument);
  const unsigned char too_long[65] = {};
  // An account salt of 65 bytes is refused with the same code as a null pointer, though no pointer
  // is null here.
  EXPECT_EQ(ScramblePassword("abc", 3, 1, out.data(), too_long, sizeof too_long), kNullArgument);
}

}  // namespace
}  // namespace trelun
