// The Kestrand driver, put together: the operation handlers of the driver itself, the
// tables layer and the records layer composed into one table, and the services the
// driver entry calls around every operation. This is the one place above every layer;
// a program (and prunex) reaches the driver through kestrandDriverEntry.
#pragma once

#include "driver/driver.h"
#include "engine/kestrand_entry.h"

namespace kestrand {

// The composed driver (tests start their own from it).
const Driver& kestrandDriver();

}  // namespace kestrand
