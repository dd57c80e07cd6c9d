// SEND: the driver options of a file, given as a text and answered with a text.
//   "PNM=name"   the name of the data file's table that follows `name` (open table)
//   "PNMQ=n"     every table name of the data file into the program queue n
//   "TCF[=name]" the explicit transaction control file name; "=" sets it (empty: none),
//                kept as a full path; not while files are enrolled in a transaction
//   "FULLBUILD[=ON|...]" the full-build switch
//   "FLAGS[=n]"  the table's user flags value, kept in the file (open table)
// The option is the first that matches, in that order: the listing options come
// before "TCF", so that a table name holding "TCF" is listed, never taken for a control
// file. "FULLBUILD" and "FLAGS" match in any case at the start of the text, the others
// in upper case anywhere. A value takes effect after the reply is taken: the reply is
// what was set before. An unknown or unusable option changes nothing and answers the
// empty text; SEND itself never fails.
#pragma once

#include <string>

#include "driver/operation_call.h"

namespace kestrand {

ErrorCode sendOption(OperationCall& call);

// The full-build switch as a property: "1" when set, empty when clear; a non-empty
// value sets it, an empty one clears it.
std::string fullBuildProperty(const DriverContext& ctx);
void setFullBuildProperty(DriverContext& ctx, const std::string& value);

}  // namespace kestrand
