// JSON_EXTRACT(d, '$.b') over documents as a JSON column gives them (their
// stored normal-form text, marked as JSON), through the function dispatch's
// JSON call, against RapidJSON parsing the same text, finding member "b"
// and writing its value's text: both parse the whole document and hand back
// the value's JSON text. 1,000 documents of about 300 bytes a run; five
// repetitions, with the median and the load average in the context.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/common/result_codes.h"
#include "core/json/json_document.h"
#include "core/values/cell/fresh_cells.h"
#include "server/sql/functions/json_call.h"

namespace {

constexpr int kDocuments = 1000;
constexpr uint8_t kJsonExtract = 106;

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

void BM_TrelunJsonExtract(benchmark::State& state) {
  const std::vector<std::string>& documents = StoredDocuments();
  std::vector<trelun::ValueCell> cells;
  for (const std::string& d : documents) {
    cells.push_back(trelun::BytesCell(trelun::ValueType::Varchar, d.c_str(), static_cast<uint32_t>(d.size() + 1)));
    cells.back().MarkJsonText();
  }
  const trelun::ValueCell path = trelun::BytesCell(trelun::ValueType::Varchar, "$.b", 4);
  const trelun::FunctionArgList call{2, 0, 0, 0};
  trelun::CTrelunBufferPool pool(1 << 20);
  size_t bytes = 0;
  for (auto _ : state) {
    for (const trelun::ValueCell& cell : cells) {
      pool.Reset();
      const trelun::ValueCell args[2] = {cell, path};
      trelun::ValueCell result{};
      if (trelun::CallJsonFunction(pool, kJsonExtract, call, args, result, nullptr, 0) != trelun::kOk) {
        state.SkipWithError("extract");
        return;
      }
      bytes += result.length;
      benchmark::DoNotOptimize(result);
    }
  }
  benchmark::DoNotOptimize(bytes);
  state.SetItemsProcessed(state.iterations() * kDocuments);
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

BENCHMARK(BM_TrelunJsonExtract)->Repetitions(5)->ReportAggregatesOnly(false);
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
