#pragma once
// A JSON document: one JSON text, its tokens and the node tree built from
// them, all taken from the pool given at construction (nothing is freed
// singly; the memory goes when the pool is reset). The text is JSON as
// RFC 8259 writes it; any JSON value, a lone scalar included, is a document.
//
// The normal form is the one every stored JSON value and every JSON result
// has: the members of each object ordered by the unsigned bytes of their
// names (a name before every longer name it begins), of two equal names the
// first kept, and the text written compactly as {"a": [2, 3], "b": 1}.
// Scalars keep the text they were written with.
//
// Every walk (parse, sort, write) is a loop over the tree's parent links;
// nesting deeper than kMaxJsonDepth is refused, so no input reaches a limit
// of the machine's stack.
#include <cstdint>

#include "core/common/result_codes.h"
#include "core/json/json_node.h"
#include "core/memory/arena_pool.h"

namespace trelun {

enum class JsonTokenKind : int32_t {
  kString = 0,  // from its opening to its closing quote, both included
  kBare = 1,    // a number or a literal
  kColon = 2,
  kOpenObject = 3,
  kCloseObject = 4,
  kOpenArray = 5,
  kCloseArray = 6,
  kComma = 7,
  kHead = 100,  // the head of every token list
};

struct JsonToken {
  int32_t start;
  JsonTokenKind kind;
  int32_t length;
  JsonToken* next;
};

struct JsonPathStep;

class CTrelunJson {
 public:
  explicit CTrelunJson(CTrelunBufferPool& pool) : pool_(pool) {}
  virtual ~CTrelunJson() = default;
  CTrelunJson(const CTrelunJson&) = delete;
  CTrelunJson& operator=(const CTrelunJson&) = delete;

  // Tokenizes and parses text[0..length) (the text is referred to, not
  // copied). kOk with a root; kInvalidJsonText for an empty or blank text;
  // else the code of the first fault (8506, 8510 to 8528, kOutOfMemory).
  [[nodiscard]] int32_t Parse(const char* text, int32_t length);
  // The token list of text[0..length), head first.
  [[nodiscard]] int32_t Tokenize(const char* text, int32_t length, JsonToken** first);
  // The tree of a token list of this document's text; no root when the list
  // holds the head alone.
  [[nodiscard]] int32_t ParseTokens(const JsonToken* first);

  // The path text path[0..length) as steps, root step first and end step
  // last (json_path.h). These rules take quoted member names and plain
  // indexes only; CMysqlJson takes MySQL's path language.
  [[nodiscard]] virtual int32_t ParsePath(const char* path, int32_t length, JsonPathStep** first);

  // Orders every object's members, drops later duplicates and rewrites the
  // text compactly; the tree then describes the new text (a scalar document
  // keeps its text). Requires a root.
  [[nodiscard]] int32_t Normalize();
  // The tree written with two-blank indents, one value a line, into the
  // pool; *text is NUL-terminated.
  [[nodiscard]] int32_t WritePrettyText(const char** text, int32_t* length);

  const char* Text() const { return text_; }
  int32_t Length() const { return length_; }
  const JsonNode* Root() const { return root_; }
  CTrelunBufferPool& Pool() { return pool_; }

 protected:
  // n zero-filled bytes from the pool, or null.
  void* Alloc(uint32_t n) { return pool_.AllocZero(n); }

 private:
  CTrelunBufferPool& pool_;
  const char* text_ = nullptr;
  int32_t length_ = 0;
  JsonNode* root_ = nullptr;
};

class CMysqlJson : public CTrelunJson {
 public:
  using CTrelunJson::CTrelunJson;
  [[nodiscard]] int32_t ParsePath(const char* path, int32_t length, JsonPathStep** first) override;
};

// The kind of the bare scalar s[0..n): a number as RFC 8259 writes it
// (kInteger below 10 characters, kLongInteger from 10, kDecimal with a point
// or an exponent), true, false or null; 8515 for another word beginning with
// t, f or n, 8524 for anything else.
[[nodiscard]] int32_t ClassifyJsonScalar(const char* s, int32_t n, JsonNodeKind* kind);

}  // namespace trelun
