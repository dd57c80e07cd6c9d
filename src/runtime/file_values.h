// The one number the runtime keeps per declared file for the program, named by the
// file's control block.
#pragma once

#include <cstdint>
#include <optional>

namespace kestrand::runtime {

// Gives the file its value (replacing one it had).
void setFileValue(const void* file, int64_t value);
// Drops the file's value; false when it had none.
bool removeFileValue(const void* file);
std::optional<int64_t> fileValue(const void* file);

}  // namespace kestrand::runtime
