#pragma once
// A kill test's hold inside a redo record larger than the ring, so that a
// kill lands while the record is half copied by state rather than by
// timing. With TRELUN_TEST_HOLD_REDO naming a folder that holds a file
// "hold" whose text is a number n (and no file "held"), the writer stops
// once n bytes of such a record are in the ring: it creates "held" there
// and waits, the ring's writing byte up, until the process ends (the test
// kills it). The files are looked at as each such record begins, so a test
// arms the hold for the record it means, and a server started again after
// the kill writes on.
#include <cstdint>
#include <functional>

namespace trelun {

inline constexpr const char* kHoldRedoVariable = "TRELUN_TEST_HOLD_REDO";

// Called with the bytes in the ring so far of a record larger than the
// ring, after each piece; empty without the variable.
std::function<void(uint64_t copied)> RedoCopyHoldFromEnvironment();

}  // namespace trelun
