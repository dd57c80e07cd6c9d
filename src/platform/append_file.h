// Appending a group of lines to a shared text file (the activity log): the file is
// opened for writing without denying anything to other opens, created when missing,
// and the bytes are added at its end in one write on a descriptor opened for
// appending, so that the groups of two writers, in one process or in several, never
// interleave. The file is closed again at once; nothing is held between groups.
#pragma once

#include <string>
#include <string_view>

namespace kestrand::platform {

// False, with the platform's last error set, when the file can be neither opened nor
// created or the write fails.
bool appendToFile(const std::string& path, std::string_view bytes);

}  // namespace kestrand::platform
