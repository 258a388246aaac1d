#pragma once
// Writing zeros over a range of a file in pieces of a work buffer, as a new
// or growing block file needs: the space is taken on disk now, so a full
// disk shows at once and not when a block is written later.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "platform/file.h"

namespace trelun::storage_service {

// Called before each piece with its position and size; may sync.
using ZeroPieceStep = std::function<void(int64_t position, int64_t size)>;

// Writes zeros from `from` up to `to` in pieces of at most the buffer's
// size (the buffer is zeroed first); pieces past the file's end are taken
// with fallocate where the file system has it. 0, or the errno value of
// the failed piece with *failed_at and *failed_size naming it; the file is
// then cut back to the size it had (or to `from`, if that is larger).
[[nodiscard]] int ZeroFill(platform::File& file, int64_t from, int64_t to, std::span<std::byte> buffer,
                           const ZeroPieceStep& before_piece, int64_t* failed_at, int64_t* failed_size);

}  // namespace trelun::storage_service
