// The node tree of a token list. The containers still open are the chain of
// parent links from the current container up, so nesting costs no stack of
// the machine; the error codes say which rule a text broke.
#include "core/json/json_document.h"
#include "core/json/json_member_name.h"
#include "core/json/json_text_check.h"

namespace trelun {

namespace {

// What the next token of the open container may be.
enum class Expect : uint8_t {
  kNameOrClose,   // after "{"
  kName,          // after "," in an object
  kColon,         // after a member name
  kMemberValue,   // after the colon
  kValueOrClose,  // after "["
  kElement,       // after "," in an array
  kCommaOrClose,  // after a member or an element
};

bool IsValueToken(JsonTokenKind kind) { return kind == JsonTokenKind::kString || kind == JsonTokenKind::kBare; }
bool IsOpenToken(JsonTokenKind kind) {
  return kind == JsonTokenKind::kOpenObject || kind == JsonTokenKind::kOpenArray;
}

class TreeBuilder {
 public:
  TreeBuilder(CTrelunBufferPool& pool, const char* text) : pool_(pool), text_(text) {}

  [[nodiscard]] int32_t Build(const JsonToken* token, JsonNode** root);

 private:
  [[nodiscard]] int32_t Step(const JsonToken& token);
  [[nodiscard]] int32_t InObject(const JsonToken& token);
  [[nodiscard]] int32_t InArray(const JsonToken& token);
  [[nodiscard]] int32_t NewNode(JsonNode* parent, int32_t at, JsonNode** node);
  [[nodiscard]] int32_t SetValue(JsonNode& node, const JsonToken& token);
  [[nodiscard]] int32_t Open(JsonNode& node, JsonTokenKind kind);
  void Close(const JsonToken& token);

  CTrelunBufferPool& pool_;
  const char* text_;
  JsonNode* open_ = nullptr;  // the innermost open container
  JsonNode* last_ = nullptr;  // its last member or element
  int32_t depth_ = 0;
  Expect expect_ = Expect::kValueOrClose;
  bool done_ = false;         // the root container is closed
};

int32_t TreeBuilder::NewNode(JsonNode* parent, int32_t at, JsonNode** out) {
  auto* node = static_cast<JsonNode*>(pool_.AllocZero(sizeof(JsonNode)));
  if (node == nullptr) return kOutOfMemory;
  node->key_offset = at;
  node->value_offset = at;
  node->array_index = -1;
  node->parent = parent;
  if (parent != nullptr) {
    if (parent->member_count == kMaxJsonMembers) return kJsonTooManyMembers;
    if (parent->kind == JsonNodeKind::kArray) node->array_index = parent->member_count;
    ++parent->member_count;
    (last_ == nullptr ? parent->first_child : last_->next_sibling) = node;
    last_ = node;
  }
  *out = node;
  return kOk;
}

int32_t TreeBuilder::SetValue(JsonNode& node, const JsonToken& token) {
  node.value_offset = token.start;
  node.value_length = token.length;
  if (token.kind == JsonTokenKind::kString) {
    node.kind = JsonNodeKind::kString;
    return kOk;
  }
  return ClassifyJsonScalar(text_ + token.start, token.length, &node.kind);
}

int32_t TreeBuilder::Open(JsonNode& node, JsonTokenKind kind) {
  if (depth_ == kMaxJsonDepth) return kJsonNestedTooDeeply;
  ++depth_;
  const bool object = kind == JsonTokenKind::kOpenObject;
  node.kind = object ? JsonNodeKind::kObject : JsonNodeKind::kArray;
  open_ = &node;
  last_ = nullptr;
  expect_ = object ? Expect::kNameOrClose : Expect::kValueOrClose;
  return kOk;
}

void TreeBuilder::Close(const JsonToken& token) {
  open_->value_length = token.start + 1 - open_->value_offset;
  --depth_;
  // The container just closed is its parent's last member.
  last_ = open_;
  open_ = open_->parent;
  expect_ = Expect::kCommaOrClose;
  done_ = open_ == nullptr;
}

int32_t TreeBuilder::InObject(const JsonToken& token) {
  const JsonTokenKind kind = token.kind;
  if (kind == JsonTokenKind::kCloseArray) return kInvalidJsonText;
  switch (expect_) {
    case Expect::kNameOrClose:
    case Expect::kName: {
      if (kind == JsonTokenKind::kString) {
        JsonNode* member = nullptr;
        if (const int32_t code = NewNode(open_, token.start, &member); code != kOk) return code;
        int32_t length = 0;
        const int32_t code = WrittenJsonName(pool_, text_ + token.start, token.length, &member->name, &length);
        if (code != kOk) return code;
        member->name_length = static_cast<uint8_t>(length);
        expect_ = Expect::kColon;
        return kOk;
      }
      if (kind == JsonTokenKind::kCloseObject) {
        // A comma right before "}" is no JSON.
        if (expect_ == Expect::kName) return kJsonInvalidComma;
        Close(token);
        return kOk;
      }
      if (kind == JsonTokenKind::kOpenObject) return kJsonInvalidObjects;
      if (kind == JsonTokenKind::kOpenArray) return kJsonInvalidArray;
      if (kind == JsonTokenKind::kComma) return kJsonInvalidComma;
      return kJsonKeyNotFound;  // a bare scalar or ":" where a name belongs
    }
    case Expect::kColon:
      if (kind != JsonTokenKind::kColon) return kJsonColonNotFound;
      expect_ = Expect::kMemberValue;
      return kOk;
    case Expect::kMemberValue:
      if (kind == JsonTokenKind::kColon) return kJsonInvalidKeyValuePair;  // a repeated colon
      if (IsValueToken(kind)) {
        expect_ = Expect::kCommaOrClose;
        return SetValue(*last_, token);
      }
      if (IsOpenToken(kind)) {
        last_->value_offset = token.start;
        return Open(*last_, kind);
      }
      return kJsonColonNotFound;  // "," or "}" after the colon: a member without a value
    default:  // kCommaOrClose
      if (kind == JsonTokenKind::kComma) {
        expect_ = Expect::kName;
        return kOk;
      }
      if (kind == JsonTokenKind::kCloseObject) {
        Close(token);
        return kOk;
      }
      if (kind == JsonTokenKind::kColon) return kJsonInvalidKeyValuePair;
      return kJsonColonNotFound;  // two members without a comma between them
  }
}

int32_t TreeBuilder::InArray(const JsonToken& token) {
  const JsonTokenKind kind = token.kind;
  if (kind == JsonTokenKind::kColon) return kJsonInvalidArray;
  if (kind == JsonTokenKind::kCloseObject) return kJsonInvalidObjectEnd;
  if (expect_ == Expect::kCommaOrClose) {
    if (kind == JsonTokenKind::kComma) {
      expect_ = Expect::kElement;
      return kOk;
    }
    if (kind == JsonTokenKind::kCloseArray) {
      Close(token);
      return kOk;
    }
    return IsOpenToken(kind) ? kJsonInvalidKeyValuePair : kJsonColonNotFound;  // two elements without a comma
  }
  if (kind == JsonTokenKind::kComma) return kJsonInvalidComma;
  if (kind == JsonTokenKind::kCloseArray) {
    // "[1,]" is no JSON; "[]" is the empty array.
    if (expect_ == Expect::kElement) return kJsonInvalidComma;
    Close(token);
    return kOk;
  }
  JsonNode* element = nullptr;
  if (const int32_t code = NewNode(open_, token.start, &element); code != kOk) return code;
  if (IsOpenToken(kind)) return Open(*element, kind);
  expect_ = Expect::kCommaOrClose;
  return SetValue(*element, token);
}

int32_t TreeBuilder::Step(const JsonToken& token) {
  if (done_) return kInvalidJsonText;  // something after the root's closing bracket
  return open_->kind == JsonNodeKind::kObject ? InObject(token) : InArray(token);
}

int32_t TreeBuilder::Build(const JsonToken* token, JsonNode** root) {
  JsonNode* top = nullptr;
  if (const int32_t code = NewNode(nullptr, token->start, &top); code != kOk) return code;
  if (token->next == nullptr) {
    if (!IsValueToken(token->kind)) return kInvalidJsonText;
    if (const int32_t code = SetValue(*top, *token); code != kOk) return code;
    *root = top;
    return kOk;
  }
  if (!IsOpenToken(token->kind)) return kInvalidJsonText;
  if (const int32_t code = Open(*top, token->kind); code != kOk) return code;
  top->array_index = 0;
  for (const JsonToken* t = token->next; t != nullptr; t = t->next) {
    if (const int32_t code = Step(*t); code != kOk) return code;
  }
  if (!done_) return open_->kind == JsonNodeKind::kObject ? kJsonInvalidObjectEnd : kJsonInvalidArrayEnd;
  *root = top;
  return kOk;
}

}  // namespace

int32_t CTrelunJson::ParseTokens(const JsonToken* first) {
  root_ = nullptr;
  while (first != nullptr && first->kind == JsonTokenKind::kHead) first = first->next;
  if (first == nullptr) return kOk;
  TreeBuilder builder(Pool(), text_);
  return builder.Build(first, &root_);
}

int32_t CTrelunJson::Parse(const char* text, int32_t length) {
  JsonToken* first = nullptr;
  if (const int32_t code = Tokenize(text, length, &first); code != kOk) return code;
  if (const int32_t code = ParseTokens(first); code != kOk) {
    root_ = nullptr;
    return code;
  }
  return root_ == nullptr ? kInvalidJsonText : kOk;
}

}  // namespace trelun
