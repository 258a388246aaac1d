// JSON documents of about 1 KB and 100 KB: the parse and the normal form
// (members ordered, duplicates dropped, the text rewritten) against
// RapidJSON's parse into its DOM, and the lookup of $.b through the stored
// key index (a binary search per step, the text never parsed) against
// RapidJSON's FindMember on a parsed DOM. RapidJSON neither orders nor
// rewrites: the parse pair weighs the normal form's extra work too.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/json/json_document.h"
#include "core/json/json_key_index.h"
#include "core/json/json_path.h"
#include "core/json/json_stored_lookup.h"

namespace {

// An object of about `bytes` bytes: members of numbers, strings, small
// arrays and small objects under names in no order, "b" among them.
std::string Document(size_t bytes) {
  std::string out = "{";
  for (int i = 0; out.size() < bytes; ++i) {
    const int key = (i * 7919) % 100003;
    out += (i ? ", " : "") + std::string("\"member") + std::to_string(key) + "\": ";
    switch (i % 4) {
      case 0: out += std::to_string(key * 31); break;
      case 1: out += "\"text of member " + std::to_string(key) + "\""; break;
      case 2: out += "[1, 2.5, true, null, \"x\"]"; break;
      default: out += "{\"inner\": " + std::to_string(i) + ", \"flag\": false}"; break;
    }
  }
  return out + ", \"b\": \"found\"}";
}

const std::string& Text(int64_t kb) {
  static const std::string small = Document(1000);
  static const std::string large = Document(100000);
  return kb == 1 ? small : large;
}

void BM_TrelunParseAndNormalize(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  trelun::CTrelunBufferPool pool(1 << 20);
  for (auto _ : state) {
    pool.Reset();
    trelun::CTrelunJson document(pool);
    if (document.Parse(text.data(), static_cast<int32_t>(text.size())) != trelun::kOk ||
        document.Normalize() != trelun::kOk) {
      state.SkipWithError("parse");
      break;
    }
    benchmark::DoNotOptimize(document.Text());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_RapidJsonParse(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  for (auto _ : state) {
    rapidjson::Document document;
    document.Parse(text.data(), text.size());
    if (document.HasParseError()) {
      state.SkipWithError("parse");
      break;
    }
    benchmark::DoNotOptimize(document.MemberCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_TrelunStoredLookup(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  trelun::CTrelunBufferPool pool(1 << 20);
  trelun::CTrelunJson document(pool);
  if (document.Parse(text.data(), static_cast<int32_t>(text.size())) != trelun::kOk ||
      document.Normalize() != trelun::kOk) {
    state.SkipWithError("parse");
    return;
  }
  std::vector<uint8_t> stored(static_cast<size_t>(trelun::GetKeyIndexSize(document)));
  trelun::WriteJsonKeyIndex(document, stored.data());
  trelun::CMysqlJson parser(pool);
  trelun::JsonPathStep* path = nullptr;
  if (parser.ParsePath("$.b", 3, &path) != trelun::kOk) {
    state.SkipWithError("path");
    return;
  }
  for (auto _ : state) {
    trelun::StoredJsonDocument lookup;
    trelun::StoredJsonValue value{};
    if (lookup.Open(stored.data(), static_cast<uint32_t>(stored.size())) != trelun::JsonLookup::kFound ||
        lookup.Find(path, &value) != trelun::JsonLookup::kFound) {
      state.SkipWithError("lookup");
      break;
    }
    benchmark::DoNotOptimize(value.text);
  }
}

void BM_RapidJsonFindMember(benchmark::State& state) {
  const std::string& text = Text(state.range(0));
  rapidjson::Document document;
  document.Parse(text.data(), text.size());
  for (auto _ : state) {
    const auto found = document.FindMember("b");
    if (found == document.MemberEnd()) {
      state.SkipWithError("lookup");
      break;
    }
    benchmark::DoNotOptimize(found->value.GetString());
  }
}

BENCHMARK(BM_TrelunParseAndNormalize)->Arg(1)->Arg(100);
BENCHMARK(BM_RapidJsonParse)->Arg(1)->Arg(100);
BENCHMARK(BM_TrelunStoredLookup)->Arg(1)->Arg(100);
BENCHMARK(BM_RapidJsonFindMember)->Arg(1)->Arg(100);

}  // namespace

BENCHMARK_MAIN();
