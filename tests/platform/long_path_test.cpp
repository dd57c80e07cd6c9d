#include "platform/long_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace kestrand::platform {
namespace {

namespace fs = std::filesystem;

// Works in a directory for the length of a test.
class InDirectory {
 public:
  explicit InDirectory(const fs::path& dir) : saved_(fs::current_path()) { fs::current_path(dir); }
  ~InDirectory() { fs::current_path(saved_); }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  fs::path saved_;
};

class LongPath : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::canonical(tmp_.path()).string();  // as ".." after a link gives it
    fs::create_directories(tmp_.path() / "Data");
    fs::create_directories(tmp_.path() / "Twin");
    for (const char* file : {"Data/Shop.KST", "Data/orders.kst", "Data/B\xC3\xBC" "cher.kst", "Twin/a.kst", "Twin/A.KST"}) {
      std::ofstream(tmp_.path() / file) << "x";
    }
  }
  std::string at(const std::string& rest) const { return root_ + rest; }

  testing_support::TempDir tmp_;
  std::string root_;
};

TEST_F(LongPath, ComponentsTakeTheStoredSpelling) {
  const std::pair<std::string, std::string> cases[] = {
      {"/Data/Shop.KST", "/Data/Shop.KST"},                  // exists as given
      {"/data/shop.kst", "/Data/Shop.KST"},                  // one case-insensitive match
      {"/DATA/B\xC3\x9C" "CHER.KST", "/Data/B\xC3\xBC" "cher.kst"},  // letters beyond ASCII too
      {"/data/none.kst", "/Data/none.kst"},                  // no match: stays from here on
      {"/nodir/data/shop.kst", "/nodir/data/shop.kst"},      // missing middle component
      {"/twin/a.Kst", "/Twin/a.Kst"},                        // two matches: stays
      {"/twin/A.KST", "/Twin/A.KST"},                        // exact beats the other spelling
      {"/data/s*.kst", "/Data/Shop.KST"},                    // wildcard
      {"/data/*.kst", "/Data/*.kst"},                        // several matches: stays
      {"/data/?RDERS.*", "/Data/orders.kst"},
      {"/data/*.none", "/Data/*.none"},
      {"/data/../twin/./a.kst", "/Twin/a.kst"},
      {"//data///shop.kst", "/Data/Shop.KST"},
      {"/data/", "/Data/"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(longPath(at(given)), at(expected)) << given;
}

TEST_F(LongPath, AWildcardThatMatchesSeveralNamesIsAmbiguous) {
  const std::pair<std::string, bool> cases[] = {
      {"/data/*.kst", true},  {"/*/a.kst", true},     {"/data/s*.kst", false},
      {"/data/*.none", false}, {"/twin/a.Kst", false},  // two letter-case matches are no wildcard
  };
  for (const auto& [given, ambiguous] : cases) EXPECT_EQ(resolveLongPath(at(given)).ambiguous, ambiguous) << given;
}

TEST_F(LongPath, RelativePathsAndTheEmptyPathUseTheCurrentDirectory) {
  const std::string here = fs::current_path().string();
  {
    InDirectory inData(tmp_.path() / "Data");
    const std::string data = fs::current_path().string();
    EXPECT_EQ(longPath(""), data);
    EXPECT_EQ(longPath("."), data);
    EXPECT_EQ(longPath("shop.kst"), data + "/Shop.KST");
    EXPECT_EQ(longPath("./../twin/../data/orders.KST"), data + "/orders.kst");
  }
  EXPECT_EQ(longPath(""), here);
}

TEST_F(LongPath, DotDotAfterASymbolicLinkLeadsToTheParentOfItsTarget) {
  // Here/link -> ../Data/Inner: "link/.." is Data, not Here. Here/alias.kst links to
  // a file and, as the last component, stays the name given.
  fs::create_directories(tmp_.path() / "Here");
  fs::create_directories(tmp_.path() / "Data/Inner");
  fs::create_directory_symlink("../Data/Inner", tmp_.path() / "Here/link");
  fs::create_symlink("../Data/Shop.KST", tmp_.path() / "Here/alias.kst");
  std::ofstream(tmp_.path() / "Here/Shop.KST") << "x";
  const std::pair<std::string, std::string> cases[] = {
      {"/Here/link/../Shop.KST", "/Data/Shop.KST"},
      {"/here/LINK/../shop.kst", "/Data/Shop.KST"},  // letter case completed before and after
      {"/Here/link/./../../Here/Shop.KST", "/Here/Shop.KST"},
      {"/Here/alias.kst", "/Here/alias.kst"},
      {"/Here/missing/../Shop.KST", "/Here/missing/../Shop.KST"},  // the system cannot go there
      {"/Here/Shop.KST/../Shop.KST", "/Here/Shop.KST/../Shop.KST"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(longPath(at(given)), at(expected)) << given;
  EXPECT_EQ(fullPath(at("/Here/link/../x")), at("/Data/x"));
  EXPECT_EQ(normalPath(at("/Here/link/..")), at("/Data"));
  EXPECT_EQ(normalPath(at("/Here/LINK/../x")), at("/Here/LINK/../x"));  // no letter case here
}

TEST_F(LongPath, RootAndDotsAboveIt) {
  EXPECT_EQ(longPath("/"), "/");
  EXPECT_EQ(longPath("/../.."), "/");
  EXPECT_EQ(longPath("/../tmp/.."), "/");
}

TEST_F(LongPath, TooLongForTheFullPathServiceStaysUnchanged) {
  const std::string longest = "/" + std::string(kMaxFullPath - 1, 'x');
  EXPECT_EQ(fullPath(longest), longest);
  EXPECT_EQ(fullPath(longest + "y"), std::nullopt);
  EXPECT_EQ(longPath(longest + "y"), longest + "y");
  const std::string relative = "data/" + std::string(kMaxFullPath, 'x');
  EXPECT_EQ(longPath(relative), relative);
}

}  // namespace
}  // namespace kestrand::platform
