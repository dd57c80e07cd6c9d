// The operations the driver entry answers itself.
#pragma once

#include "driver/clear_record.h"
#include "driver/deferred_build.h"
#include "driver/operation_call.h"
#include "driver/operation_table.h"

namespace kestrand {

ErrorCode answerName(OperationCall& call);       // NAME
ErrorCode answerStream(OperationCall& call);     // STREAM: the rule sets the STREAM bit
ErrorCode answerQueryKey(OperationCall& call);   // QUERY_KEY
ErrorCode answerEntryAddress(OperationCall& call);  // Internal91: the driver's entry point
ErrorCode countRecords(OperationCall& call);     // COUNTRECORDS over RECORDSfile

// The handlers the driver offers for the operations it answers itself.
inline constexpr HandlerRow kEntryHandlers[] = {
    {opName, answerName},
    {opStream, answerStream},
    {opQueryKey, answerQueryKey},
    {opClear, clearRecordBuffers},
    {opBuildEvent, runBuildEvent},
    {opInternal91, answerEntryAddress},
    {opCountRecords, countRecords},
};

}  // namespace kestrand
