#pragma once
// Checks that a comparison of texts is a total order over every byte string
// of a small alphabet: each text's score is the number of texts below it,
// and the comparison is antisymmetric and transitive (ties included)
// exactly when it always agrees with the order of the scores. One pass of
// n * n comparisons instead of n * n * n triples.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelun {

// Every byte string of up to maxLength bytes over the alphabet, "" first.
inline std::vector<std::string> AllByteStrings(std::string_view alphabet, size_t maxLength) {
  std::vector<std::string> texts = {""};
  for (size_t from = 0, length = 1; length <= maxLength; ++length) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  return texts;
}

// order(a, b) gives -1, 0 or 1. With onlyEqualTie, only a text and itself
// may compare equal.
template <typename Order>
void ExpectTotalOrder(const std::vector<std::string>& texts, Order order, bool onlyEqualTie) {
  std::vector<int8_t> orders(texts.size() * texts.size());
  std::vector<size_t> score(texts.size(), 0);
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      const int o = order(texts[i], texts[j]);
      orders[i * texts.size() + j] = static_cast<int8_t>(o);
      if (o > 0) ++score[i];
    }
  }
  // Millions of pairs: only a pair that breaks a rule goes through the
  // assertions, which then report it.
  for (size_t i = 0; i < texts.size(); ++i) {
    for (size_t j = 0; j < texts.size(); ++j) {
      const int byScore = (score[i] > score[j]) - (score[i] < score[j]);
      const int8_t given = orders[i * texts.size() + j];
      if (given == byScore && (!onlyEqualTie || (byScore == 0) == (i == j))) continue;
      ASSERT_EQ(given, byScore) << testing::PrintToString(texts[i]) << " " << testing::PrintToString(texts[j]);
      ASSERT_EQ(byScore == 0, i == j) << testing::PrintToString(texts[i]) << " " << testing::PrintToString(texts[j]);
    }
  }
}

}  // namespace trelun
