#pragma once
// The SQL vocabulary: 725 keywords with fixed ids, their hash index, and the
// CRC-32 table that shares the index's block. The block is built once, on
// first use, and is read-only from then on: every parser of the process
// shares it without a lock.
#include <cstddef>
#include <cstdint>

namespace trelun {

// What a word of statement text is: a token code below 100 (token::) or a
// keyword id of 100 and above (the ids of keyword_list.inc). 0 means "not
// classified yet" and is never produced.
using KeywordID = int32_t;

namespace token {
inline constexpr KeywordID kName = 1;
inline constexpr KeywordID kString = 2;
inline constexpr KeywordID kInteger = 3;
inline constexpr KeywordID kDecimal = 4;
inline constexpr KeywordID kEnd = 5;
inline constexpr KeywordID kBitLiteral = 6;
inline constexpr KeywordID kHexNumber = 7;
inline constexpr KeywordID kHexString = 8;
inline constexpr KeywordID kBackquote = 10;
inline constexpr KeywordID kApostrophe = 11;
inline constexpr KeywordID kDoubleQuote = 12;
inline constexpr KeywordID kSemicolon = 13;
inline constexpr KeywordID kComma = 14;
inline constexpr KeywordID kDot = 15;
inline constexpr KeywordID kOpenParen = 16;
inline constexpr KeywordID kCloseParen = 17;
inline constexpr KeywordID kOpenBracket = 18;
inline constexpr KeywordID kCloseBracket = 19;
inline constexpr KeywordID kOpenBrace = 20;
inline constexpr KeywordID kCloseBrace = 21;
inline constexpr KeywordID kConcatPipes = 22;
inline constexpr KeywordID kPlus = 23;
inline constexpr KeywordID kMinus = 24;
inline constexpr KeywordID kStar = 25;
inline constexpr KeywordID kSlash = 26;
inline constexpr KeywordID kPercent = 27;
inline constexpr KeywordID kEquals = 28;
inline constexpr KeywordID kArrow = 29;
inline constexpr KeywordID kLeftArrow = 30;
inline constexpr KeywordID kBang = 31;
inline constexpr KeywordID kNotEquals = 32;
inline constexpr KeywordID kGreater = 33;
inline constexpr KeywordID kLess = 34;
inline constexpr KeywordID kGreaterEqual = 35;
inline constexpr KeywordID kLessEqual = 36;
inline constexpr KeywordID kAssign = 37;
inline constexpr KeywordID kAt = 38;
inline constexpr KeywordID kQuestion = 39;
inline constexpr KeywordID kDollar = 40;
inline constexpr KeywordID kColon = 41;
inline constexpr KeywordID kEmpty = 42;
inline constexpr KeywordID kAndAnd = 43;
inline constexpr KeywordID kAmpersand = 44;
inline constexpr KeywordID kCaret = 45;
inline constexpr KeywordID kPipe = 46;
inline constexpr KeywordID kShiftLeft = 47;
inline constexpr KeywordID kShiftRight = 48;
inline constexpr KeywordID kTilde = 49;
inline constexpr KeywordID kUnquoteArrow = 50;
inline constexpr KeywordID kNullSafeEquals = 51;
// Codes from the end of text up to the last operator: never a name.
inline constexpr bool IsOperatorOrPunctuation(KeywordID id) { return id >= kEnd && id <= kNullSafeEquals; }
}  // namespace token

inline constexpr KeywordID kFirstKeywordID = 100;
inline constexpr bool IsKeyword(KeywordID id) { return id >= kFirstKeywordID; }

// One keyword: its upper-case name, zero-padded, and its id.
struct KeywordEntry {
  char name[28];
  int32_t id;
};
static_assert(sizeof(KeywordEntry) == 32);
static_assert(offsetof(KeywordEntry, id) == 28);

inline constexpr size_t kKeywordCount = 725;
inline constexpr size_t kLongestKeywordName = 27;
// Scratch room ClassifyWord needs: the longest name and four zero bytes.
inline constexpr size_t kKeywordScratchSize = 32;

// The keyword table in its stored order, kKeywordCount entries and then one
// with an empty name and id 0.
const KeywordEntry* KeywordEntries();

struct KeywordChainNode {
  const KeywordEntry* entry;
  const KeywordChainNode* next;
};
static_assert(sizeof(KeywordChainNode) == 16);

struct KeywordBucket {
  const KeywordEntry* first;
  const KeywordChainNode* chain;  // later entries of the same bucket, newest first
};
static_assert(sizeof(KeywordBucket) == 16);

inline constexpr uint32_t kKeywordBucketSlots = 4096;
inline constexpr uint32_t kKeywordBucketsUsed = 4093;  // the hash is taken modulo this

struct KeywordBlock {
  KeywordBucket buckets[kKeywordBucketSlots];
  uint32_t crc_table[256];
};
static_assert(sizeof(KeywordBlock) == 66'560);
static_assert(offsetof(KeywordBlock, crc_table) == 65'536);

// The bucket (below kKeywordBucketsUsed) of an upper-cased name that is
// followed by a NUL and at least three more zero bytes; reads at most its
// first 25 bytes.
uint32_t KeywordHash(const char* padded_name);

// Fills the CRC table and the buckets of a zeroed block; chain nodes come
// from `nodes`, which has room for kKeywordCount nodes and lives as long as
// the block.
void BuildKeywordHash(KeywordBlock& block, KeywordChainNode* nodes);

// The process's keyword block, built by the first call (concurrent first
// calls wait for that one build); null when memory for it cannot be had.
const KeywordBlock* GetKeywordTable();

// What one word is. Reads exactly `length` bytes of `word` (at least 1) and
// takes the word as ending there. `scratch` holds kKeywordScratchSize bytes;
// after a keyword lookup it holds the upper-cased word and four zero bytes.
// With `ansi_quotes`, double quotes delimit names instead of strings.
KeywordID ClassifyWord(const KeywordBlock& block, const char* word, size_t length, char* scratch, bool ansi_quotes);

// The token code or keyword id of a word: 42 for an empty word, otherwise
// ClassifyWord with double quotes as string quotes.
KeywordID GetKeywordID(const KeywordBlock& block, const char* word, size_t length);

// The reflected CRC-32 (zlib's, IEEE 802.3) of `length` bytes; 0 for none.
uint32_t ComputeCrc32(const KeywordBlock& block, const void* bytes, size_t length);

}  // namespace trelun
