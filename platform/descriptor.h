#pragma once
// Descriptors of files, pipes and sockets.
namespace trelun::platform {

// Closes the descriptor. False when it was not open or the close reported an
// error; the descriptor is released either way (a close is never retried:
// on Linux a retry could close a descriptor another thread just got).
bool CloseDescriptor(int fd);

}  // namespace trelun::platform
