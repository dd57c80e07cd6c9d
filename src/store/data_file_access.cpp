#include "store/data_file_access.h"

#include "store/commit.h"
#include "store/page_cache.h"
#include "platform/last_error.h"
#include "store/recovery.h"

namespace kestrand {

namespace {
// The file was deleted while this process waited for its lock (its last table went):
// nothing known of it stands, and its name now stands for a new file or for none.
ErrorCode startAgainOnTheName(DataFile& dataFile) {
  dropCache(dataFile);
  dataFile.setModified(false);
  dataFile.setRepairPending(false);
  dataFile.header() = FileHeader::fresh();
  dataFile.header().clearSignature();  // read again from the file
  dataFile.committedHeader() = FileHeader::fresh();
  return reopenDiskFile(dataFile.diskFile());
}
}  // namespace

int32_t lockAndRefresh(DataFile& dataFile, bool wait) {
  if (dataFile.accessLocked()) return 0;
  if (dataFile.shared()) {
    const int kind = dataFile.readMode() ? kLockReaderSlot : kLockWriter;
    // A deletion that follows the protocol holds every access byte from before it looks
    // for other opens of the file until its name is gone, and refuses while any other
    // open exists. So a reader whose open once found its name under the lock cannot
    // lose it afterwards, and need not ask the system again on every access; a writer
    // still asks every time (what it wrote into a nameless file would be lost).
    DiskFile& disk = dataFile.diskFile();
    for (;;) {
      if (lockByte(disk, 0, kind, wait)) return err::kAccessDenied;
      if (disk.nameSeen && kind == kLockReaderSlot) break;
      if (!diskFileUnlinked(disk)) {
        disk.nameSeen = true;
        break;
      }
      unlockByte(dataFile.diskFile(), 0, kind);
      if (ErrorCode reopened = startAgainOnTheName(dataFile)) return reopened;
    }
  }
  dataFile.setAccessLocked(true);
  return refreshFromDisk(dataFile);
}

SystemError releaseAccess(DataFile& dataFile) {
  const SystemError result = commit(dataFile);
  if (dataFile.accessLocked()) {
    dataFile.setAccessLocked(false);
    if (dataFile.shared())
      unlockByte(dataFile.diskFile(), 0, dataFile.readMode() ? kLockReaderSlot : kLockWriter);
  }
  return result;
}

void beginWrite(DataFile& dataFile) {
  if (dataFile.readMode()) releaseAccess(dataFile);
  dataFile.setReadMode(false);
}

void endAccess(DataFile& dataFile) {
  if (dataFile.enrolled()) return;
  releaseAccess(dataFile);
  dataFile.setReadMode(true);
}

void excludeReaders(DataFile& dataFile, bool on) {
  if (!dataFile.shared() && !dataFile.denyWrite()) return;
  if (on && !dataFile.readersExcluded()) {
    lockByte(dataFile.diskFile(), 0, kLockAllReaders, true);
    dataFile.setReadersExcluded(true);
  } else if (!on && dataFile.readersExcluded()) {
    unlockByte(dataFile.diskFile(), 0, kLockAllReaders);
    dataFile.setReadersExcluded(false);
  }
}

SystemError lockNumber(DataFile& dataFile, uint32_t k, const void* holder) {
  if (numberHeldByOther(dataFile, k, holder)) return SystemError{platform::syserr::kLockViolation};
  const SystemError error = lockByte(dataFile.diskFile(), k + 1, 0, false);
  if (!error) dataFile.numberHolders[k] = holder;
  return error;
}

void unlockNumber(DataFile& dataFile, uint32_t k, const void* holder) {
  if (numberHeldByOther(dataFile, k, holder)) return;
  dataFile.numberHolders.erase(k);
  unlockByte(dataFile.diskFile(), k + 1, 0);
}

bool numberHeldByOther(const DataFile& dataFile, uint32_t k, const void* holder) {
  const auto found = dataFile.numberHolders.find(k);
  return found != dataFile.numberHolders.end() && found->second != holder;
}

void releaseNumbersOf(DataFile& dataFile, const void* holder) {
  for (auto it = dataFile.numberHolders.begin(); it != dataFile.numberHolders.end();) {
    if (it->second == holder) {
      unlockByte(dataFile.diskFile(), it->first + 1, 0);
      it = dataFile.numberHolders.erase(it);
    } else {
      ++it;
    }
  }
}

void releaseAllLocks(DataFile& dataFile, uint32_t k, const void* holder) {
  unlockByte(dataFile.diskFile(), 0, kLockWriter);
  unlockByte(dataFile.diskFile(), 0, kLockReaderSlot);
  unlockByte(dataFile.diskFile(), 0, kLockAllReaders);
  excludeReaders(dataFile, false);
  unlockNumber(dataFile, k, holder);
  // The access lock went with its byte: the next access takes it again (and reads the
  // header again) instead of believing it still holds it.
  dataFile.setAccessLocked(false);
}

SystemError deleteDataFile(DataFile& dataFile) {
  dataFile.setModified(false);
  // Readers are kept out until the file is gone, and so are writers (the writer byte is
  // held): a process that opens it meanwhile waits for its lock and then finds the file
  // deleted. Never waiting: a reader in the file means the file is held.
  SystemError result;
  if ((dataFile.shared() || dataFile.denyWrite()) && !dataFile.readersExcluded() &&
      lockByte(dataFile.diskFile(), 0, kLockAllReaders, false)) {
    result = SystemError{platform::syserr::kSharingViolation};
    dataFile.diskFile().handle.reset();
  } else {
    result = deleteDiskFile(dataFile.diskFile());
  }
  // Every lock went with the handle.
  dataFile.setReadersExcluded(false);
  dataFile.setAccessLocked(false);
  return result;
}

uint32_t dataFileSize(DataFile& dataFile) { return diskFileSize(dataFile.diskFile()); }

}  // namespace kestrand
