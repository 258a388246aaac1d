#pragma once
// Where the redo reader finds the online groups: a source opens group i and
// reads exact ranges of it. The folder source reads the files
// "<folder>Redo<i>.log" that the persistence service writes (read-only; the
// service keeps writing meanwhile); tests and fuzz targets give bytes held
// in memory.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/file.h"

namespace trelun {

class RedoGroupSource {
 public:
  virtual ~RedoGroupSource() = default;
  // Opens group `index` (closing the one open before): 0 or an errno value.
  [[nodiscard]] virtual int Open(int32_t index) = 0;
  // Exactly `size` bytes at `offset` of the open group: 0 or an errno value.
  [[nodiscard]] virtual int Read(int64_t offset, void* buffer, size_t size) = 0;
  virtual void Close() = 0;
  // Waits until what the server put into the redo ring is written to the
  // groups (nothing to wait for by default).
  virtual void WaitDrained() {}
  // The pause between tries of an open and between looks at a group that
  // waits for the archiver.
  virtual void Pause(uint32_t ms) = 0;
};

class RedoFolderSource final : public RedoGroupSource {
 public:
  // `folder` ends in '/'; `drained` may be empty.
  RedoFolderSource(std::string folder, std::function<void()> drained);
  [[nodiscard]] int Open(int32_t index) override;
  [[nodiscard]] int Read(int64_t offset, void* buffer, size_t size) override;
  void Close() override { file_.Close(); }
  void WaitDrained() override;
  void Pause(uint32_t ms) override;

 private:
  std::string folder_;
  std::function<void()> drained_;
  platform::File file_;
};

}  // namespace trelun
