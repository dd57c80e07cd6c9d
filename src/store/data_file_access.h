// How processes share a data file. A shared reader holds one reader-slot byte, a writer
// holds the writer byte, and a commit holds all reader slots while it writes: readers
// never block each other, a commit waits until every reader has left and keeps new
// readers out until it ends, writers exclude each other. Files opened deny all or deny
// read take no access locks (number bytes are still locked by lockNumber).
#pragma once

#include <cstdint>

#include "store/data_file.h"

namespace kestrand {

// Takes the access lock (unless held) and brings header and cache up to date, completing
// or discarding a commit another process left unfinished. 0, Access Denied (lock
// refused), an error of opening the name again, or kRefreshFoundNoHeader.
int32_t lockAndRefresh(DataFile& dataFile, bool wait);
// Commits, then gives the access lock up. Returns the commit's result.
SystemError releaseAccess(DataFile& dataFile);
// Leaves read mode (giving up the reader slot first): the next access takes the writer byte.
void beginWrite(DataFile& dataFile);
// End of an operation: releaseAccess and back to read mode, unless enrolled in a transaction.
void endAccess(DataFile& dataFile);
// On: holds every reader slot (waiting until no other process reads). Off: gives them up.
void excludeReaders(DataFile& dataFile, bool on);
// The number byte of table or record number k for `holder` (a table of this process),
// without waiting: none, the system error, or kLockViolation at once while another
// holder of this process has it. Taking it again for the same holder succeeds.
SystemError lockNumber(DataFile& dataFile, uint32_t k, const void* holder);
// Gives the number byte up, unless another holder of this process has it.
void unlockNumber(DataFile& dataFile, uint32_t k, const void* holder);
// Whether a holder of this process other than `holder` has the number byte of k.
bool numberHeldByOther(const DataFile& dataFile, uint32_t k, const void* holder);
// Gives up every number byte that `holder` has (its table goes).
void releaseNumbersOf(DataFile& dataFile, const void* holder);
// Gives up the writer byte, every reader slot and the number byte of k (unless another
// holder of this process has it); the access lock counts as free afterwards.
void releaseAllLocks(DataFile& dataFile, uint32_t k, const void* holder);
// Drops the pending changes unwritten and deletes the file: none or the system error,
// the sharing violation (32) while another process holds the file.
SystemError deleteDataFile(DataFile& dataFile);
uint32_t dataFileSize(DataFile& dataFile);

}  // namespace kestrand
