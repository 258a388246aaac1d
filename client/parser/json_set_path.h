#pragma once
// The path argument of JSON_SET and its kin in the client's documents: "$"
// then steps ".name" or ".name[n]". One record: the step count, then 8
// bytes a step, each naming a block of exactly the step's name bytes (no
// NUL).
#include <cstddef>
#include <cstdint>

namespace trelun::client {

class ClientSqlParser;

#pragma pack(push, 1)
struct JsonSetPathStep {
  uint8_t length;    // bytes of the name
  uint8_t kind;      // kJsonMemberStep or kJsonElementStep
  int16_t index;     // an element step's index
  uint32_t name;     // handle of the name's bytes
};
#pragma pack(pop)
static_assert(sizeof(JsonSetPathStep) == 8);
static_assert(offsetof(JsonSetPathStep, index) == 2);
static_assert(offsetof(JsonSetPathStep, name) == 4);
inline constexpr uint8_t kJsonMemberStep = 0;
inline constexpr uint8_t kJsonElementStep = 1;

// What one step's text is: 0 invalid, 1 a member name (`length` its whole
// length), 2 an array element name[n] (`length` the name's, `index` n).
int ClassifyJsonSetPathStep(const char* step, size_t n, int16_t& index, size_t& length);

// Parses `text` (`n` bytes) into the path record; `handle` receives it.
// 0, 3 or 536: a path that is not "$", ".", then steps (no "." at the end,
// no empty step, no quoted name).
[[nodiscard]] int32_t ParseJsonSetPath(ClientSqlParser& parser, const char* text, size_t n, uint32_t& handle);

}  // namespace trelun::client
