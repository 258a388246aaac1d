#pragma once
// Moving an exact number of bytes at a file position, as data files, block
// files and logs need: a short transfer goes on where it stopped, an
// interrupted call (EINTR) is repeated, and a call that fails is tried again
// up to kTransferAttempts times in a row before its error is returned.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

namespace trelun::platform {

// Failed calls in a row before a transfer gives up. Progress resets the count.
inline constexpr int kTransferAttempts = 3;

// One positional call, with pread's contract: bytes moved, 0 at the end of
// the file, or -1 with errno set.
using PositionalTransfer = ssize_t (*)(int fd, void* buffer, size_t size, off_t offset);

enum class TransferDirection { kRead, kWrite };

// Moves exactly size bytes between buffer and the file at offset with the
// given call. Returns 0, the errno value of the last failed call, ENODATA
// when a read meets the end of the file first, EIO when a write moves
// nothing without an error, or EOVERFLOW when offset + size passes the
// largest file position.
[[nodiscard]] int TransferExact(int fd, void* buffer, size_t size, uint64_t offset, TransferDirection direction,
                                PositionalTransfer transfer);

}  // namespace trelun::platform
