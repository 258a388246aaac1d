#include "core/json/json_text_writer.h"

#include <cstring>
#include <type_traits>

namespace trelun {

namespace {

// Counts every byte, and copies them when it has somewhere to.
class TextSink {
 public:
  explicit TextSink(char* out) : out_(out) {}
  void Put(const char* s, int32_t n) {
    if (out_ != nullptr) std::memcpy(out_ + at_, s, static_cast<size_t>(n));
    at_ += n;
  }
  void Put(char c) {
    if (out_ != nullptr) out_[at_] = c;
    ++at_;
  }
  void Blanks(int32_t n) {
    for (int32_t i = 0; i < n; ++i) Put(' ');
  }
  int64_t At() const { return at_; }
  char* Out() const { return out_; }

 private:
  char* out_;
  int64_t at_ = 0;
};

char OpenOf(const JsonNode& node) { return node.kind == JsonNodeKind::kObject ? '{' : '['; }
char CloseOf(const JsonNode& node) { return node.kind == JsonNodeKind::kObject ? '}' : ']'; }

// The walk behind every writer; `Record` is true only when the tree is to
// describe the text written, so a measuring pass leaves the tree alone.
template <bool Record>
void WriteTree(std::conditional_t<Record, JsonNode, const JsonNode>* root, const char* text, JsonTextStyle style,
               TextSink& sink) {
  const bool pretty = style == JsonTextStyle::kPretty;
  auto* node = root;
  int32_t depth = 0;
  for (;;) {
    if (pretty) sink.Blanks(2 * depth);
    const auto key_at = static_cast<int32_t>(sink.At());
    if (node != root && node->parent->kind == JsonNodeKind::kObject) {
      sink.Put('"');
      sink.Put(node->name, node->name_length);
      sink.Put("\": ", 3);
      if constexpr (Record) node->name = sink.Out() + key_at + 1;
    }
    const auto value_at = static_cast<int32_t>(sink.At());
    if constexpr (Record) node->key_offset = node->parent != nullptr && node->parent->kind == JsonNodeKind::kObject ? key_at : value_at;
    if (IsJsonContainer(node->kind)) {
      sink.Put(OpenOf(*node));
      if constexpr (Record) node->value_offset = value_at;
      if (node->first_child != nullptr) {
        if (pretty) sink.Put('\n');
        ++depth;
        node = node->first_child;
        continue;
      }
      sink.Put(CloseOf(*node));
      if constexpr (Record) node->value_length = 2;
    } else {
      sink.Put(text + node->value_offset, node->value_length);
      if constexpr (Record) node->value_offset = value_at;
    }
    // Up to the next sibling, closing the containers left on the way.
    for (;;) {
      if (node == root) return;
      if (node->next_sibling != nullptr) {
        sink.Put(',');
        sink.Put(pretty ? '\n' : ' ');
        node = node->next_sibling;
        break;
      }
      node = node->parent;
      --depth;
      if (pretty) {
        sink.Put('\n');
        sink.Blanks(2 * depth);
      }
      sink.Put(CloseOf(*node));
      if constexpr (Record) node->value_length = static_cast<int32_t>(sink.At()) - node->value_offset;
    }
  }
}

}  // namespace

int64_t MeasureJsonText(const JsonNode* root, const char* text, JsonTextStyle style) {
  TextSink sink(nullptr);
  WriteTree<false>(root, text, style, sink);
  return sink.At();
}

void WriteJsonText(const JsonNode* root, const char* text, JsonTextStyle style, char* out) {
  TextSink sink(out);
  WriteTree<false>(root, text, style, sink);
}

void RewriteJsonText(JsonNode* root, const char* text, char* out) {
  TextSink sink(out);
  WriteTree<true>(root, text, JsonTextStyle::kCompact, sink);
}

}  // namespace trelun
