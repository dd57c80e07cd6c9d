/*
 * Exercises OsFile and the free functions deleteFile and moveFile against real files in temporary
 * directories. The tests cover how failed opens map to syserr codes and how byte-range locks
 * behave within one open, across opens in one process and across processes. They also cover how
 * the shareRead and shareWrite flags decide whether another open, delete or move succeeds. In the
 * cross-process tests a Child opens the file, notifies one Signal and waits on another until the
 * parent has made its attempt. The parent then releases the child and checks its exit status,
 * which reports whether the child's own open failed.
 */
#include "platform/os_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/last_error.h"
#include "support/child_process.h"
#include "support/lock_probe.h"
#include "support/temp_dir.h"

namespace kestrand::platform {
namespace {

using testing_support::Child;
using testing_support::fileBytes;
using testing_support::lockedByOthers;
using testing_support::runInChild;
using testing_support::Signal;
using testing_support::TempDir;
using testing_support::writeBytes;

// Builds an OpenMode from four flags. The disposition defaults to openExisting, so opening a
// missing file fails unless a test passes openAlways or createAlways.
OpenMode mode(bool read, bool write, bool shareRead, bool shareWrite,
              Disposition disposition = Disposition::openExisting) {
  OpenMode m;
  m.read = read;
  m.write = write;
  m.shareRead = shareRead;
  m.shareWrite = shareWrite;
  m.disposition = disposition;
  return m;
}

TEST(OsFileTest, DescriptorsAreClosedOnExec) {
  TempDir dir;
  writeBytes(dir.file("f"), "x");
  OsFile file;
  ASSERT_TRUE(file.open(dir.file("f"), mode(true, false, true, true)));
  ASSERT_NE(file.lockFd(), file.fd());  // a read-only open locks through a second descriptor
  // Both descriptors carry FD_CLOEXEC, so a program started through exec inherits neither the file
  // nor the lock descriptor.
  EXPECT_TRUE(::fcntl(file.fd(), F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(file.lockFd(), F_GETFD) & FD_CLOEXEC);
}

TEST(OsFileTest, DirectoriesAndOtherNonFilesAreRefused) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(testing_support::makeSocket(dir.file("socket")));
  // A directory, a FIFO and a socket are each tried read-only and read-write. openAlways would
  // create a missing path, so the refusal comes from the kind of entry that exists.
  for (const std::string& path : {dir.path().string(), dir.file("fifo"), dir.file("socket")}) {
    for (bool write : {false, true}) {
      OsFile file;
      setLastError(0);
      EXPECT_FALSE(file.open(path, mode(true, write, true, true, Disposition::openAlways))) << path;
      EXPECT_EQ(lastError(), syserr::kAccessDenied) << path;
      EXPECT_FALSE(file.valid());
    }
  }
}

TEST(OsFileTest, MissingFileAndMissingDirectory) {
  TempDir dir;
  OsFile file;
  EXPECT_FALSE(file.open(dir.file("none"), mode(true, true, true, true)));
  EXPECT_EQ(lastError(), syserr::kFileNotFound);
  EXPECT_FALSE(file.open(dir.file("nodir/none"), mode(true, true, true, true, Disposition::openAlways)));
  // openAlways does not create the missing directory, and the error then names the path rather
  // than the file.
  EXPECT_EQ(lastError(), syserr::kPathNotFound);
}

TEST(OsFileTest, LocksOfOneOpenDoNotStack) {
  TempDir dir;
  writeBytes(dir.file("f"), "");
  OsFile file;
  ASSERT_TRUE(file.open(dir.file("f"), mode(true, true, true, true)));
  // This open holds the whole range. The next checks show that a lock inside it and an unlock of
  // part of it both fail and leave the range held.
  ASSERT_TRUE(file.lockRange(0x80000000u, 1023));
  EXPECT_FALSE(file.lockRange(0x80000005u, 1));  // inside the range this open holds
  EXPECT_EQ(lastError(), syserr::kLockViolation);
  EXPECT_FALSE(file.unlockRange(0x80000005u, 1));  // not a range as it was locked
  EXPECT_EQ(lastError(), syserr::kNotLocked);
  EXPECT_TRUE(lockedByOthers(dir.file("f"), 0x80000000u, 1023));  // still whole
  EXPECT_TRUE(file.unlockRange(0x80000000u, 1023));
  EXPECT_FALSE(lockedByOthers(dir.file("f"), 0x80000005u));
  EXPECT_TRUE(file.lockRange(0x80000005u, 1));
}

TEST(OsFileTest, ClosingAnotherDescriptorOfTheFileKeepsTheLocks) {
  TempDir dir;
  writeBytes(dir.file("f"), "");
  OsFile holder;
  ASSERT_TRUE(holder.open(dir.file("f"), mode(true, true, true, true)));
  ASSERT_TRUE(holder.lockRange(0x800003FFu, 1));
  {
    OsFile other;
    ASSERT_TRUE(other.open(dir.file("f"), mode(true, false, true, true)));
    EXPECT_FALSE(other.lockRange(0x800003FFu, 1));  // two opens in one process exclude each other
  }
  // Closing the other OsFile at the end of the block must not drop the holder's lock, although
  // closing any descriptor of a file drops plain POSIX record locks. Only resetting the holder
  // frees the byte.
  EXPECT_TRUE(lockedByOthers(dir.file("f"), 0x800003FFu));
  holder.reset();
  EXPECT_FALSE(lockedByOthers(dir.file("f"), 0x800003FFu));
}

// A read-only open of a file the process may write locks exclusively through its
// second descriptor: another read-only open cannot take the same byte.
TEST(OsFileTest, ReadOnlyOpensExcludeEachOther) {
  TempDir dir;
  writeBytes(dir.file("f"), "");
  Signal locked;
  Signal done;
  Child holder([&] {
    OsFile file;
    bool ok = file.open(dir.file("f"), mode(true, false, true, true)) && file.lockRange(0x80000401u, 1);
    locked.notify();  // also on failure: the exit status tells
    if (!ok) return 1;
    done.wait();
    return 0;
  });
  // The parent tries the byte only after the child reports. A failed open or lock in the child
  // shows up as exit status 1.
  ASSERT_TRUE(locked.wait());
  OsFile file;
  ASSERT_TRUE(file.open(dir.file("f"), mode(true, false, true, true)));
  EXPECT_TRUE(file.exclusiveLocks());
  EXPECT_FALSE(file.lockRange(0x80000401u, 1));
  done.notify();
  EXPECT_EQ(holder.wait(), 0);
  // Once the child has exited, its lock is gone and this open can take the byte.
  EXPECT_TRUE(file.lockRange(0x80000401u, 1));
}

// A process that may not write the file locks through its read-only descriptor with
// shared locks: it still keeps writers out and is kept out by them.
TEST(OsFileTest, FilesThatCannotBeWrittenLockWithSharedLocks) {
  // Switching to another user needs setuid, which only root can do, so the test is skipped
  // otherwise.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the reader drops to another user";
  TempDir dir;
  // The directory must be searchable by the other user, and mode 0444 lets that user read the file
  // but not write it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  writeBytes(dir.file("f"), "");
  ASSERT_EQ(::chmod(dir.file("f").c_str(), 0444), 0);
  const uid_t nobody = 65534;

  OsFile writer;
  ASSERT_TRUE(writer.open(dir.file("f"), mode(true, true, true, true)));  // the test runs as root
  ASSERT_TRUE(writer.lockRange(0x80000402u, 1));
  int code = runInChild([&] {
    // Each distinct nonzero return names the step that failed, so the parent's EXPECT_EQ on the
    // code shows which check broke.
    if (::getuid() == 0 && ::setuid(nobody) != 0) return 10;
    OsFile reader;
    if (!reader.open(dir.file("f"), mode(true, false, true, true))) return 11;
    if (reader.exclusiveLocks()) return 12;
    if (reader.lockRange(0x80000402u, 1)) return 13;    // the writer's byte
    if (!reader.lockRange(0x80000403u, 1)) return 14;   // a free byte, shared
    OsFile second;                                       // a second such reader shares it
    if (!second.open(dir.file("f"), mode(true, false, true, true)) || !second.lockRange(0x80000403u, 1)) return 15;
    // The byte the two readers share must look locked to the outside probe.
    return lockedByOthers(dir.file("f"), 0x80000403u) ? 0 : 16;
  });
  EXPECT_EQ(code, 0);
}

// Each sharing mode against each access, in both orders, between processes and between
// two opens of one process. Sharing is named by what the open denies.
struct ShareCase {
  // shareRead and shareWrite are what the first open allows, read and write are what the other
  // open asks for, and allowed says whether that other open should succeed.
  const char* denies;
  bool shareRead;
  bool shareWrite;
  const char* access;
  bool read;
  bool write;
  bool allowed;
};

// There are twelve pairs, four sharing modes times three access kinds. The asking open is allowed
// exactly when it asks for nothing the other open denies.
const ShareCase kShareCases[] = {
    {"none", true, true, "read", true, false, true},     {"none", true, true, "write", false, true, true},
    {"none", true, true, "both", true, true, true},      {"write", true, false, "read", true, false, true},
    {"write", true, false, "write", false, true, false}, {"write", true, false, "both", true, true, false},
    {"read", false, true, "read", true, false, false},   {"read", false, true, "write", false, true, true},
    {"read", false, true, "both", true, true, false},    {"all", false, false, "read", true, false, false},
    {"all", false, false, "write", false, true, false},  {"all", false, false, "both", true, true, false},
};

enum class Where { sameProcess, otherProcess };

// Holds `first` open while `second` is tried; true when the second open succeeded.
bool secondOpenSucceeds(const std::string& path, const OpenMode& first, const OpenMode& second, Where where) {
  // In the same process both opens live in this frame and close when the function returns. A
  // refused open must report kSharingViolation.
  if (where == Where::sameProcess) {
    OsFile a;
    EXPECT_TRUE(a.open(path, first));
    OsFile b;
    bool ok = b.open(path, second);
    if (!ok) {
      EXPECT_EQ(lastError(), syserr::kSharingViolation);
    }
    return ok;
  }
  Signal opened;
  Signal done;
  // The child holds the first open until done is notified, so the parent's open is tried while the
  // first is held.
  Child holder([&] {
    OsFile a;
    bool ok = a.open(path, first);
    opened.notify();
    if (!ok) return 1;
    done.wait();
    return 0;
  });
  EXPECT_TRUE(opened.wait());
  OsFile b;
  bool ok = b.open(path, second);
  if (!ok) {
    EXPECT_EQ(lastError(), syserr::kSharingViolation);
  }
  // The child is released whether or not the open succeeded. Otherwise it would never exit and
  // holder.wait would block.
  done.notify();
  EXPECT_EQ(holder.wait(), 0);
  return ok;
}

TEST(OsFileTest, SharingModesAgainstAccess) {
  TempDir dir;
  writeBytes(dir.file("f"), "content");
  for (Where where : {Where::sameProcess, Where::otherProcess}) {
    for (const ShareCase& c : kShareCases) {
      SCOPED_TRACE(std::string("denies ") + c.denies + ", access " + c.access +
                   (where == Where::sameProcess ? ", same process" : ", other process"));
      const OpenMode denying = mode(true, true, c.shareRead, c.shareWrite);
      const OpenMode asking = mode(c.read, c.write, true, true);
      // The denying open is tried first and then second, because sharing must be enforced in
      // either order.
      EXPECT_EQ(secondOpenSucceeds(dir.file("f"), denying, asking, where), c.allowed) << "denying open first";
      EXPECT_EQ(secondOpenSucceeds(dir.file("f"), asking, denying, where), c.allowed) << "denying open second";
    }
  }
  // No open in the loop, allowed or refused, may change the content.
  EXPECT_EQ(fileBytes(dir.file("f")), "content");
}

TEST(OsFileTest, RefusedCreateAlwaysLeavesTheFileAlone) {
  TempDir dir;
  writeBytes(dir.file("f"), "precious");
  OsFile holder;
  // The holder denies write sharing, so a createAlways open, which would truncate, must be refused
  // before it touches the file.
  ASSERT_TRUE(holder.open(dir.file("f"), mode(true, true, true, false)));
  OsFile fresh;
  EXPECT_FALSE(fresh.open(dir.file("f"), mode(true, true, true, true, Disposition::createAlways)));
  EXPECT_EQ(lastError(), syserr::kSharingViolation);
  EXPECT_EQ(fileBytes(dir.file("f")), "precious");
  holder.reset();
  // Once the holder is closed, the same open succeeds and truncates the file to empty.
  EXPECT_TRUE(fresh.open(dir.file("f"), mode(true, true, true, true, Disposition::createAlways)));
  EXPECT_EQ(fileBytes(dir.file("f")), "");
}

TEST(OsFileTest, DeleteAndMoveAreRefusedWhileAnotherProcessHoldsTheFile) {
  TempDir dir;
  writeBytes(dir.file("f"), "kept");
  Signal opened;
  Signal done;
  Child holder([&] {
    OsFile file;
    bool ok = file.open(dir.file("f"), mode(true, false, true, true));
    opened.notify();
    if (!ok) return 1;
    done.wait();
    return 0;
  });
  ASSERT_TRUE(opened.wait());
  // While the child holds the file, delete and move both fail with kSharingViolation, and the
  // content stays.
  EXPECT_FALSE(deleteFile(dir.file("f")));
  EXPECT_EQ(lastError(), syserr::kSharingViolation);
  EXPECT_FALSE(moveFile(dir.file("f"), dir.file("g")));
  EXPECT_EQ(lastError(), syserr::kSharingViolation);
  EXPECT_EQ(fileBytes(dir.file("f")), "kept");
  done.notify();
  EXPECT_EQ(holder.wait(), 0);

  EXPECT_TRUE(moveFile(dir.file("f"), dir.file("g")));
  EXPECT_EQ(fileBytes(dir.file("g")), "kept");
  EXPECT_TRUE(deleteFile(dir.file("g")));
  EXPECT_FALSE(::access(dir.file("g").c_str(), F_OK) == 0);
}

TEST(OsFileTest, DeleteIsRefusedWhileThisProcessHoldsTheFile) {
  TempDir dir;
  writeBytes(dir.file("f"), "kept");
  OsFile file;
  ASSERT_TRUE(file.open(dir.file("f"), mode(true, true, true, true)));
  // Even an open in this same process refuses the delete until it is reset.
  EXPECT_FALSE(deleteFile(dir.file("f")));
  EXPECT_EQ(lastError(), syserr::kSharingViolation);
  file.reset();
  EXPECT_TRUE(deleteFile(dir.file("f")));
}

// The one open of a file deletes it and keeps its locks until it closes; another open
// in this process is enough to refuse, and a name that no longer leads to the file too.
TEST(OsFileTest, RemoveWhileOpenKeepsTheLocksAndRefusesWhileAnotherOpenHoldsTheFile) {
  TempDir dir;
  writeBytes(dir.file("f"), "kept");
  OsFile file;
  ASSERT_TRUE(file.open(dir.file("f"), mode(true, true, true, true)));
  ASSERT_TRUE(file.lockRange(0x80000000u + 1023, 1));
  {
    OsFile other;
    ASSERT_TRUE(other.open(dir.file("f"), mode(true, false, true, true)));
    // A read-only open in this process is enough for removeWhileOpen to refuse.
    EXPECT_FALSE(file.removeWhileOpen(dir.file("f")));
    EXPECT_EQ(lastError(), syserr::kSharingViolation);
  }
  writeBytes(dir.file("g"), "another");
  // A name that leads to a different file is refused with kFileNotFound and leaves the held file
  // untouched.
  EXPECT_FALSE(file.removeWhileOpen(dir.file("g")));
  EXPECT_EQ(lastError(), syserr::kFileNotFound);
  EXPECT_EQ(fileBytes(dir.file("f")), "kept");
  EXPECT_FALSE(file.unlinked());

  // With no other open and the right name, the file's name is removed while this open keeps its
  // descriptor and lock.
  EXPECT_TRUE(file.removeWhileOpen(dir.file("f")));
  EXPECT_NE(::access(dir.file("f").c_str(), F_OK), 0);
  EXPECT_TRUE(file.unlinked());
}

TEST(OsFileTest, DeleteAndMoveErrors) {
  TempDir dir;
  EXPECT_FALSE(deleteFile(dir.file("none")));
  EXPECT_EQ(lastError(), syserr::kFileNotFound);
  EXPECT_FALSE(deleteFile(dir.file("nodir/none")));
  EXPECT_EQ(lastError(), syserr::kPathNotFound);
  // A directory given to deleteFile gives kAccessDenied, not a not-found code.
  EXPECT_FALSE(deleteFile(dir.path().string()));
  EXPECT_EQ(lastError(), syserr::kAccessDenied);
  writeBytes(dir.file("a"), "a");
  writeBytes(dir.file("b"), "b");
  // moveFile does not replace an existing target. It fails with kFileExists, and the target keeps
  // its content.
  EXPECT_FALSE(moveFile(dir.file("a"), dir.file("b")));
  EXPECT_EQ(lastError(), syserr::kFileExists);
  EXPECT_EQ(fileBytes(dir.file("b")), "b");
}

}  // namespace
}  // namespace kestrand::platform
