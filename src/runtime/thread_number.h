// The runtime's number of the calling program thread: 1 for the program's main
// thread, then 2, 3, ... for the other threads in the order they first ask.
#pragma once

#include <cstdint>

namespace kestrand::runtime {

uint32_t threadNumber();

}  // namespace kestrand::runtime
