// Whether another process has a file open, as the system's own tools find out: every
// process's open descriptors under /proc, compared by device and inode. Descriptors of
// processes this one may not look at are not seen.
#pragma once

#include <sys/types.h>

namespace kestrand::platform {

bool openInAnotherProcess(dev_t device, ino_t inode);

}  // namespace kestrand::platform
