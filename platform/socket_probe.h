#pragma once
// Looking at a connected socket without waiting and without taking what
// the peer sent: the bytes pending, whether the peer has hung up, and
// removing bytes already known to be pending. For a server thread that
// checks its client while it is busy with something else.
#include <cstddef>
#include <sys/types.h>

namespace trelun::platform {

// Copies up to `capacity` pending bytes without removing them: their count
// (0 when none is pending), or -1 with errno set.
ssize_t PeekPending(int fd, void* buffer, size_t capacity);
// Removes `size` bytes that PeekPending showed; false when fewer came.
bool DiscardPending(int fd, size_t size);
// True when the peer closed or reset the connection, or the descriptor is
// not a usable socket.
bool PeerHungUp(int fd);
// Sends every byte without raising SIGPIPE: 0, or the errno of the failure.
int SendWhole(int fd, const void* data, size_t size);
// Ends both directions of a socket another thread is using, so that its
// waits on it return; the descriptor stays open for its owner.
void ShutdownBoth(int fd);

}  // namespace trelun::platform
