// The table layer's handlers, as the composition root puts them into the driver.
#pragma once

#include "driver/operation_table.h"

namespace kestrand {

ErrorCode openHandler(OperationCall& call);    // OPEN and SHARE: the mode word
ErrorCode createHandler(OperationCall& call);  // CREATE
ErrorCode closeHandler(OperationCall& call);   // CLOSE and DESTROY
ErrorCode removeHandler(OperationCall& call);  // REMOVE
ErrorCode copyHandler(OperationCall& call);    // COPY: the new name
ErrorCode renameHandler(OperationCall& call);  // RENAME: the new name
ErrorCode emptyHandler(OperationCall& call);   // EMPTY
ErrorCode packHandler(OperationCall& call);    // PACK
ErrorCode buildFileHandler(OperationCall& call);  // BUILDfile: every key but INDEX keys

// The handlers the table layer offers.
inline constexpr HandlerRow kTableHandlers[] = {
    {opOpen, openHandler},   {opShare, openHandler},    {opCreate, createHandler}, {opClose, closeHandler},
    {opDestroy, closeHandler}, {opRemove, removeHandler}, {opCopy, copyHandler},     {opRename, renameHandler},
    {opEmpty, emptyHandler}, {opPack, packHandler},    {opBuildFile, buildFileHandler},
};

// After an operation on the context unwound: drops what its data files have pending
// (the table's own and its dynamic indexes'), giving up their access locks with it;
// a data file enrolled in a transaction is the transaction's to drop.
void dropPendingChanges(DriverContext& ctx);

// Before an operation: 92 while a deferred BUILD of another context runs on the data
// file of the context's table, for every operation but those that only read names and
// properties (any other would commit the file, or let go of it, in the build's middle).
ErrorCode waitForBuildElsewhere(const DriverContext& ctx, int32_t code);

// Between operations: what must hold in the data files of the context's open table
// (its own and its dynamic indexes'). A broken invariant is a fault of this program,
// not of a file: it is written to standard error and the process stops.
void checkTableInvariants(const DriverContext& ctx);

}  // namespace kestrand
