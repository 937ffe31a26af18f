// Whether a call that failed was refused, rather than failed: a fast way
// that the system will not take for the tool (a system-call filter, a
// sandbox's or a service manager's; a kernel built without it), after which
// the plain way serves instead.
#pragma once

#include <cerrno>

namespace clipdump::io {

inline bool Refused(int error) { return error == ENOSYS || error == EPERM || error == EINVAL; }

}  // namespace clipdump::io
