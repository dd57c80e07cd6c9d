#include "store/store_checker.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

#include "store/commit.h"
#include "store/corruption.h"
#include "store/data_file_access.h"
#include "store/file_header.h"
#include "store/store_test_support.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrand {
namespace {

using namespace testing_support;

using RecordList = std::vector<std::pair<std::string, std::string>>;

RecordList listOf(const RecordSet& records) { return RecordList(records.begin(), records.end()); }

// Stops like a process killed between the two commit phases: nothing more is written.
// Tells the parent when a child process has ended: the parent keeps only the reading
// end of a pipe, which reads as ended once the child is gone.
class ChildEnd {
 public:
  ChildEnd() {
    if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
  }
  ~ChildEnd() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  ChildEnd(const ChildEnd&) = delete;
  ChildEnd& operator=(const ChildEnd&) = delete;

  // In the parent, once the child runs.
  void keepReadingEnd() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }
  // Asks without waiting.
  bool ended() {
    pollfd p{fds_[0], POLLIN, 0};
    char byte = 0;
    return ::poll(&p, 1, 0) == 1 && ::read(fds_[0], &byte, 1) == 0;
  }

 private:
  int fds_[2] = {-1, -1};
};

class StoreCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    armErrorExit();
    path = dir.file("checked.kst");
    DataFile file;
    ASSERT_EQ(openForWrite(file, path, kCreate | kDenyNone | kReadWrite), 0);
    for (int i = 0; i < 300; ++i) {
      const std::string key = "r" + std::to_string(i);
      before[key] = noise(i % 3 == 0 ? 500 : 50, i);
      insertText(file, key, before[key]);
    }
    destroyDataFile(file);
    sound = fileBytes(path);
    std::memcpy(header.data(), sound.data(), kHeaderBytes);
  }

  std::string problemsAfter(const std::function<void(std::string&)>& damage) {
    std::string bytes = sound;
    damage(bytes);
    writeBytes(path, bytes);
    return checkerProblems(path);
  }

  // The first commit phase of a change that erases every third record and adds new
  // ones, left pending in the file. Returns the records the change leads to.
  RecordSet leavePendingChange() {
    RecordSet after = before;
    DataFile file;
    EXPECT_EQ(openForWrite(file, path, kDenyNone | kReadWrite), 0);
    for (int i = 0; i < 300; i += 3) {
      const std::string key = "r" + std::to_string(i);
      EXPECT_TRUE(eraseText(file, key));
      after.erase(key);
    }
    for (int i = 0; i < 50; ++i) {
      const std::string key = "s" + std::to_string(i);
      after[key] = noise(300, 1000 + i);
      insertText(file, key, after[key]);
    }
    stopAfterPhaseOne(file);
    return after;
  }

  TempDir dir;
  std::string path;
  RecordSet before;
  std::string sound;
  FileHeader header;
};

TEST_F(StoreCheckerTest, FindsWhatIsWrong) {
  StoreCheck check = checkDataFile(path, "", true);
  ASSERT_TRUE(check.sound());
  EXPECT_EQ(check.recordCount, 300u);
  EXPECT_EQ(check.records, listOf(before));
  EXPECT_GE(check.levels, 2u);
  int k = 1;
  while (header.start(k) == header.end(k)) ++k;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    const char* expected;
  } cases[] = {
      {"a slot no page leads to", [&](std::string& b) {
         FileHeader h = header;
         h.setEnd(kSizeClasses, h.end(kSizeClasses) + kSizeClasses);
         h.setStart(kSizeClasses, h.end(kSizeClasses) - kSizeClasses);
         b.replace(0, kHeaderBytes, reinterpret_cast<const char*>(h.data()), kHeaderBytes);
         b.resize(endOfUsed(h), '\0');
       }, "slots"},
      {"overlapping regions", [&](std::string& b) {
         FileHeader h = header;
         h.setEnd(k, h.end(k) + uint32_t(k) * 1000);
         b.replace(0, kHeaderBytes, reinterpret_cast<const char*>(h.data()), kHeaderBytes);
       }, "overlap"},
      {"a damaged image", [&](std::string& b) { b[pageOffset(header.rootPage()) + 4] ^= 0x7F; }, "page"},
      {"a commit area inside the used part", [&](std::string& b) { b[6] = 1; }, "commit area"},
      {"no signature", [&](std::string& b) { b[14] = 'K'; }, "signature"},
  };
  for (const Case& c : cases) {
    const std::string problems = problemsAfter(c.damage);
    EXPECT_NE(problems.find(c.expected), std::string::npos) << c.what << ": " << problems;
  }
}

// A commit pending in the file is a legal state: the check sees what the next access
// makes of it, and leaves the file as it found it.
TEST_F(StoreCheckerTest, APendingCommitIsCheckedAsTheNextAccessResolvesIt) {
  const RecordSet after = leavePendingChange();
  const std::string pending = fileBytes(path);
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    RecordSet expected;
    const char* note;
  } cases[] = {
      {"a complete area", [](std::string&) {}, after, "roll forward"},
      {"an area whose last bytes were lost", [](std::string& b) { b.resize(b.size() - 256); }, before, "roll back"},
  };
  for (const Case& c : cases) {
    std::string bytes = pending;
    c.damage(bytes);
    writeBytes(path, bytes);
    StoreCheck check = checkDataFile(path, "", true);
    EXPECT_TRUE(check.sound()) << c.what << ": " << checkerProblems(path);
    EXPECT_TRUE(check.records == listOf(c.expected)) << c.what;
    ASSERT_EQ(check.notes.size(), 1u) << c.what;
    EXPECT_NE(check.notes[0].find(c.note), std::string::npos) << c.what << ": " << check.notes[0];
    EXPECT_EQ(fileBytes(path), bytes) << c.what << ": the check wrote";
  }
}

TEST_F(StoreCheckerTest, AHeaderCopyThatBreaksARuleIsNamed) {
  leavePendingChange();
  std::string bytes = fileBytes(path);
  FileHeader copy;
  const std::size_t at = bytes.size() - kHeaderBytes;
  std::memcpy(copy.data(), bytes.data() + at, kHeaderBytes);
  ASSERT_TRUE(copy.hasSignature());
  copy.setStart(1, 1);
  bytes.replace(at, kHeaderBytes, reinterpret_cast<const char*>(copy.data()), kHeaderBytes);
  writeBytes(path, bytes);
  const std::string problems = checkerProblems(path);
  EXPECT_NE(problems.find("header copy of the pending commit: region 1 does not begin at page 0"), std::string::npos)
      << problems;
}

// A file whose regions hold no page has no tree on disk yet: a sound, empty data file.
TEST_F(StoreCheckerTest, AFileWithoutPagesIsAnEmptyDataFile) {
  FileHeader alone = FileHeader::fresh();
  alone.setChangeCount(1);
  alone.setCommitStart(kHeaderBytes);
  alone.setCommitEnd(kHeaderBytes);
  const std::string firstLost = firstCommitWithoutItsHeaderCopy(dir.file("first.kst"));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no bytes", ""},
      {"a header alone", std::string(reinterpret_cast<const char*>(alone.data()), kHeaderBytes)},
      {"a first commit whose area was lost", firstLost},
  };
  for (const Case& c : cases) {
    writeBytes(path, c.bytes);
    StoreCheck check = checkDataFile(path, "", true);
    EXPECT_TRUE(check.sound()) << c.what << ": " << checkerProblems(path);
    EXPECT_EQ(check.recordCount, 0u) << c.what;
    EXPECT_EQ(check.pages, 0u) << c.what;
  }
}

// Another process commits change after change while this one checks: every check
// sees one whole state, never a half-written file.
TEST_F(StoreCheckerTest, ChecksBesideAnotherProcessesCommits) {
  ChildEnd end;
  Child writer([&] {
    DataFile file;
    if (openDataFile(file, path, kDenyNone | kReadWrite, "") != 0) return 1;
    for (int round = 1; round <= 40; ++round) {
      beginWrite(file);
      if (lockAndRefresh(file, true) != 0) return 2;
      // Every third record changes size, so pages change class and regions slide.
      for (int i = round % 3; i < 300; i += 3) {
        const std::string key = "r" + std::to_string(i);
        if (!eraseText(file, key)) return 3;
        insertText(file, key, noise((i + round) % 4 == 0 ? 700 : 30, uint32_t(round * 1000 + i)));
      }
      endAccess(file);
    }
    destroyDataFile(file);
    return 0;
  });
  end.keepReadingEnd();
  int checks = 0;
  while (!end.ended()) {
    StoreCheck check = checkDataFile(path, "");
    ASSERT_TRUE(check.sound()) << "check " << checks << ": " << check.problems.front();
    ASSERT_EQ(check.recordCount, 300u) << "check " << checks;
    ++checks;
  }
  EXPECT_EQ(writer.wait(), 0);
}

// The check catches the reports it causes whether or not the errorExit was armed, and
// leaves the armed state as it found it.
TEST_F(StoreCheckerTest, CatchesItsReportsWhateverTheArmedState) {
  // The root's record count no longer fits its entries: parsing it is a report.
  problemsAfter([&](std::string& b) { b[pageOffset(header.rootPage()) + 10] ^= 0x7F; });
  for (bool armed : {false, true}) {
    EXPECT_EQ(runInChild([&] {
                if (!armed) disarmErrorExit();
                const bool found = !checkDataFile(path, "").sound();
                return found && errorExitArmed() == armed ? 0 : 1;
              }),
              0)
        << (armed ? "armed" : "unarmed");
  }
}

TEST_F(StoreCheckerTest, TheToolReportsByExitCode) {
  const std::string tool = std::string(KESTRAND_BUILD_DIR) + "/kstcheck";
  ProcessResult good = runProgram(tool, {path});
  EXPECT_EQ(good.exitCode, 0);
  EXPECT_NE(good.out.find("300 records"), std::string::npos);
  leavePendingChange();
  ProcessResult pending = runProgram(tool, {path});
  EXPECT_EQ(pending.exitCode, 0);
  EXPECT_NE(pending.out.find("note: a commit is pending"), std::string::npos) << pending.out;
  problemsAfter([](std::string& b) { b[14] = 'K'; });
  EXPECT_EQ(runProgram(tool, {path}).exitCode, 1);
  EXPECT_EQ(runProgram(tool, {}).exitCode, 2);
}

}  // namespace
}  // namespace kestrand
