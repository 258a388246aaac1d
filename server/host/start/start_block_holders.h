#pragma once
// The start's look at who holds the blocks of each open memory data file:
// a block on no chain is lost to its file for good, a block on two chains
// is written by two owners. Either is logged with the file and the first
// such block; the start goes on (the rows are all where their tables find
// them, the file only has less room).
#include <cstdint>

namespace trelun {

class DataFileRegistry;

// The number of memory data files whose blocks are not each held once.
int32_t CheckMemoryBlockHolders(DataFileRegistry& files);

}  // namespace trelun
