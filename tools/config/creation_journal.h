#pragma once
// What one creation run has changed on disk, so that a failure part-way
// takes it all back: files and folders it created are removed (newest
// first) and a configuration file that existed before gets its old content
// again. A run that succeeds keeps everything.
#include <string>
#include <vector>

#include "tools/config/creation_events.h"

namespace trelun {

class CreationJournal {
 public:
  void CreatedFolder(std::string path) { steps_.push_back({Kind::kFolder, std::move(path), {}}); }
  void CreatedFile(std::string path) { steps_.push_back({Kind::kFile, std::move(path), {}}); }
  // The file existed with `old_content` and was replaced.
  void ReplacedFile(std::string path, std::string old_content) {
    steps_.push_back({Kind::kReplaced, std::move(path), std::move(old_content)});
  }

  // Undoes every step, newest first; each step that cannot be undone is
  // told to `events` and the rest are still tried.
  void Undo(CreationEvents& events);

 private:
  enum class Kind : uint8_t { kFolder, kFile, kReplaced };
  struct Step {
    Kind kind;
    std::string path;
    std::string old_content;
  };
  std::vector<Step> steps_;
};

}  // namespace trelun
