// connect() to a Unix socket within a deadline: a listener whose backlog is
// full, as a stuck server's is, would keep a plain connect() waiting for
// ever.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include "platform/posix/file_descriptor.h"
#include "platform/posix/wait/deadline.h"

namespace clipdump::posix {

// A connected stream socket, close-on-exec; none, with errno set, where
// `address` (of `length` bytes, an abstract name included) refuses or
// finds no listener, or the deadline passes first (ETIMEDOUT).
FileDescriptor ConnectUnixSocket(const sockaddr_un& address, socklen_t length, Deadline& deadline);

}  // namespace clipdump::posix
