// The data files the kst tests read, made through the driver as a program makes them.
//
// fixture.kst holds two tables:
//   CAFÉ (the name in Windows-1252): every field type the file stores, a GROUP, an
//   array, an overlay, a text memo, a BINARY memo and a BLOB; a unique PRIMARY key,
//   a DUP NOCASE key, an OPT key, a DUP key with a descending component and a DUP key
//   on the GROUP; three
//   records, the second with an invalid DATE (30 February).
//   DOS: an OEM table (strings and its text memo in code page 437), two records, the
//   second holding characters Windows-1252 lacks (box drawings, a Greek letter).
// vault.kst: one plain table T of two records, encrypted with the password "sésame".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestrand::testing_support {

// What a run of kst in this process gave: its exit code and its two outputs.
struct KstRun {
  int code = -1;
  std::string out;
  std::string err;
};
KstRun runKstInProcess(const std::vector<std::string>& args);
// The same with every write of the run failing, from the first on.
KstRun runKstWithFailingWrites(const std::vector<std::string>& args);

// overhang.kst: table G of one record (8 bytes): a GROUP of 4 bytes with DIM(2), its
// members a SHORT (1, 2) and a LONG that reaches 2 bytes past the group's element
// (bytes "AB", 2, 0 in the first element: 148033; the second reaches past the record).
std::string makeKstOverhang(const std::string& dir);
// long.kst: table L (LONG ID, STRING(96) TEXT) of `records` records; and one more
// record added to it, as another program would (0 or the driver's error code).
std::string makeKstLong(const std::string& dir, int32_t records);
int addKstLongRecord(const std::string& path, int32_t id);
// Makes fixture.kst in `dir`; its path.
std::string makeKstFixture(const std::string& dir);
// Makes vault.kst in `dir`; its path.
std::string makeKstVault(const std::string& dir);

inline constexpr const char* kVaultPassword = "s\xE9same";  // Windows-1252, as stored
inline constexpr const char* kVaultPasswordUtf8 = "sésame";  // as a user types it

}  // namespace kestrand::testing_support
