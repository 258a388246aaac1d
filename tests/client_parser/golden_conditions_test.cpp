// The client's condition parser against the server's: every condition of
// the corpus that the client accepts gives, in a fresh document with the
// same table references, the bytes the server's condition parser writes
// (with double quotes as name quotes and no backslash escapes, the
// client's fixed dialect). The conditions the client refuses are refused
// with their code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/client_parser/condition_parses.h"
#include "tests/client_parser/statement_corpus.h"

namespace trelun {
namespace {

std::string Hex(std::span<const uint8_t> bytes, size_t from, size_t to) {
  std::string out;
  char cell[4];
  for (size_t i = from; i < to && i < bytes.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%02X ", bytes[i]);
    out += cell;
  }
  return out;
}

const std::vector<testing::CorpusStatement>& Conditions() {
  static const std::vector<testing::CorpusStatement> corpus = testing::ReadStatementCorpus(TRELUN_CLIENT_CONDITIONS);
  return corpus;
}

TEST(ClientGoldenConditions, TheCorpusIsThere) {
  size_t accepted = 0;
  for (const auto& c : Conditions()) accepted += c.refusal == 0 ? 1 : 0;
  EXPECT_GE(accepted, 60u);
  EXPECT_GE(Conditions().size() - accepted, 20u);
}

TEST(ClientGoldenConditions, AcceptedConditionsGiveTheServersRecords) {
  for (const auto& c : Conditions()) {
    if (c.refusal != 0 || c.dialectOnly) continue;
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.text);
    std::string text = c.text;
    const bool having = testing::TakeHaving(text);
    testing::ClientConditionParse mine(text, having);
    const testing::ServerConditionParse theirs(text, having);
    if (mine.rc != kOk || theirs.rc != kOk) {
      ADD_FAILURE() << "client " << mine.rc << " at word " << mine.Parser().ErrorWord() << ", server " << theirs.rc;
      continue;
    }
    EXPECT_EQ(mine.root, theirs.root);
    const std::span<const uint8_t> a = mine.Document();
    const std::span<const uint8_t> b = theirs.Document();
    const size_t n = std::max(a.size(), b.size());
    size_t from = n;
    size_t to = 0;
    for (size_t i = 0; i < n; ++i) {
      const int x = i < a.size() ? a[i] : -1;
      const int y = i < b.size() ? b[i] : -1;
      if (x == y) continue;
      from = std::min(from, i);
      to = i + 1;
    }
    EXPECT_GE(from, to) << "records differ in bytes [" << from << ", " << to << ") of " << a.size() << " and "
                        << b.size() << "\nclient: " << Hex(a, 88, a.size()) << "\nserver: " << Hex(b, 88, b.size());
  }
}

TEST(ClientGoldenConditions, RefusedConditionsGiveTheirCode) {
  for (const auto& c : Conditions()) {
    if (c.refusal == 0) continue;
    SCOPED_TRACE("line " + std::to_string(c.line) + ": " + c.text);
    std::string text = c.text;
    const bool having = testing::TakeHaving(text);
    testing::ClientConditionParse mine(text, having);
    EXPECT_EQ(mine.rc, c.refusal);
  }
}

}  // namespace
}  // namespace trelun
