/*
 * Classifies the words of statement text and computes CRC-32, both from one block that
 * GetKeywordTable builds on first use and the other functions only read. ClassifyWord settles
 * operators, literals and quoted names by length and a few characters; what remains is upper-cased
 * into the caller's scratch, hashed and compared with the entries of one bucket. KeywordHash
 * serves both the build and the lookup, so both must give it the same zero-padded, upper-case
 * form.
 */
#include "core/parse/keyword_table.h"

#include <cstring>
#include <new>

namespace trelun {
namespace {

// BuildKeywordHash stops at the id 0 of the closing entry, not at a count, so no keyword may have
// id 0.
constexpr KeywordEntry kEntries[kKeywordCount + 1] = {
#include "core/parse/keyword_list.inc"
    {"", 0},
};

constexpr uint32_t kCrcPolynomial = 0xEDB88320;  // 0x04C11DB7 bit-reversed

// Entry j is what byte j becomes after eight single-bit steps, which lets ComputeCrc32 take a
// whole byte at a time. For j = 128, seven shifts leave 1 and the eighth step gives the polynomial
// itself.
void FillCrcTable(uint32_t* table) {
  for (uint32_t j = 0; j < 256; ++j) {
    uint32_t b = j;
    for (int k = 0; k < 8; ++k) b = (b & 1) ? (kCrcPolynomial ^ (b >> 1)) : (b >> 1);
    table[j] = b;
  }
}

// Reads from the last byte down, so the result is the same on any machine: "AB" and two zero bytes
// give 0x4241. The cast keeps bytes above 127 from being sign-extended.
uint32_t LoadLittle(const char* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(p[i]);
  return v;
}

// The block and its chain nodes in one allocation that lives until the
// process ends.
struct KeywordStore {
  KeywordBlock block;
  // One node for each keyword is always enough, since the first entry of a bucket needs none.
  KeywordChainNode nodes[kKeywordCount];
};

const KeywordBlock* BuildStore() {
  // The braces zero the block; BuildKeywordHash takes a null `first` to mean an empty bucket.
  auto* store = new (std::nothrow) KeywordStore{};
  if (store == nullptr) return nullptr;
  BuildKeywordHash(store->block, store->nodes);
  return &store->block;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A single letter is a name without any lookup, so a one-letter keyword would never be found.
KeywordID SingleCharacter(char c) {
  switch (c) {
    case '`': return token::kBackquote;
    case '\'': return token::kApostrophe;
    case '"': return token::kDoubleQuote;
    case ';': return token::kSemicolon;
    case ',': return token::kComma;
    case '.': return token::kDot;
    case '(': return token::kOpenParen;
    case ')': return token::kCloseParen;
    case '[': return token::kOpenBracket;
    case ']': return token::kCloseBracket;
    case '{': return token::kOpenBrace;
    case '}': return token::kCloseBrace;
    case '+': return token::kPlus;
    case '-': return token::kMinus;
    case '*': return token::kStar;
    case '/': return token::kSlash;
    case '%': return token::kPercent;
    case '=': return token::kEquals;
    case '!': return token::kBang;
    case '>': return token::kGreater;
    case '<': return token::kLess;
    case '@': return token::kAt;
    case '?': return token::kQuestion;
    case '$': return token::kDollar;
    case ':': return token::kColon;
    case '&': return token::kAmpersand;
    case '^': return token::kCaret;
    case '|': return token::kPipe;
    case '~': return token::kTilde;
    case '\0': return token::kEnd;
    default: return IsDigit(c) ? token::kInteger : token::kName;
  }
}

// digits, then e or E, an optional sign and at least one digit.
bool IsExponentNumber(const char* word, size_t n) {
  // 2e5 and 1e-5 pass; e5 fails for want of a leading digit, 2e+ for want of a digit after the
  // sign, and 2e5x because the scan stops before the end.
  size_t i = 0;
  while (i < n && IsDigit(word[i])) ++i;
  if (i == 0 || i == n || (word[i] != 'e' && word[i] != 'E')) return false;
  ++i;
  if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
  if (i == n) return false;
  while (i < n && IsDigit(word[i])) ++i;
  return i == n;
}

// A word that begins with a digit: a decimal when it has a point or an
// exponent (MySQL reads 2e5 and 1e-5 as approximate numbers), else an integer.
KeywordID NumberCode(const char* word, size_t n) {
  if (std::memchr(word, '.', n) != nullptr || IsExponentNumber(word, n)) return token::kDecimal;
  return token::kInteger;
}

// Steps shared by long words and words of 3 to 27 characters: prefixed
// literals, quoted words and numbers. 0 when none applies.
KeywordID LiteralOrQuoted(const char* word, size_t n, bool ansi_quotes, bool dollar_name) {
  // Reads word[1] unconditionally, so the word must have at least two characters.
  const char c0 = word[0];
  const char c1 = word[1];
  const char cl = word[n - 1];
  if ((c0 == 'B' || c0 == 'b') && c1 == '\'' && cl == '\'') return token::kBitLiteral;
  if ((c0 == 'X' || c0 == 'x') && c1 == '\'' && cl == '\'') return token::kHexString;
  // Has to precede the digit test below, which would make 0x1F an integer.
  if (c0 == '0') {
    if (c1 == 'b') return token::kBitLiteral;
    if (c1 == 'x' || c1 == 'X') return token::kHexNumber;
  }
  if (c0 == '`' || (ansi_quotes && c0 == '"')) {
    // A quoted dollar sign, three characters with its quotes, gets the same code as a bare one.
    return dollar_name && n == 3 && c1 == '$' ? token::kDollar : token::kName;
  }
  if (c0 == '\'' || c0 == '"') return token::kString;
  if (IsDigit(c0)) return NumberCode(word, n);
  if (c0 == '.') return token::kDecimal;
  return 0;
}

// Returns 0 when no rule applies, and ClassifyWord then looks the word up, as it must for AS or
// IF.
KeywordID TwoCharacters(const char* word, bool ansi_quotes) {
  const char c0 = word[0];
  const char c1 = word[1];
  switch (c1) {
    case '=':
      if (c0 == '!') return token::kNotEquals;
      if (c0 == ':') return token::kAssign;
      if (c0 == '<') return token::kLessEqual;
      if (c0 == '>') return token::kGreaterEqual;
      return 0;
    case '>':
      if (c0 == '<') return token::kNotEquals;
      if (c0 == '>') return token::kShiftRight;
      if (c0 == '-') return token::kArrow;
      return 0;
    case '|': return c0 == '|' ? token::kConcatPipes : 0;
    case '&': return c0 == '&' ? token::kAndAnd : 0;
    case '-': return c0 == '<' ? token::kLeftArrow : 0;
    default: break;
  }
  if (c0 == '<' && c1 == '<') return token::kShiftLeft;
  if (IsDigit(c0)) return NumberCode(word, 2);
  if (c0 == '.') return token::kDecimal;
  if (c0 == '\'' && c1 == '\'') return token::kEmpty;
  // With `ansi_quotes`, an empty pair of double quotes is not the empty token and goes on to the
  // lookup.
  if (!ansi_quotes && c0 == '"' && c1 == '"') return token::kEmpty;
  return 0;
}

KeywordID LookUp(const KeywordBlock& block, const char* word, size_t n, char* scratch) {
  for (size_t i = 0; i < n; ++i) {
    const char c = word[i];
    if (c == '\0') return token::kName;  // no keyword holds a NUL; the padding must not match one
    scratch[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  // The scratch may still hold an earlier, longer word, and KeywordHash reads in groups past the
  // end of a short one. At the longest length the zeros end at 27 + 4 = 31 bytes, within the 32 of
  // the scratch.
  std::memset(scratch + n, 0, 4);
  const KeywordBucket& bucket = block.buckets[KeywordHash(scratch)];
  if (bucket.first == nullptr) return token::kName;
  // The comparison takes the terminating zero, so a word never matches a
  // longer keyword that begins with it.
  if (std::memcmp(bucket.first->name, scratch, n + 1) == 0) return bucket.first->id;
  for (const KeywordChainNode* node = bucket.chain; node != nullptr; node = node->next) {
    if (std::memcmp(node->entry->name, scratch, n + 1) == 0) return node->entry->id;
  }
  return token::kName;
}

}  // namespace

const KeywordEntry* KeywordEntries() { return kEntries; }

// Adds the first four bytes and up to seven groups of three, group k shifted left by k bits. AS
// loads as 0x5341 = 21313, has no further group and falls in bucket 21313 % 4093 = 848. Names that
// share a bucket are told apart by the comparison in LookUp.
uint32_t KeywordHash(const char* name) {
  uint32_t h = LoadLittle(name, 4);
  for (int k = 1; k <= 7; ++k) {
    const char* group = name + 4 + 3 * (k - 1);
    if (group[0] == '\0') break;
    h += LoadLittle(group, 3) << k;
  }
  return h % kKeywordBucketsUsed;
}

void BuildKeywordHash(KeywordBlock& block, KeywordChainNode* nodes) {
  FillCrcTable(block.crc_table);
  size_t used_nodes = 0;
  for (const KeywordEntry* entry = kEntries; entry->id != 0; ++entry) {
    KeywordBucket& bucket = block.buckets[KeywordHash(entry->name)];
    if (bucket.first == nullptr) {
      // The first entry sits in the bucket itself; only later ones take a node.
      bucket.first = entry;
      continue;
    }
    KeywordChainNode& node = nodes[used_nodes++];
    node.entry = entry;
    node.next = bucket.chain;
    bucket.chain = &node;
  }
}

const KeywordBlock* GetKeywordTable() {
  // A function-local static is initialised exactly once, and concurrent
  // first callers wait for that initialisation to finish.
  static const KeywordBlock* const block = BuildStore();
  // A null from a failed build is kept too: later calls return it without trying again.
  return block;
}

KeywordID ClassifyWord(const KeywordBlock& block, const char* word, size_t n, char* scratch, bool ansi_quotes) {
  if (n == 0) return token::kEmpty;
  if (n == 1) return SingleCharacter(word[0]);
  // Such a word cannot be a keyword and must not reach LookUp, whose copy could overrun the
  // scratch.
  if (n > kLongestKeywordName) {
    if (KeywordID code = LiteralOrQuoted(word, n, ansi_quotes, false); code != 0) return code;
    return token::kName;
  }
  if (n == 2) {
    if (KeywordID code = TwoCharacters(word, ansi_quotes); code != 0) return code;
    return LookUp(block, word, n, scratch);
  }
  if (n == 3 && word[2] == '>') {
    if (word[0] == '-' && word[1] == '>') return token::kUnquoteArrow;
    if (word[0] == '<' && word[1] == '=') return token::kNullSafeEquals;
  }
  if (KeywordID code = LiteralOrQuoted(word, n, ansi_quotes, true); code != 0) return code;
  return LookUp(block, word, n, scratch);
}

KeywordID GetKeywordID(const KeywordBlock& block, const char* word, size_t length) {
  if (length == 0) return token::kEmpty;
  // This scratch ends with the call; a caller that wants the upper-cased word uses ClassifyWord
  // with its own.
  char scratch[kKeywordScratchSize];
  return ClassifyWord(block, word, length, scratch, false);
}

uint32_t ComputeCrc32(const KeywordBlock& block, const void* bytes, size_t length) {
  // With no bytes, `bytes` is never read and may be null.
  if (length == 0) return 0;
  const auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t crc = 0xFFFFFFFF;
  // The low byte of the running value, mixed with the next input byte, picks the entry; the other
  // 24 bits move down.
  for (size_t i = 0; i < length; ++i) crc = block.crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFF;
}

}  // namespace trelun
