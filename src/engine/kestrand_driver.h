// The Kestrand driver, put together: the operation handlers of the driver itself, the
// tables layer and the records layer composed into one table, and the services the
// driver entry calls around every operation. This is the one place above every layer;
// a program (and prunex) reaches the driver through kestrandDriverEntry.
#pragma once

#include <cstdint>

#include "driver/driver.h"
#include "filelayer/file_control_block.h"

namespace kestrand {

// The entry point of every block whose driver is Kestrand.
std::intptr_t kestrandDriverEntry(int32_t code, FileControlBlock* block, const std::intptr_t* args);

// The composed driver (tests start their own from it).
const Driver& kestrandDriver();

}  // namespace kestrand
