#pragma once
// A chained map from a 32-bit unsigned key to a borrowed pointer that grows
// (x8, x4, x2) when an insert meets a chain of four or more nodes. Writers,
// growth included, take the map's LockPair; Find takes no lock and never
// answers "absent" for a key that stays present while it runs. Key 0 is the
// free mark. The growing form of LockedChainMap (locked_chain_map.h), where
// the contracts are.
#include <cstdint>

#include "core/maps/locked_chain_map.h"

namespace trelun {

class CMapPtr final : public LockedChainMap<uint32_t, 0, GrowOnLongChains> {};

}  // namespace trelun
