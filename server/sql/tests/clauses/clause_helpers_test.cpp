// LIMIT, JSON paths, parentheses around whole ranges, join-tree completion,
// the select-list alias tests and literal conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/session/from_records.h"
#include "server/sql/front/clause_helpers.h"
#include "server/sql/front/clause_parentheses.h"
#include "server/sql/front/from_list.h"
#include "server/sql/tests/tables/table_fixture.h"

namespace trelun {
namespace {

// Each test splits a text into words with Words, which fills list_, then hands parser_ and a word
// range of list_ to one helper. It checks the returned code first and then the record or the
// narrowed range that the helper left behind. Records are reached through numeric handles, which
// At turns into an address and LoadRecord reads. Words has to run before every helper call, since
// the helpers see the text only through list_.
class Clauses : public testing::TableFixture {
 protected:
  // Offers the whole word list as the range, from 0 up to but not including count, and passes the
  // parser's code through.
  int32_t Limit(const std::string& text, LimitClause& limit) {
    Words(text, &list_);
    return ParseLimit(parser_, list_, 0, list_.count, limit);
  }
  // errorWord is set to -1 first, so a value of 0 or more afterwards was set by this call. The
  // failure loop in JsonPaths depends on that.
  int32_t Path(const std::string& text, bool quotes) {
    Words(text, &list_);
    parser_.errorWord = -1;
    return ParseJsonPath(parser_, list_, 0, list_.count, path_, quotes);
  }
  // Steps of 8 bytes follow a 4-byte head, so step 1 starts at byte 12. The first byte of the head
  // is the number of steps, and k must be below it.
  IndexPathStep PathStep(int k) { return LoadRecord<IndexPathStep>(At(path_) + 4 + 8 * k); }

  uint32_t path_ = 0;
};

TEST_F(Clauses, Limit) {
  struct Case {
    const char* text;
    int32_t code;
    uint8_t form;
    int32_t offset;
    int32_t count;  // for expressions: -1 means a root is set
  };
  // The comma form puts the offset first and the OFFSET form puts the count first, so "5, 10" and
  // "10 OFFSET 5" both give offset 5 and count 10. A count too large for the field is cut to
  // 2147483647. Plain numbers give form 3, a marker or a name form 33.
  const Case cases[] = {
      {"10", 0, 3, 0, 10},
      {"5, 10", 0, 3, 5, 10},
      {"10 OFFSET 5", 0, 3, 5, 10},
      {"5, 18446744073709551615", 0, 3, 5, 2147483647},
      {"?, 3", 0, 33, -1, -1},
      {"n OFFSET ?", 0, 33, -1, -1},  // a name is the binder's to refuse
      // Nothing but a whole number as written, a marker or a name.
      {"@a, 3", 505, 0, 0, 0},
      {"(1, 2)", 505, 0, 0, 0},
      {"-1", 505, 0, 0, 0},
      {"2, 1.5", 505, 0, 0, 0},
      {"1 + 1", 505, 0, 0, 0},
      {"1, 2, 3", 563, 0, 0, 0},
      {"1 OFFSET 2 OFFSET 3", 563, 0, 0, 0},
      {"1,", 563, 0, 0, 0},
  };
  for (const Case& c : cases) {
    LimitClause limit{};
    ASSERT_EQ(Limit(c.text, limit), c.code) << c.text;
    // After a refusal only the code is checked, so the zeros in the refused rows are fillers.
    if (c.code != 0) continue;
    EXPECT_EQ(limit.form, c.form) << c.text;
    if (c.offset >= 0) {
      EXPECT_EQ(limit.offset, c.offset) << c.text;
    } else {
      EXPECT_NE(limit.offset, 0) << c.text;
    }
    if (c.count >= 0) {
      EXPECT_EQ(limit.count, c.count) << c.text;
    } else {
      EXPECT_NE(limit.count, 0) << c.text;
    }
  }
  LimitClause limit{};
  Words("LIMIT", &list_);
  // The range from 1 to 1 is empty: LIMIT with nothing behind it gets 563, as a trailing comma
  // does.
  EXPECT_EQ(ParseLimit(parser_, list_, 1, 1, limit), 563);
}

TEST_F(Clauses, JsonPaths) {
  // A key and the subscript right behind it share one step, and the key's length leaves out its
  // quotes.
  ASSERT_EQ(Path(".\"a\"[3]", true), 0);
  EXPECT_EQ(At(path_)[0], 1);
  EXPECT_EQ(PathStep(0).key_length, 1);
  EXPECT_EQ(PathStep(0).has_subscript, 1);
  EXPECT_EQ(PathStep(0).subscript, 3);
  EXPECT_STREQ(reinterpret_cast<const char*>(At(PathStep(0).key_text)), "a");
  // A subscript without a key is a step too, with key_text 0. ANY is stored as a subscript value
  // of its own.
  ASSERT_EQ(Path("[ANY]", false), 0);
  EXPECT_EQ(PathStep(0).key_text, 0u);
  EXPECT_EQ(PathStep(0).subscript, kAnySubscript);
  // A blank between steps is accepted, and a key in single quotes is stored without them.
  ASSERT_EQ(Path(".a .'b'", false), 0);
  EXPECT_EQ(At(path_)[0], 2);
  EXPECT_STREQ(reinterpret_cast<const char*>(At(PathStep(1).key_text)), "b");
  // An empty path succeeds with zero steps.
  ASSERT_EQ(Path("", false), 0);
  EXPECT_EQ(At(path_)[0], 0);

  struct Case {
    const char* text;
    bool quotes;
    int32_t code;
  };
  // The flag decides whether a bare key will do: ".a" is refused with 8502 when quotes are
  // required, yet accepted above without the flag. An empty key also gets 8502, and the other
  // malformed paths get 515.
  const Case failures[] = {
      {"[ANY][ANY]", false, 515}, {"[32767]", false, 515}, {"[-1]", false, 515}, {".a", true, 8502},
      {".\"\"", false, 8502},     {".", false, 515},       {"x", false, 515},    {"[1", false, 515},
  };
  for (const Case& c : failures) {
    EXPECT_EQ(Path(c.text, c.quotes), c.code) << c.text;
    EXPECT_GE(parser_.errorWord, 0) << c.text;
  }
}

TEST_F(Clauses, StripParentheses) {
  struct Case {
    const char* text;
    int32_t code;
    const char* inner;  // first and last word of the range left
  };
  // A pair is stripped only if nothing but ")" follows its ")". In "( ( ( a ) ) b )" the outer
  // pair goes, then b stands behind the next pair and stops the work, leaving "(" to "b". Surplus
  // ")" at the end go with the pair, but a "(" among them keeps the whole range.
  const Case cases[] = {
      {"( ( a ) )", 0, "a a"},         {"( a ) + ( b )", 0, "( )"},     {"( a", 1, nullptr},
      {"( a ) )", 0, "a a"},           {"( ( a ) + ( b ) )", 0, "( )"}, {"( ( a ) b", 1, nullptr},
      {"( ( ( a ) ) b )", 0, "( b"},   {"( a ) ) (", 0, "( ("},         {"( ( a ) ) ) ) )", 0, "a a"},
  };
  for (const Case& c : cases) {
    const auto words = Words(c.text, &list_);
    int32_t first = 0, end = list_.count;
    ASSERT_EQ(StripParentheses(parser_, list_, first, end), c.code) << c.text;
    if (c.inner != nullptr) {
      // end is one past the last word, hence the minus one.
      EXPECT_EQ(words[first] + " " + words[end - 1], c.inner) << c.text;
    }
  }
}

// Strips the way the definition reads: match the first "(", check that only
// ")" follow its ")", narrow, again. Quadratic; the one-pass form must agree.
int32_t StripOneByOne(const std::vector<char>& t, int32_t& first, int32_t& end) {
  // Each round removes one pair. "( )" leaves an empty range, which ends the loop as well.
  while (first < end && t[first] == '(') {
    int32_t depth = 0;
    int32_t close = -1;
    for (int32_t i = first; i < end && close < 0; ++i) {
      if (t[i] == '(') ++depth;
      if (t[i] == ')' && --depth == 0) close = i;
    }
    // This can only happen in the first round, because what lies inside a matched pair is
    // balanced. A refusal therefore leaves first and end untouched.
    if (close < 0) return 1;
    for (int32_t i = close + 1; i < end; ++i) {
      if (t[i] != ')') return 0;
    }
    ++first;
    // Setting end to the matching ")" drops that word and any surplus ")" after it: "( a ) )" has
    // close 2 and becomes the range 1 to 2.
    end = close;
  }
  return 0;
}

TEST_F(Clauses, StripParenthesesAgreesWithTheDefinitionOnEveryShortRange) {
  // Every sequence of "(", ")" and a name up to 8 tokens long, each a range
  // of one token list.
  for (int32_t length = 1; length <= 8; ++length) {
    std::vector<char> tokens;
    std::string text;
    int32_t count = 1;
    for (int32_t k = 0; k < length; ++k) count *= 3;
    for (int32_t n = 0; n < count; ++n) {
      // The digits of n in base 3 pick the tokens, lowest digit first: with length 3, n = 5 has
      // the digits 2, 1, 0 and spells "a", ")", "(".
      for (int32_t k = 0, v = n; k < length; ++k, v /= 3) {
        tokens.push_back("()a"[v % 3]);
        text += tokens.back();
        // The blank keeps tokens apart and makes each take two characters, which the substr below
        // relies on.
        text += ' ';
      }
    }
    Words(text, &list_);
    // Word i of list_ must be tokens[i], or the two strippers would be given different ranges.
    ASSERT_EQ(list_.count, length * count);
    for (int32_t n = 0; n < count; ++n) {
      int32_t first = n * length, end = first + length;
      // Both strippers change their bounds in place, so each gets its own copy.
      int32_t wantFirst = first, wantEnd = end;
      const int32_t want = StripOneByOne(tokens, wantFirst, wantEnd);
      const std::string range = text.substr(static_cast<size_t>(2 * first), static_cast<size_t>(2 * length));
      ASSERT_EQ(StripParentheses(parser_, list_, first, end), want) << range;
      // The bounds are compared for refused ranges too, so a refusal has to leave them alone.
      EXPECT_EQ(first, wantFirst) << range;
      EXPECT_EQ(end, wantEnd) << range;
    }
  }
}

TEST_F(Clauses, StripParenthesesTakesAnyDepth) {
  constexpr int32_t kDepth = 100000;
  std::string text;
  for (int32_t k = 0; k < kDepth; ++k) text += "( ";
  text += "a ";
  for (int32_t k = 0; k < kDepth; ++k) text += ") ";
  Words(text, &list_);
  int32_t first = 0, end = list_.count;
  ASSERT_EQ(StripParentheses(parser_, list_, first, end), 0);
  // The name is word kDepth, behind as many "(", and the range left holds just that word.
  EXPECT_EQ(first, kDepth);
  EXPECT_EQ(end, kDepth + 1);
  // Unclosed at the same depth: refused, the range as it was.
  first = 0;
  // Without the last ")" the outermost "(" has no partner.
  end = list_.count - 1;
  ASSERT_EQ(StripParentheses(parser_, list_, first, end), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(end, list_.count - 1);
}

TEST_F(Clauses, JoinTreeCompletion) {
  Words("t, u, g JOIN orders ON x", &list_);
  TokenRange range{};
  range.end = list_.count;
  FromListResult from;
  ASSERT_EQ(ParseFromList(parser_, list_, range, 0, from), 0);
  // A root that already joins t and u.
  JoinNode left{}, right{}, join{};
  left.kind = right.kind = kJoinNodeLeaf;
  // Each table has one bit in the mask: t is 1, u is 2, g is 4 and orders is 8.
  SetJoinMask(left, 1);
  SetJoinMask(right, 2);
  uint8_t* place = nullptr;
  uint32_t l = 0, r = 0, root = 0;
  // place is reused for all three records, so each is filled before the next is allocated. The
  // handles l, r and root are what lasts.
  ASSERT_EQ(AllocRecord(arena_, 28, place, l), 0);
  StoreRecord(place, left);
  ASSERT_EQ(AllocRecord(arena_, 28, place, r), 0);
  StoreRecord(place, right);
  join.kind = kJoinNodeJoin;
  join.join_kind = kJoinLeft;
  SetJoinMask(join, 3);
  join.left = l;
  join.right = r;
  ASSERT_EQ(AllocRecord(arena_, 28, place, root), 0);
  StoreRecord(place, join);
  // BuildJoinTree replaces root, so the old handle is kept to find it again inside the new tree.
  const uint32_t before = root;
  ASSERT_EQ(BuildJoinTree(parser_, from.first_ref, root), 0);
  const JoinNode top = LoadRecord<JoinNode>(At(root));
  // 1 + 2 + 4 + 8: tables missing from the given root were joined on, g first and orders on top.
  EXPECT_EQ(JoinMask(top), 15u);
  EXPECT_EQ(top.join_kind, kJoinInner);
  EXPECT_EQ(LeafTable(LoadRecord<JoinNode>(At(top.right))), 4);
  const JoinNode middle = LoadRecord<JoinNode>(At(top.left));
  // The given root becomes the left child under its old handle, not a rebuilt copy.
  EXPECT_EQ(middle.left, before);
  EXPECT_EQ(LeafTable(LoadRecord<JoinNode>(At(middle.right))), 3);

  // Starting from 0, the call builds the whole tree for the four tables.
  uint32_t fresh = 0;
  ASSERT_EQ(BuildJoinTree(parser_, from.first_ref, fresh), 0);
  EXPECT_EQ(JoinMask(LoadRecord<JoinNode>(At(fresh))), 15u);
}

TEST_F(Clauses, AliasTests) {
  struct Case {
    const char* text;
    int32_t interval;
    int32_t caseEnd;
  };
  // The last word alone does not decide. DAY counts only as the unit of an INTERVAL, so "x DAY"
  // gives 0, and END only if a CASE is still open for it: in "CASE WHEN a THEN 1 END END" the
  // first END has closed the only one.
  const Case cases[] = {
      {"d + INTERVAL 1 DAY", 1, 0},
      {"d + INTERVAL (1 + 2) DAY_HOUR", 1, 0},
      {"d + INTERVAL NULL DAY", 1, 0},
      {"d - INTERVAL TRUE HOUR", 1, 0},
      {"NULL DAY", 0, 0},
      {"x DAY", 0, 0},
      {"CASE WHEN a THEN 1 END", 0, 1},
      {"CASE WHEN a THEN (CASE b END) END", 0, 1},
      {"CASE WHEN a THEN CASE WHEN b THEN 1 END END", 0, 1},
      {"CASE WHEN CASE b WHEN 1 THEN 1 END THEN 2 ELSE CASE WHEN c THEN 3 END END", 0, 1},
      {"CASE WHEN a THEN 1 END END", 0, 0},
      {"a END", 0, 0},
      {"a", 0, 0},
  };
  for (const Case& c : cases) {
    Words(c.text, &list_);
    // Both tests run on every text, so each must also say no to the other's endings.
    EXPECT_EQ(EndsWithIntervalUnit(parser_, list_, list_.count), c.interval) << c.text;
    EXPECT_EQ(EndsWithCaseEnd(parser_, list_, list_.count), c.caseEnd) << c.text;
  }
}

TEST_F(Clauses, LiteralConversion) {
  const std::string gbk = "'\xC4\xE3\xBA\xC3'";  // two characters in gbk
  session_.collation = 28;
  Words(gbk, &list_);
  ExprParseState state;
  StartExpressionState(state, arena_, parser_, list_);
  // The converted text replaces word 0 in the list, quotes included: 6 bytes become 8.
  ASSERT_EQ(ConvertLiteralToUtf8(state, list_, 0), 0);
  EXPECT_EQ(std::string(list_.words[0], static_cast<size_t>(list_.lengths[0])), "'\xE4\xBD\xA0\xE5\xA5\xBD'");
  session_.collation = 46;  // utf8mb4_bin
  // Word 0 now holds the converted text, so the list is made anew from the original bytes.
  Words(gbk, &list_);
  ASSERT_EQ(ConvertLiteralToUtf8(state, list_, 0), 0);
  EXPECT_EQ(std::string(list_.words[0], static_cast<size_t>(list_.lengths[0])), gbk);
  ExprParseState::Free(&state);
}

}  // namespace
}  // namespace trelun
