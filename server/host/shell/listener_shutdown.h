#pragma once
// The end of a protocol listener the host owns: stop accepting, then wait a
// bounded time for its connection threads. A listener whose threads still
// run is let go rather than destroyed under them; the process ends around
// them.
#include <cstdint>
#include <memory>

namespace trelun {

// Stops accepting without waiting for the connection threads.
template <typename Listener>
void StopAcceptingOf(const std::unique_ptr<Listener>& listener) {
  if (listener) (void)listener->StopWithin(0);
}

// True when no connection thread runs any more (the listener is then gone).
template <typename Listener>
[[nodiscard]] bool StopListenerWithin(std::unique_ptr<Listener>& listener, uint32_t wait_ms) {
  if (!listener) return true;
  if (!listener->StopWithin(wait_ms)) {
    (void)listener.release();
    return false;
  }
  listener.reset();
  return true;
}

// Stops accepting and waits for every connection thread.
template <typename Listener>
void StopListener(std::unique_ptr<Listener>& listener) {
  if (!listener) return;
  listener->Stop();
  listener.reset();
}

}  // namespace trelun
