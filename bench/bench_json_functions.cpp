// JSON_EXTRACT(d, '$.b') over documents as a JSON column gives them (their
// stored normal-form text, marked as JSON), through the function dispatch's
// JSON call, against RapidJSON parsing the same text, finding member "b"
// and writing its value's text: both parse the whole document and hand back
// the value's JSON text.
//
// JSON_SEARCH(d, 'all', '%x%') over the same documents against RapidJSON
// parsing each, walking every value with the path to it kept, matching each
// string with the same compiled LIKE pattern (so the matcher costs both the
// same) and writing the JSON array of the matching paths
// (["$.note", "$.tags[0]"] for every document).
//
// 1,000 documents of about 300 bytes a run; five repetitions, with the
// median and the load average in the context.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/text/like_pattern.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/json_call.h"

namespace {

constexpr int kDocuments = 1000;
constexpr uint8_t kJsonExtract = 106;
constexpr uint8_t kJsonSearch = 124;
constexpr char kSearchPattern[] = "%x%";

// Documents in normal form, "b" among members of several kinds.
const std::vector<std::string>& StoredDocuments() {
  static const std::vector<std::string> documents = [] {
    std::vector<std::string> out;
    trelun::CTrelunBufferPool pool(1 << 20);
    for (int i = 0; i < kDocuments; ++i) {
      const std::string text = "{\"id\": " + std::to_string(i) + ", \"name\": \"item " + std::to_string(i * 7) +
                               "\", \"tags\": [\"x\", \"y\", " + std::to_string(i % 13) +
                               "], \"b\": {\"price\": " + std::to_string(i % 97) + ".5, \"stock\": " +
                               std::to_string(i % 31) + "}, \"flags\": {\"new\": true, \"sale\": false}, "
                               "\"note\": \"a longer text that makes the document the size of a row\", "
                               "\"z\": null}";
      pool.Reset();
      trelun::CMysqlJson document(pool);
      if (document.Parse(text.data(), static_cast<int32_t>(text.size())) != trelun::kOk ||
          document.Normalize() != trelun::kOk) {
        std::abort();
      }
      out.emplace_back(document.Text(), static_cast<size_t>(document.Length()));
    }
    return out;
  }();
  return documents;
}

std::string LoadAverage() {
  char text[64] = {};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(text, sizeof text, f) == nullptr) text[0] = '\0';
    std::fclose(f);
  }
  return text;
}

std::vector<trelun::ValueCell> MarkedCells(const std::vector<std::string>& documents) {
  std::vector<trelun::ValueCell> cells;
  for (const std::string& d : documents) {
    cells.push_back(trelun::BytesCell(trelun::ValueType::Varchar, d.c_str(), static_cast<uint32_t>(d.size() + 1)));
    cells.back().MarkJsonText();
  }
  return cells;
}

trelun::ValueCell TextArgument(const char* text) {
  return trelun::BytesCell(trelun::ValueType::Varchar, text, static_cast<uint32_t>(std::strlen(text) + 1));
}

// One JSON function over every stored document: the document first, then
// `rest`; each call must give a value.
template <size_t N>
void RunOverDocuments(benchmark::State& state, uint8_t code, const trelun::ValueCell (&rest)[N]) {
  const std::vector<trelun::ValueCell> cells = MarkedCells(StoredDocuments());
  const trelun::FunctionArgList call{static_cast<uint8_t>(N + 1), 0, 0, 0};
  trelun::CTrelunBufferPool pool(1 << 20);
  trelun::ValueCell args[N + 1];
  for (size_t k = 0; k < N; ++k) args[k + 1] = rest[k];
  size_t bytes = 0;
  for (auto _ : state) {
    for (const trelun::ValueCell& cell : cells) {
      pool.Reset();
      args[0] = cell;
      trelun::ValueCell result{};
      if (trelun::CallJsonFunction(pool, code, call, args, result, nullptr, 0) != trelun::kOk ||
          result.type == trelun::ValueType::Null) {
        state.SkipWithError("call");
        return;
      }
      bytes += result.length;
      benchmark::DoNotOptimize(result);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_TrelunJsonExtract(benchmark::State& state) {
  const trelun::ValueCell rest[] = {TextArgument("$.b")};
  RunOverDocuments(state, kJsonExtract, rest);
}

void BM_RapidJsonParseFindWrite(benchmark::State& state) {
  const std::vector<std::string>& documents = StoredDocuments();
  rapidjson::StringBuffer out;
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& d : documents) {
      rapidjson::Document document;
      document.Parse(d.data(), d.size());
      const auto found = document.FindMember("b");
      if (document.HasParseError() || found == document.MemberEnd()) {
        state.SkipWithError("lookup");
        return;
      }
      out.Clear();
      rapidjson::Writer<rapidjson::StringBuffer> writer(out);
      found->value.Accept(writer);
      bytes += out.GetSize();
      benchmark::DoNotOptimize(out.GetString());
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

void BM_TrelunJsonSearch(benchmark::State& state) {
  const trelun::ValueCell rest[] = {TextArgument("all"), TextArgument(kSearchPattern)};
  RunOverDocuments(state, kJsonSearch, rest);
}

// A walk of a RapidJSON value that keeps the path to it and writes the
// paths of matching strings as JSON_SEARCH answers them; nothing is
// allocated once the buffers have grown.
struct RapidSearch {
  const char* pattern;
  int32_t pattern_length;
  std::string path;
  std::string out;
  int matches = 0;

  void Note() {
    if (matches++ > 0) out += ", ";
    out += '"';
    out += path;
    out += '"';
  }

  void Walk(const rapidjson::Value& v) {
    if (v.IsString()) {
      const int32_t n = static_cast<int32_t>(v.GetStringLength());
      const bool match = n == 0 ? trelun::MatchLikePattern("", 1, pattern, pattern_length, trelun::kLikeExactCase) == 0
                                : trelun::MatchLikePattern(v.GetString(), n, pattern, pattern_length,
                                                           trelun::kLikeExactCase) == 0;
      if (match) Note();
      return;
    }
    const size_t kept = path.size();
    if (v.IsObject()) {
      for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m) {
        path += '.';
        path.append(m->name.GetString(), m->name.GetStringLength());
        Walk(m->value);
        path.resize(kept);
      }
    } else if (v.IsArray()) {
      for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof digits, i);
        path += '[';
        path.append(digits, written.ptr);
        path += ']';
        Walk(v[i]);
        path.resize(kept);
      }
    }
  }
};

void BM_RapidJsonParseSearch(benchmark::State& state) {
  const std::vector<std::string>& documents = StoredDocuments();
  char compiled[64];
  int32_t compiled_length = sizeof compiled;
  if (trelun::ConvertLikePattern(kSearchPattern, sizeof kSearchPattern, nullptr, false, compiled, compiled_length) !=
      trelun::kOk) {
    state.SkipWithError("pattern");
    return;
  }
  RapidSearch search{compiled, compiled_length, {}, {}};
  // One allocator over a fixed buffer, emptied per document, as the
  // server's pool is reset per document.
  static char buffer[1 << 16];
  rapidjson::MemoryPoolAllocator<> allocator(buffer, sizeof buffer);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& d : documents) {
      allocator.Clear();
      rapidjson::Document document(&allocator);
      document.Parse(d.data(), d.size());
      if (document.HasParseError()) {
        state.SkipWithError("parse");
        return;
      }
      search.path = "$";
      search.out.clear();
      search.matches = 0;
      search.Walk(document);
      if (search.matches == 0) {
        state.SkipWithError("search");
        return;
      }
      if (search.matches > 1) {
        search.out.insert(search.out.begin(), '[');
        search.out += ']';
      }
      bytes += search.out.size();
      benchmark::DoNotOptimize(search.out.data());
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
}

BENCHMARK(BM_TrelunJsonExtract)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_TrelunJsonSearch)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_RapidJsonParseSearch)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(BM_RapidJsonParseFindWrite)->Repetitions(5)->ReportAggregatesOnly(false);

}  // namespace

int main(int argc, char** argv) {
  benchmark::AddCustomContext("loadavg_before", LoadAverage());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  std::printf("loadavg after: %s", LoadAverage().c_str());
  benchmark::Shutdown();
  return 0;
}
