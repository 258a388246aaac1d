// Comparing 1,000,000 pairs of mixed Chinese and ASCII texts: the text
// collation under each rule against memcmp and the C library's strcoll (in
// zh_CN.UTF-8 when that locale exists, else in C.UTF-8; the label says
// which).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/collation/collation.h"

namespace {

constexpr size_t kPairCount = 1'000'000;
constexpr size_t kTextCount = 1 << 16;

struct Corpus {
  std::vector<char> bytes;         // every text followed by its NUL
  std::vector<uint32_t> offsets;   // start of each text
  std::vector<int32_t> lengths;    // bytes without the NUL
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
};

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Texts of 4 to 24 characters, about half of them ideographs; many share a
// prefix with another text, as neighbouring index keys do.
const Corpus& MixedCorpus() {
  static const Corpus corpus = [] {
    Corpus c;
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> length(4, 24);
    std::uniform_int_distribution<int> ideograph(0x4E00, 0x9FA5);
    std::uniform_int_distribution<int> ascii(0, 61);
    const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> texts;
    for (size_t i = 0; i < kTextCount; ++i) {
      std::string text;
      if (!texts.empty() && random() % 2 == 0) {
        const std::string& other = texts[random() % texts.size()];
        text = other.substr(0, other.size() / 2);
        while (!text.empty() && (text.back() & 0xC0) == 0x80) text.pop_back();
        while (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
      }
      for (int n = length(random); n > 0; --n) {
        AppendUtf8(text, random() % 2 ? static_cast<char32_t>(ideograph(random))
                                      : static_cast<char32_t>(letters[ascii(random)]));
      }
      texts.push_back(text);
    }
    for (const std::string& text : texts) {
      c.offsets.push_back(static_cast<uint32_t>(c.bytes.size()));
      c.lengths.push_back(static_cast<int32_t>(text.size()));
      c.bytes.insert(c.bytes.end(), text.begin(), text.end());
      c.bytes.push_back('\0');
    }
    std::uniform_int_distribution<uint32_t> pick(0, kTextCount - 1);
    for (size_t i = 0; i < kPairCount; ++i) c.pairs.emplace_back(pick(random), pick(random));
    return c;
  }();
  return corpus;
}

template <typename Compare>
void ComparePairs(benchmark::State& state, Compare compare) {
  const Corpus& c = MixedCorpus();
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& [x, y] : c.pairs) {
      sum += compare(c.bytes.data() + c.offsets[x], c.lengths[x], c.bytes.data() + c.offsets[y],
                     c.lengths[y]) < 0;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kPairCount));
}

void BM_CollationCaseInsensitive(benchmark::State& state) {
  const trelun::CCharCompare& collation = trelun::PinyinCollation();
  ComparePairs(state, [&](const char* a, int32_t la, const char* b, int32_t lb) {
    return collation.Compare(a, la, b, lb, trelun::CollationRule::kIgnoreCase);
  });
}
BENCHMARK(BM_CollationCaseInsensitive)->Unit(benchmark::kMillisecond);

void BM_CollationCaseSensitive(benchmark::State& state) {
  const trelun::CCharCompare& collation = trelun::PinyinCollation();
  ComparePairs(state, [&](const char* a, int32_t la, const char* b, int32_t lb) {
    return collation.Compare(a, la, b, lb, trelun::CollationRule::kExactCase);
  });
}
BENCHMARK(BM_CollationCaseSensitive)->Unit(benchmark::kMillisecond);

void BM_CollationBinary(benchmark::State& state) {
  const trelun::CCharCompare& collation = trelun::PinyinCollation();
  ComparePairs(state, [&](const char* a, int32_t la, const char* b, int32_t lb) {
    return collation.Compare(a, la, b, lb, trelun::CollationRule::kBinary);
  });
}
BENCHMARK(BM_CollationBinary)->Unit(benchmark::kMillisecond);

void BM_CharCompareEntryPoint(benchmark::State& state) {
  ComparePairs(state, [](const char* a, int32_t la, const char* b, int32_t lb) {
    return trelun::CharCompare(a, la, b, lb, false, 0);
  });
}
BENCHMARK(BM_CharCompareEntryPoint)->Unit(benchmark::kMillisecond);

void BM_Memcmp(benchmark::State& state) {
  ComparePairs(state, [](const char* a, int32_t la, const char* b, int32_t lb) {
    const int order = std::memcmp(a, b, static_cast<size_t>(std::min(la, lb)));
    return order != 0 ? order : la - lb;
  });
}
BENCHMARK(BM_Memcmp)->Unit(benchmark::kMillisecond);

void BM_Strcoll(benchmark::State& state) {
  const char* locale = std::setlocale(LC_COLLATE, "zh_CN.UTF-8");
  if (locale == nullptr) locale = std::setlocale(LC_COLLATE, "C.UTF-8");
  state.SetLabel(locale != nullptr ? locale : "C (no UTF-8 locale)");
  ComparePairs(state, [](const char* a, int32_t, const char* b, int32_t) { return std::strcoll(a, b); });
  std::setlocale(LC_COLLATE, "C");
}
BENCHMARK(BM_Strcoll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
