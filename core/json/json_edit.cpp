#include "core/json/json_edit.h"

#include "core/json/json_path_match.h"

namespace trelun {

namespace {

bool IsStep(const JsonPathStep* step) {
  return step != nullptr && step->kind != JsonPathStepKind::kRoot && step->kind != JsonPathStepKind::kEnd;
}

// What one step names of one value: as json_path_match.h reads a step that
// names one place.
const JsonNode* StepOf(const JsonNode* node, const JsonPathStep& step) {
  if (step.kind == JsonPathStepKind::kMember) {
    return node->kind == JsonNodeKind::kObject ? FindJsonMember(node, step.name, step.name_length) : nullptr;
  }
  if (node->kind != JsonNodeKind::kArray) return step.index == 0 ? node : nullptr;
  return FindJsonElement(node, step.index);
}

// The place a path names: the value that holds its last step (null when
// missing) and that step (null for the path `$`).
struct Place {
  const JsonNode* holder = nullptr;
  const JsonPathStep* last = nullptr;
};

Place FindPlace(const JsonNode* root, const JsonPathStep* path) {
  Place place{root, nullptr};
  for (const JsonPathStep* step = path; step != nullptr; step = step->next) {
    if (!IsStep(step)) continue;
    if (place.last != nullptr) {
      place.holder = place.holder == nullptr ? nullptr : StepOf(place.holder, *place.last);
    }
    place.last = step;
  }
  return place;
}

// The document's text with text[from..to) replaced by the pieces.
class Splice {
 public:
  Splice(const CTrelunJson& document, JsonTextBuffer& out) : text_(document.Text()), length_(document.Length()), out_(out) {}
  void Replace(int32_t from, int32_t to, std::string_view a, std::string_view b = {}, std::string_view c = {},
               std::string_view d = {}, std::string_view e = {}) {
    out_.Append(text_, from);
    for (std::string_view piece : {a, b, c, d, e}) out_.Append(piece.data(), static_cast<int32_t>(piece.size()));
    out_.Append(text_ + to, length_ - to);
  }
  std::string_view Text(const JsonNode* node) const {
    return {text_ + node->value_offset, static_cast<size_t>(node->value_length)};
  }

 private:
  const char* text_;
  int32_t length_;
  JsonTextBuffer& out_;
};

int32_t ValueEnd(const JsonNode* node) { return node->value_offset + node->value_length; }

// Adds `value` as the last element of an array.
void AppendElement(Splice& splice, const JsonNode* array, std::string_view value) {
  const int32_t close = ValueEnd(array) - 1;
  splice.Replace(close, close, array->member_count == 0 ? "" : ", ", value);
}

// Makes a value that is no array the array of itself and `value`.
void WrapWith(Splice& splice, const JsonNode* node, std::string_view value) {
  splice.Replace(node->value_offset, ValueEnd(node), "[", splice.Text(node), ", ", value, "]");
}

void ReplaceValue(Splice& splice, const JsonNode* node, std::string_view value) {
  splice.Replace(node->value_offset, ValueEnd(node), value);
}

// A member added as the object's first (normalising orders it).
void AddMember(Splice& splice, const JsonNode* object, const JsonPathStep& step, std::string_view value) {
  const int32_t open = object->value_offset + 1;
  const std::string_view name(step.name, static_cast<size_t>(step.name_length));
  splice.Replace(open, open, "\"", name, "\": ", value, object->member_count == 0 ? "" : ", ");
}

bool ArrayInsert(Splice& splice, const Place& place, std::string_view value) {
  if (place.last->kind != JsonPathStepKind::kIndex || place.holder->kind != JsonNodeKind::kArray) return false;
  const JsonNode* at = FindJsonElement(place.holder, place.last->index);
  if (at == nullptr) {
    AppendElement(splice, place.holder, value);
  } else {
    splice.Replace(at->value_offset, at->value_offset, value, ", ");
  }
  return true;
}

bool Edit(Splice& splice, const Place& place, std::string_view value, JsonEditMode mode) {
  const JsonPathStep& step = *place.last;
  const JsonNode* holder = place.holder;
  const JsonNode* target = StepOf(holder, step);
  if (mode == JsonEditMode::kArrayInsert) return ArrayInsert(splice, place, value);
  if (mode == JsonEditMode::kAppend) {
    if (target == nullptr) return false;
    if (target->kind == JsonNodeKind::kArray) AppendElement(splice, target, value);
    else WrapWith(splice, target, value);
    return true;
  }
  if (target != nullptr) {
    if (mode == JsonEditMode::kInsert) return false;
    ReplaceValue(splice, target, value);
    return true;
  }
  if (mode == JsonEditMode::kReplace) return false;
  if (step.kind == JsonPathStepKind::kMember) {
    if (holder->kind != JsonNodeKind::kObject) return false;
    AddMember(splice, holder, step, value);
    return true;
  }
  if (holder->kind == JsonNodeKind::kArray) AppendElement(splice, holder, value);
  else WrapWith(splice, holder, value);
  return true;
}

}  // namespace

void EditJsonAtPath(const CTrelunJson& document, const JsonPathStep* path, std::string_view value,
                    JsonEditMode mode, JsonTextBuffer& out, bool* changed) {
  *changed = false;
  const JsonNode* root = document.Root();
  if (root == nullptr) return;
  const Place place = FindPlace(root, path);
  Splice splice(document, out);
  if (place.last == nullptr) {
    // The path `$`: the document itself.
    if (mode == JsonEditMode::kSet || mode == JsonEditMode::kReplace) {
      out.Append(value.data(), static_cast<int32_t>(value.size()));
      *changed = true;
    } else if (mode == JsonEditMode::kAppend) {
      if (root->kind == JsonNodeKind::kArray) AppendElement(splice, root, value);
      else WrapWith(splice, root, value);
      *changed = true;
    }
    return;
  }
  if (place.holder == nullptr) return;
  *changed = Edit(splice, place, value, mode);
}

void RemoveJsonAtPath(const CTrelunJson& document, const JsonPathStep* path, JsonTextBuffer& out, bool* changed) {
  *changed = false;
  const JsonNode* root = document.Root();
  if (root == nullptr) return;
  const Place place = FindPlace(root, path);
  if (place.last == nullptr || place.holder == nullptr || !IsJsonContainer(place.holder->kind)) return;
  const bool member = place.last->kind == JsonPathStepKind::kMember;
  if (member != (place.holder->kind == JsonNodeKind::kObject)) return;
  const JsonNode* target = StepOf(place.holder, *place.last);
  if (target == nullptr) return;
  const JsonNode* before = nullptr;
  for (const JsonNode* n = place.holder->first_child; n != target; n = n->next_sibling) before = n;
  auto start = [member](const JsonNode* n) { return member ? n->key_offset : n->value_offset; };
  int32_t from = start(target);
  int32_t to = ValueEnd(target);
  if (target->next_sibling != nullptr) to = start(target->next_sibling);
  else if (before != nullptr) from = ValueEnd(before);
  Splice(document, out).Replace(from, to, {});
  *changed = true;
}

}  // namespace trelun
