#pragma once
// What the storage layer, above the catalogue, tells the catalogue views
// about its open files: the space an object takes in its file, the file's
// own space and header, and its places in the buffer cache's queues. The
// server registers one implementation; without one the views show no
// figures.
#include <cstdint>

namespace trelun {

struct ObjectSpaceFigures {
  int32_t total_blocks = 0;
  int32_t free_blocks = 0;
  int64_t total_bytes = 0;
};

struct FileSpaceFigures {
  int64_t size = 0;
  int64_t used = 0;
  int64_t free = 0;
};

class ViewFileFigures {
 public:
  virtual ~ViewFileFigures() = default;
  // The object's space in file `file_no` (a graph node's includes its
  // relation part): false when the file has no file object.
  virtual bool ObjectSpace(uint8_t file_no, int32_t object_id, uint8_t kind, ObjectSpaceFigures& figures) = 0;
  // The file's allocated, used and free bytes: false without a file object.
  virtual bool FileSpace(uint8_t file_no, FileSpaceFigures& figures) = 0;
  // The file's loading- and loaded-queue positions in the buffer cache:
  // false when the server runs without one or the file is not cached.
  virtual bool QueuePositions(uint8_t file_no, int32_t& loading, int32_t& loaded) = 0;
};

}  // namespace trelun
