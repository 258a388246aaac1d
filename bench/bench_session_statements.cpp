// The statements of a client's connect and of a mysqldump run (the session
// and restore statements, as a general log shows them): the whole parse
// (statement entry, words, records) of the corpus against cutting the same
// texts into words alone, in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/statement_buffer.h"
#include "server/sql/ddl_parser/built_in_parsers.h"

namespace {

const std::vector<std::string> kCorpus = {
    "SET NAMES utf8mb4",
    "SET autocommit=1",
    "SET character_set_results = NULL",
    "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED",
    "SET sql_mode='STRICT_TRANS_TABLES,NO_ENGINE_SUBSTITUTION'",
    "USE `shop`",
    "/*!40100 SET @@SQL_MODE='' */",
    "/*!40103 SET TIME_ZONE='+00:00' */",
    "SET SQL_QUOTE_SHOW_CREATE=1",
    "SET SESSION character_set_results = 'binary'",
    "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ",
    "START TRANSACTION /*!40100 WITH CONSISTENT SNAPSHOT */",
    "SAVEPOINT sp",
    "ROLLBACK TO SAVEPOINT sp",
    "RELEASE SAVEPOINT sp",
    "SET SESSION character_set_results = 'utf8'",
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;",
    "/*!40101 SET @OLD_CHARACTER_SET_RESULTS=@@CHARACTER_SET_RESULTS */;",
    "/*!40101 SET @OLD_COLLATION_CONNECTION=@@COLLATION_CONNECTION */;",
    "/*!40101 SET NAMES utf8 */;",
    "/*!40103 SET @OLD_TIME_ZONE=@@TIME_ZONE */;",
    "/*!40103 SET TIME_ZONE='+00:00' */;",
    "/*!40014 SET @OLD_UNIQUE_CHECKS=@@UNIQUE_CHECKS, UNIQUE_CHECKS=0 */;",
    "/*!40014 SET @OLD_FOREIGN_KEY_CHECKS=@@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS=0 */;",
    "/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */;",
    "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;",
    "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `shop` /*!40100 DEFAULT CHARACTER SET latin1 */;",
    "USE `shop`;",
    "/*!40101 SET @saved_cs_client     = @@character_set_client */;",
    "/*!40101 SET character_set_client = utf8 */;",
    "/*!40101 SET character_set_client = @saved_cs_client */;",
    "/*!40103 SET TIME_ZONE=@OLD_TIME_ZONE */;",
    "/*!40101 SET SQL_MODE=@OLD_SQL_MODE */;",
    "/*!40014 SET FOREIGN_KEY_CHECKS=@OLD_FOREIGN_KEY_CHECKS */;",
    "/*!40014 SET UNIQUE_CHECKS=@OLD_UNIQUE_CHECKS */;",
    "/*!40101 SET CHARACTER_SET_CLIENT=@OLD_CHARACTER_SET_CLIENT */;",
    "/*!40101 SET CHARACTER_SET_RESULTS=@OLD_CHARACTER_SET_RESULTS */;",
    "/*!40101 SET COLLATION_CONNECTION=@OLD_COLLATION_CONNECTION */;",
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;",
    "COMMIT",
    "ALTER SYSTEM ADD TABLEFILE 'data/t1.dbf' TABLESPACE 'main' 512M",
    "ALTER SYSTEM ADD INDEXFILE 'data/i1.dbf' TABLESPACE 'main' 256M",
};

using trelun::bench::StatementBuffer;

void BM_SplitCorpusWords(benchmark::State& state) {
  StatementBuffer buffer;
  std::vector<std::string> texts = kCorpus;
  for (auto _ : state) {
    for (std::string& text : texts) {
      if (!buffer.Empty()) return state.SkipWithError("no statement buffer");
      int32_t count = 0;
      if (buffer.SplitWords(text, count) != 0) return state.SkipWithError("split failed");
      benchmark::DoNotOptimize(count);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}
BENCHMARK(BM_SplitCorpusWords);

void BM_ParseCorpus(benchmark::State& state) {
  StatementBuffer buffer;
  for (auto _ : state) {
    for (const std::string& text : kCorpus) {
      if (!buffer.Empty()) return state.SkipWithError("no statement buffer");
      trelun::KeywordID first = 0;
      if (buffer.parser.ParseStatement(text.data(), static_cast<int32_t>(text.size()), &first, nullptr) != 0) {
        return state.SkipWithError(("parse failed: " + text).c_str());
      }
      benchmark::DoNotOptimize(first);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kCorpus.size()));
}
BENCHMARK(BM_ParseCorpus);

}  // namespace

// The statements parse with the parsers of this build, as in the server.
int main(int argc, char** argv) {
  trelun::RegisterBuiltInParsers();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
