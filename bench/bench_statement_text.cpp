// What keeping a statement's text costs each statement: the text is shown
// to other sessions (the process list) with its secrets masked. Subject:
// the masked view, which hands back the text itself when it names no
// secret; against the masked copy made for every statement (how the text
// was kept before), and the text published as it is, unmasked (the
// strongest baseline: no masking at all). sysbench's point select, then an
// account statement whose secret is masked (every form masks it).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>

#include "core/text/published_text.h"
#include "server/sql/front/mask_passwords.h"

namespace trelun {
namespace {

constexpr std::string_view kPointSelect = "SELECT c FROM sbtest1 WHERE id=5021";
constexpr std::string_view kAccount = "ALTER USER 'u'@'%' IDENTIFIED BY 's3cret'";

std::string_view TextOf(const benchmark::State& state) { return state.range(0) == 0 ? kPointSelect : kAccount; }

void BM_PublishMaskedView(benchmark::State& state) {
  const std::string text(TextOf(state));
  PublishedText published;
  for (auto _ : state) {
    std::string room;
    published.Publish(TextWithPasswordsMasked(text, room));
  }
}
BENCHMARK(BM_PublishMaskedView)->Arg(0)->Arg(1);

void BM_PublishMaskedCopy(benchmark::State& state) {
  const std::string text(TextOf(state));
  PublishedText published;
  for (auto _ : state) published.Publish(MaskPasswords(text));
}
BENCHMARK(BM_PublishMaskedCopy)->Arg(0)->Arg(1);

void BM_PublishUnmasked(benchmark::State& state) {
  const std::string text(TextOf(state));
  PublishedText published;
  for (auto _ : state) published.Publish(text);
}
BENCHMARK(BM_PublishUnmasked)->Arg(0)->Arg(1);

}  // namespace
}  // namespace trelun

BENCHMARK_MAIN();
