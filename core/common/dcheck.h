#pragma once
// TRELUN_DCHECK(condition): a checked precondition or invariant. It is active
// in Debug builds and in the sanitizer build (both leave NDEBUG undefined, or
// define TRELUN_ENABLE_DCHECK) and compiled out of release builds, where the
// condition is still type-checked but never evaluated. A failed check names
// the condition and its place on stderr and aborts: a broken contract is a
// fault of the caller, never a result to handle.
//
// Use it for what a header states the caller guarantees ("the result fits",
// "the entry is still live"), not for outside input: bytes from a client, a
// file or another process are checked always and refused with a result code.

#if defined(TRELUN_ENABLE_DCHECK) || !defined(NDEBUG)
#define TRELUN_DCHECK_IS_ON 1
#else
#define TRELUN_DCHECK_IS_ON 0
#endif

namespace trelun::detail {
[[noreturn]] void DcheckFailed(const char* condition, const char* file, int line) noexcept;
}  // namespace trelun::detail

#if TRELUN_DCHECK_IS_ON
#define TRELUN_DCHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::trelun::detail::DcheckFailed(#condition, __FILE__, __LINE__))
#else
#define TRELUN_DCHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif
