#pragma once
// A kill test's hold on a save pass, so that a kill lands in the middle of
// a save by state rather than by timing. With TRELUN_TEST_HOLD_SAVE naming
// a folder, a save pass that has written a file's blocks, but not yet its
// head and map, looks there for its trigger: "hold" for the system file,
// "hold-memory" for a memory data, B-tree or hash file (text in that
// trigger holds only the file whose path ends with it). Found, the pass
// creates "held" there and waits until the trigger is removed (the pass
// then removes "held" and goes on, so a test can arm the trigger again for
// the next save) or the process ends (the test killed it). Without the
// variable, or without the trigger, a save goes on at once.
#include <string_view>

namespace trelun::storage_service {

inline constexpr const char* kHoldSaveVariable = "TRELUN_TEST_HOLD_SAVE";
inline constexpr const char* kHoldSystemSave = "hold";
inline constexpr const char* kHoldMemorySave = "hold-memory";

// `path`: the file saved, empty where the trigger names no file.
void HoldSaveForTest(const char* trigger, std::string_view path = {});

}  // namespace trelun::storage_service
