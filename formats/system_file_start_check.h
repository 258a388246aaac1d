#pragma once
// The check a system file passes before the persistence service takes it:
// the file is at least as long as its header states, the header carries the
// format's magic, file number and geometry, every map entry names a block
// position inside the stated size, and every chain (each kind's full and
// free-space chains, the reusable chain) links map entries and ends. A
// longer file is sound: the file grows before its header says so, and a
// crash in between leaves it longer.
//
// The first defect found is described (what is wrong, where, the value
// found and the value expected) so that the refusal can name it.
#include <cstdint>

#include "formats/system_file_image.h"

namespace trelun {

enum class SystemFileFault : uint8_t {
  kNone,
  // found: the file's length; expected: the size its header states.
  kShorterThanStated,
  // area and field name it; found and expected as `expectation` says.
  kField,
  // Map entry `entry` names block `block_number` at offset `found`, off the
  // block grid or not ending inside the stated size `expected`.
  kBlockOutside,
  // `chain` links `found`, which is not one of the map's entries.
  kChainLink,
  // `chain` takes more links than the map has entries (found), together
  // with the kind's other chain: a loop, or a block on both chains.
  kChainLoop,
};

enum class Expectation : uint8_t { kEqual, kAtLeast, kAtMost };

enum class SystemChain : uint8_t { kFull, kFreeSpace, kReusable };

struct SystemFileDefect {
  SystemFileFault fault = SystemFileFault::kNone;
  const char* area = nullptr;   // kField: "header" or "map block"
  const char* field = nullptr;  // kField: the member's name, as in system_file.h
  // kField: found and expected are four bytes (a magic), little-endian.
  bool four_characters = false;
  Expectation expectation = Expectation::kEqual;
  int64_t found = 0;
  int64_t expected = 0;
  int32_t entry = 0;         // kBlockOutside
  int32_t block_number = 0;  // kBlockOutside
  SystemChain chain = SystemChain::kFull;  // chain faults
  OBJECTID kind = 0;         // chain faults of a kind's chain; 0 for the reusable chain

  bool sound() const { return fault == SystemFileFault::kNone; }
};

// The first header field that is not the format's (magic, the geometry,
// a stated size below the map blocks), or a sound result. `header` holds
// kSystemHeaderSize bytes. CheckSystemFileHeader refuses exactly these.
SystemFileDefect FindSystemHeaderDefect(const uint8_t* header);

// The whole check, for an image whose mapped size is the file's length
// (the image may be shorter than a valid one: that is a defect too).
SystemFileDefect CheckSystemFileAtStart(const SystemFileImage& image);

}  // namespace trelun
