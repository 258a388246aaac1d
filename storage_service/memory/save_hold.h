#pragma once
// A kill test's hold on a save pass, so that a kill lands in the middle of
// a save by state rather than by timing. With TRELUN_TEST_HOLD_SAVE naming
// a folder that holds a file "hold", a save pass that has written blocks of
// the system file, but not yet its head and map, creates "held" there and
// waits there until the process ends (the test kills it). Without the
// variable, or without "hold", a save goes on at once.
namespace trelun::storage_service {

inline constexpr const char* kHoldSaveVariable = "TRELUN_TEST_HOLD_SAVE";

void HoldSaveForTest();

}  // namespace trelun::storage_service
