// Secrets of account statements masked before the text is kept anywhere.
#include "server/sql/front/mask_passwords.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace trelun {
namespace {

// Runs statements through the masking and compares the whole text, so that a changed byte outside
// the secret fails as well. The first test holds MaskPasswords, which returns a string, and
// TextWithPasswordsMasked, which returns a view, to the same answers. The second changes the quote
// rules, which decide where a literal ends and so how much is replaced.
TEST(MaskPasswords, AccountStatements) {
  struct Case { std::string text; std::string masked; };
  // The replacement is '***' whatever the secret's length or quotes, so neither can be read from
  // the result. An escaped or doubled quote does not end the literal, and without a closing quote
  // the mask runs to the end of the text. The word password as a plain column name changes
  // nothing.
  const Case cases[] = {
      {"CREATE USER 'u'@'%' IDENTIFIED BY 's3cret'", "CREATE USER 'u'@'%' IDENTIFIED BY '***'"},
      {"create user u identified by \"pw\", v identified by 'x'",
       "create user u identified by '***', v identified by '***'"},
      {"CREATE USER u IDENTIFIED WITH mysql_native_password BY 'pw'",
       "CREATE USER u IDENTIFIED WITH mysql_native_password BY '***'"},
      {"CREATE USER u IDENTIFIED WITH mysql_native_password AS '*2470C0C06DEE42FD1618BB99005ADCA2EC9D1E19'",
       "CREATE USER u IDENTIFIED WITH mysql_native_password AS '***'"},
      {"CREATE USER u IDENTIFIED BY PASSWORD '*2470C0C0'", "CREATE USER u IDENTIFIED BY PASSWORD '***'"},
      {"ALTER USER u IDENTIFIED BY 'it\\'s; DROP'", "ALTER USER u IDENTIFIED BY '***'"},
      {"ALTER USER 'u'@'h' IDENTIFIED BY 'a''b' ACCOUNT LOCK", "ALTER USER 'u'@'h' IDENTIFIED BY '***' ACCOUNT LOCK"},
      {"SET PASSWORD = 'new'", "SET PASSWORD = '***'"},
      {"sEt PaSsWoRd = 'new'", "sEt PaSsWoRd = '***'"},
      {"alter user u IdEnTiFiEd by 'pw'", "alter user u IdEnTiFiEd by '***'"},
      {"INSERT INTO t VALUES (1, 'no secret here')", "INSERT INTO t VALUES (1, 'no secret here')"},
      {"SET PASSWORD = PASSWORD('new')", "SET PASSWORD = PASSWORD('***')"},
      {"SET PASSWORD FOR 'u'@'h' = 'new'", "SET PASSWORD FOR 'u'@'h' = '***'"},
      {"SET PASSWORD FOR u=PASSWORD(\"new\")", "SET PASSWORD FOR u=PASSWORD('***')"},
      {"GRANT ALL ON db.* TO u IDENTIFIED BY 'pw' WITH GRANT OPTION",
       "GRANT ALL ON db.* TO u IDENTIFIED BY '***' WITH GRANT OPTION"},
      {"SELECT PASSWORD('x') /* IDENTIFIED BY 'c' */", "SELECT PASSWORD('***') /* IDENTIFIED BY 'c' */"},
      {"CREATE USER u IDENTIFIED BY bare_word", "CREATE USER u IDENTIFIED BY '***'"},
      {"CREATE USER u IDENTIFIED BY 'unterminated", "CREATE USER u IDENTIFIED BY '***'"},
      {"SELECT 'IDENTIFIED BY' FROM t", "SELECT 'IDENTIFIED BY' FROM t"},
      {"SELECT password FROM t", "SELECT password FROM t"},
      {"CREATE USER u IDENTIFIED BY", "CREATE USER u IDENTIFIED BY"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.text;
  // The view form answers alike; a text naming neither word is handed back
  // as it is, without a copy.
  for (const Case& c : cases) {
    std::string room;
    const std::string_view view = TextWithPasswordsMasked(c.text, room);
    EXPECT_EQ(view, c.masked) << c.text;
    // A changed text lives in room, so the view is valid only while room exists and is not
    // altered.
    if (view != c.text) {
      EXPECT_EQ(view.data(), room.data()) << c.text;
    }
  }
  std::string room;
  const std::string plain = "SELECT c FROM sbtest1 WHERE id=5021";
  // Equal pointers show that no copy was made. The view then refers to the caller's text, which
  // has to outlive it.
  EXPECT_EQ(TextWithPasswordsMasked(plain, room).data(), plain.data());
  EXPECT_TRUE(room.empty());
}

TEST(MaskPasswords, FollowsTheConnectionsQuoteRules) {
  // Under NO_BACKSLASH_ESCAPES the literal ends at the second quote.
  QuoteRules no_backslash;
  no_backslash.backslash_escapes = false;
  // The backslash is an ordinary character here, so the quote after it closes the literal and the
  // last space survives. With backslash escapes on, that quote would belong to the secret and the
  // mask would swallow the space.
  EXPECT_EQ(MaskPasswords("ALTER USER u IDENTIFIED BY 'a\\' ", no_backslash), "ALTER USER u IDENTIFIED BY '***' ");
  // gbk: the trail byte 0x5C does not hide the closing quote.
  QuoteRules gbk;
  gbk.double_byte = true;
  // The bytes D5 5C form one character. Read singly, 5C would be a backslash that escapes the
  // quote, and " , x" would be lost in the mask.
  EXPECT_EQ(MaskPasswords("SET PASSWORD = '\xd5\x5c' , x", gbk), "SET PASSWORD = '***' , x");
}

}  // namespace
}  // namespace trelun
