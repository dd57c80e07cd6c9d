// The handlers of the driver options and the properties, by operation code.
#pragma once

#include "driver/operation_table.h"
#include "records/driver_options.h"
#include "records/key_properties.h"
#include "records/property_operations.h"

namespace kestrand {

inline constexpr HandlerRow kOptionHandlers[] = {
    {opSend, sendOption},
    {opGetProperty, getProperty},
    {opSetProperty, setProperty},
    {opGetPropertyKey, getKeyProperty},
    {opSetPropertyKey, setKeyProperty},
};

}  // namespace kestrand
