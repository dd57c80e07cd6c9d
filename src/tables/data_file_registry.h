// The process-wide registry of open data files: every table opened in one physical
// file shares one DataFile (one handle, one header copy, one page cache, one set of
// locks). An entry lives while it has holders.
//
// A physical file is recognised by its device and inode, not by its name: two names
// that differ only in letter case are two different files here, and sharing one
// DataFile between them would corrupt both. Only a file whose identity cannot be read
// is recognised by its path, compared exactly. A DataFile whose open failed is shared
// with nobody: a later open tries the file again.
#pragma once

#include <cstdint>
#include <string>

#include "filelayer/error_state.h"
#include "store/data_file.h"

namespace kestrand {

// The shared DataFile of the path, or a new one opened with the mode word and the
// password (both ignored when the file is shared already). `out` is set even when the
// result is an error, and must then be released like any other.
ErrorCode acquireDataFile(const std::string& path, const std::string& password, uint32_t mode, DataFile*& out);

// Drops one holder. The last one destroys the DataFile (committing what is pending);
// otherwise this holder's access lock is given up.
void releaseDataFile(DataFile& dataFile);

// One holder of a registered DataFile: releases it when reset or destroyed. Release
// commits, so it belongs inside an operation: a close resets its handle; the destructor
// only lets go of a DataFile whose holder was never closed (a report raised then has no
// operation left to end and is dropped).
class DataFileHandle {
 public:
  DataFileHandle() = default;
  ~DataFileHandle();
  DataFileHandle(DataFileHandle&& other) noexcept : file_(other.file_) { other.file_ = nullptr; }
  DataFileHandle& operator=(DataFileHandle&& other) noexcept;
  DataFileHandle(const DataFileHandle&) = delete;
  DataFileHandle& operator=(const DataFileHandle&) = delete;

  // acquireDataFile into this handle (released first when it holds one).
  ErrorCode acquire(const std::string& path, const std::string& password, uint32_t mode);
  void reset();  // releaseDataFile, when it holds one

  DataFile* get() const { return file_; }
  DataFile& operator*() const { return *file_; }
  DataFile* operator->() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }

 private:
  DataFile* file_ = nullptr;
};

// The registered DataFile of the file `path` names, or null; nothing is acquired.
DataFile* registeredDataFile(const std::string& path);
// How many holders the DataFile has (0 when it is not registered).
uint32_t dataFileHolders(const DataFile& dataFile);
// The number of registered DataFiles.
std::size_t registeredDataFiles();
// Whether this process keeps another process out of a registered data file between
// operations: a reader slot or the writer byte kept by STREAM or a transaction. A
// holder of a record or table may then be waiting for this process, so a wait for it
// must not be endless.
bool keepsOthersWaiting();

}  // namespace kestrand
