#pragma once
// The options that may follow the key list of an index: USING, BLOCKSIZE,
// TREEFILE, INDEXFILE, KVFILE, WITH PARSER, COMMENT, KEY_BLOCK_SIZE and
// SEPARATOR BY in any order, then ALGORITHM and LOCK clauses.
#include <cstdint>

#include "server/sql/front/token_list.h"

namespace trelun {

class ServerSqlParser;
class DdlTokens;
class DdlWords;

// The method a key names at word `at`, after USING or TYPE: BTREE or HASH,
// with `rtree` also R_TREE; kIndexMethodNone for any other word.
[[nodiscard]] uint8_t IndexMethodAt(const DdlTokens& w, int32_t at, bool rtree);

// Whether word `i` opens the method that may stand between a key's name
// and its column list: USING, or TYPE where a name was written before it.
[[nodiscard]] bool OpensKeyMethod(const DdlTokens& w, int32_t i, bool named);

// Reads options from word `first` into the IndexDefinition at `index` (0:
// none, as for the keys of a table definition, which are only checked).
// `next` receives the first word that is no option. kOk or the code of the
// first fault, with errorWord at its word.
[[nodiscard]] int32_t ParseIndexOptions(ServerSqlParser& parser, TokenList& words, uint32_t index, int32_t first,
                                        int32_t& next);

// ALGORITHM [=] DEFAULT | INPLACE | COPY and LOCK [=] DEFAULT | NONE |
// SHARED | EXCLUSIVE, as often as they come, from word `i`; `i` moves past
// them. A missing or unknown value gives `syntaxError`. Nothing is stored:
// the statements they follow run one way only.
[[nodiscard]] int32_t SkipAlgorithmAndLock(const DdlWords& w, int32_t& i, int32_t syntaxError);

}  // namespace trelun
