// The entry point of the Kestrand driver: a program sets it as the driver of its file
// control blocks. This header is all of the driver a program needs; the composition
// behind it stays internal.
#pragma once

#include <cstdint>

#include "filelayer/file_control_block.h"

namespace kestrand {

// The entry point of every block whose driver is Kestrand.
std::intptr_t kestrandDriverEntry(int32_t code, FileControlBlock* block, const std::intptr_t* args);

}  // namespace kestrand
