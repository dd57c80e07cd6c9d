// Thousands of random ADDs, PUTs and DELETEs on one table, checked against a model kept
// in memory: the records by number and, for every key, the entries it must hold in the
// order their values mean. The model orders values by what they are (numbers
// numerically, text by character code as the default character tables weigh it, NOCASE
// folding A-Z only, a descending component reversed) and never asks the engine's
// encoder, so a fault in the encoding shows as entries out of order or wrongly equal.
// After every operation (each one commits) and after every close and reopen, the file
// must hold exactly what the model holds: the data records, each key's entries in
// order, and the counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "filelayer/declarations.h"
#include "filelayer/error_codes.h"
#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "store/byte_coding.h"
#include "tables/table_state.h"
#include "tables/table_test_support.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::field;
using testing_support::fileRecords;
using testing_support::RecordList;

// The record: LONG ID, STRING(10) NAME, STRING(6) TAG, REAL GRADE, STRING(4) CODE.
constexpr uint32_t kNameSize = 10;
constexpr uint32_t kTagSize = 6;
constexpr uint32_t kCodeSize = 4;
constexpr uint32_t kIdAt = 0;
constexpr uint32_t kNameAt = 4;
constexpr uint32_t kTagAt = kNameAt + kNameSize;
constexpr uint32_t kGradeAt = kTagAt + kTagSize;
constexpr uint32_t kCodeAt = kGradeAt + 8;
constexpr uint32_t kRecordLength = kCodeAt + kCodeSize;

struct Row {
  int32_t id = 0;
  std::string name;  // each padded with blanks to its field's size
  std::string tag;
  double grade = 0;
  std::string code;
};

std::string imageOf(const Row& row) {
  std::string image(kRecordLength, '\0');
  std::memcpy(image.data() + kIdAt, &row.id, 4);
  std::memcpy(image.data() + kNameAt, row.name.data(), kNameSize);
  std::memcpy(image.data() + kTagAt, row.tag.data(), kTagSize);
  std::memcpy(image.data() + kGradeAt, &row.grade, 8);
  std::memcpy(image.data() + kCodeAt, row.code.data(), kCodeSize);
  return image;
}

std::string describe(const Row& row) {
  std::ostringstream out;
  out << "id " << row.id << " name '" << row.name << "' tag '" << row.tag << "' grade " << row.grade << " code '"
      << row.code << "'";
  return out.str();
}

// Text compares byte by byte as unsigned values: the default tables weigh each
// character as its own code. NOCASE as those tables define it: A-Z are the upper-case
// letters, each taken as its partner a-z.
uint8_t weight(char c, bool noCase) {
  return noCase && c >= 'A' && c <= 'Z' ? uint8_t(c - 'A' + 'a') : uint8_t(c);
}

int compareText(const std::string& a, const std::string& b, bool noCase = false) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const uint8_t x = weight(a[i], noCase);
    const uint8_t y = weight(b[i], noCase);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

template <typename T>
int compareNumbers(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// What each key means: the order of two records' values, whether a record has an entry.
struct KeyMeaning {
  const char* label;
  bool dup;
  uint32_t valueLength;
  int (*compare)(const Row&, const Row&);
  bool (*present)(const Row&);
};

bool always(const Row&) { return true; }

const KeyMeaning kKeys[] = {
    // DUP and NOCASE on NAME.
    {"BYNAME", true, kNameSize, [](const Row& a, const Row& b) { return compareText(a.name, b.name, true); },
     always},
    // OPT, unique, on TAG: a blank tag has no entry (and duplicates nothing).
    {"BYTAG", false, kTagSize, [](const Row& a, const Row& b) { return compareText(a.tag, b.tag); },
     [](const Row& row) { return row.tag != std::string(kTagSize, ' '); }},
    // DUP on GRADE ascending, then CODE descending.
    {"BYGRADE", true, 8 + kCodeSize,
     [](const Row& a, const Row& b) {
       const int grade = compareNumbers(a.grade, b.grade);
       return grade != 0 ? grade : -compareText(a.code, b.code);
     },
     always},
    // Unique on ID.
    {"BYID", false, 4, [](const Row& a, const Row& b) { return compareNumbers(a.id, b.id); }, always},
};
constexpr uint8_t kKeyCount = std::size(kKeys);
constexpr int kByName = 0;
constexpr int kByTag = 1;
constexpr int kByGrade = 2;
constexpr int kById = 3;

struct Model {
  std::map<uint32_t, Row> rows;  // by record number

  // Whether storing `row` as record `self` (0 for a new one) would duplicate another
  // record's value of a unique key.
  bool duplicates(const Row& row, uint32_t self) const {
    for (const KeyMeaning& key : kKeys) {
      if (key.dup || !key.present(row)) continue;
      for (const auto& [number, other] : rows) {
        if (number != self && key.present(other) && key.compare(row, other) == 0) return true;
      }
    }
    return false;
  }

  // The record numbers a key lists, in its order: equal values by record number.
  std::vector<uint32_t> keyOrder(const KeyMeaning& key) const {
    std::vector<std::pair<uint32_t, const Row*>> listed;
    for (const auto& [number, row] : rows) {
      if (key.present(row)) listed.emplace_back(number, &row);
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const auto& a, const auto& b) { return key.compare(*a.second, *b.second) < 0; });
    std::vector<uint32_t> numbers;
    for (const auto& entry : listed) numbers.push_back(entry.first);
    return numbers;
  }

  // What a key lookup finds: the lowest record number of the row's value.
  uint32_t firstWithValue(const KeyMeaning& key, const Row& row) const {
    for (const auto& [number, other] : rows) {
      if (key.compare(row, other) == 0) return number;
    }
    return 0;
  }
};

uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  return loadBe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

uint32_t littleEndian(const std::string& bytes, std::size_t at) {
  return loadLe32(reinterpret_cast<const uint8_t*>(bytes.data()) + at);
}

struct Entry {
  uint32_t number;
  std::string value;  // the encoded value
};

struct Counters {
  uint32_t count;
  uint32_t second;
};

// The first way in which the table's stored records differ from the model, or "" when
// they agree. `stored` holds every record of the file.
std::string firstMismatch(const Model& model, const RecordList& stored, const std::string& tableName) {
  std::string tableNumber;
  for (const auto& [key, data] : stored) {
    if (key == "\xFE" + tableName) tableNumber = data;
  }
  if (tableNumber.size() != 4) return "no name record for the table";

  std::map<uint32_t, std::string> data;
  std::vector<Entry> entries[kKeyCount];
  std::map<uint8_t, Counters> counters;
  for (const auto& [key, bytes] : stored) {
    if (key.size() < 5 || key.compare(0, 4, tableNumber) != 0) continue;
    const uint8_t type = uint8_t(key[4]);
    if (type == 0xF3) {
      if (key.size() != 9) return "a data record with a key of " + std::to_string(key.size()) + " bytes";
      data[bigEndian(key, 5)] = bytes;
    } else if (type == 0xF6) {
      if (key.size() != 6 || bytes.size() != 8) return "a counters record of the wrong size";
      counters[uint8_t(key[5])] = {littleEndian(bytes, 0), littleEndian(bytes, 4)};
    } else if (type < kKeyCount) {
      const KeyMeaning& meaning = kKeys[type];
      const std::size_t keyBytes = 5 + meaning.valueLength + (meaning.dup ? 4 : 0);
      if (key.size() != keyBytes || bytes.size() != (meaning.dup ? 0u : 4u))
        return std::string(meaning.label) + ": an entry of the wrong size";
      // The record number is the last 4 bytes: of the key for a DUP key, else the data.
      const uint32_t number = meaning.dup ? bigEndian(key, key.size() - 4) : bigEndian(bytes, 0);
      entries[type].push_back({number, key.substr(5, meaning.valueLength)});
    } else if (type != 0xFA && type != 0xFB) {
      return "a record of unexpected type " + std::to_string(type);
    }
  }

  for (const auto& [number, row] : model.rows) {
    auto found = data.find(number);
    if (found == data.end()) return "data record " + std::to_string(number) + " missing";
    if (found->second != imageOf(row)) return "data record " + std::to_string(number) + " differs from the model";
  }
  for (const auto& [number, bytes] : data) {
    if (model.rows.count(number) == 0) return "data record " + std::to_string(number) + " should not be there";
  }

  for (uint8_t k = 0; k < kKeyCount; ++k) {
    const KeyMeaning& key = kKeys[k];
    const std::vector<uint32_t> expected = model.keyOrder(key);
    const std::vector<Entry>& got = entries[k];
    for (std::size_t i = 0; i < std::max(expected.size(), got.size()); ++i) {
      if (i >= got.size()) return std::string(key.label) + ": entry of record " + std::to_string(expected[i]) + " missing";
      if (i >= expected.size() || got[i].number != expected[i]) {
        return std::string(key.label) + ": entry " + std::to_string(i) + " is record " + std::to_string(got[i].number) +
               (i < expected.size() ? ", expected record " + std::to_string(expected[i]) : ", expected none");
      }
    }
    // Neighbours' encoded values agree with what the values mean: equal exactly when
    // the values are equal, else ascending.
    for (std::size_t i = 1; i < got.size(); ++i) {
      const int meant = key.compare(model.rows.at(got[i - 1].number), model.rows.at(got[i].number));
      const int encoded = compareText(got[i - 1].value, got[i].value);
      if ((meant == 0) != (encoded == 0) || encoded > 0) {
        return std::string(key.label) + ": encoded values of records " + std::to_string(got[i - 1].number) + " and " +
               std::to_string(got[i].number) + (meant == 0 ? " differ although the values are equal" : " out of order");
      }
    }
  }

  auto checkCounters = [&](uint8_t subject, std::size_t count) -> std::string {
    auto found = counters.find(subject);
    if (found == counters.end()) return "counters record " + std::to_string(subject) + " missing";
    if (found->second.count != count)
      return "counters record " + std::to_string(subject) + " counts " + std::to_string(found->second.count) +
             ", expected " + std::to_string(count);
    if (found->second.second != 0) return "counters record " + std::to_string(subject) + ": second word not 0";
    return "";
  };
  if (std::string problem = checkCounters(0xF3, model.rows.size()); !problem.empty()) return problem;
  for (uint8_t k = 0; k < kKeyCount; ++k) {
    if (std::string problem = checkCounters(k, entries[k].size()); !problem.empty()) return problem;
  }
  if (counters.size() != kKeyCount + 1u) return "counters records of undeclared subjects";
  return "";
}

// Draws a value the same way on every platform: the engine is fixed, the distribution
// helpers of the standard library are not.
class Random {
 public:
  explicit Random(uint32_t seed) : engine_(seed) {}
  uint32_t below(uint32_t n) { return uint32_t(engine_() % n); }
  bool chance(uint32_t percent) { return below(100) < percent; }
  template <typename T, std::size_t N>
  T one(const T (&choices)[N]) {
    return choices[below(N)];
  }

 private:
  std::mt19937 engine_;
};

std::string text(Random& random, const char* alphabet, std::size_t length, std::size_t size) {
  std::string out(size, ' ');
  const std::size_t letters = std::strlen(alphabet);
  for (std::size_t i = 0; i < length; ++i) out[i] = alphabet[random.below(uint32_t(letters))];
  return out;
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Negative and positive values of every size, the infinities and the smallest
// subnormal; no NaN and no negative zero, which have no place in numeric order.
constexpr double kGrades[] = {-kInfinity, -1e300, -12345.5, -2.5, -1.0, -0.75, -1e-300, -5e-324, 0.0, 5e-324,
                              1e-300,     0.5,    1.0,      3.0,  3.25, 1e10,  1e300,   kInfinity};

// Small value sets, so that values repeat: unique keys refuse and DUP keys hold runs of
// equal values. Names mix case (NOCASE folds only A-Z) and bytes above 127.
int32_t randomId(Random& random) {
  constexpr int32_t kEdges[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 0, 1};
  return random.chance(6) ? random.one(kEdges) : int32_t(random.below(801)) - 400;
}
std::string randomName(Random& random) {
  const std::size_t length = random.chance(10) ? kNameSize : random.below(4);
  return text(random, "aAbBzZ9 \xE9\xC9", length, kNameSize);
}
std::string randomTag(Random& random) {
  if (random.chance(60)) return std::string(kTagSize, ' ');
  if (random.chance(10)) return " " + text(random, "abcdef", 1, kTagSize - 1);  // not blank
  return text(random, "abcdef", 1 + random.below(3), kTagSize);
}
double randomGrade(Random& random) { return random.chance(30) ? random.one(kGrades) : (int(random.below(13)) - 6) * 0.5; }
std::string randomCode(Random& random) { return text(random, "AaZz0~ \xFF", random.below(kCodeSize + 1), kCodeSize); }

Row randomRow(Random& random) {
  return {randomId(random), randomName(random), randomTag(random), randomGrade(random), randomCode(random)};
}

// Each field drawn anew with a chance of one in three: sometimes nothing changes.
Row changed(Row row, Random& random) {
  if (random.chance(33)) row.id = randomId(random);
  if (random.chance(33)) row.name = randomName(random);
  if (random.chance(33)) row.tag = randomTag(random);
  if (random.chance(33)) row.grade = randomGrade(random);
  if (random.chance(33)) row.code = randomCode(random);
  return row;
}

class ModelTable {
 public:
  explicit ModelTable(const std::string& filePath) : path(filePath), table(DeclaredFile::kTable, filePath + "\\!model") {
    table.declareRecord({field(kTypeGroup, 0, kRecordLength, "REC", 5), field(kTypeLong, kIdAt, 4, "ID"),
                         field(kTypeString, kNameAt, kNameSize, "NAME"), field(kTypeString, kTagAt, kTagSize, "TAG"),
                         field(kTypeReal, kGradeAt, 8, "GRADE"), field(kTypeString, kCodeAt, kCodeSize, "CODE")},
                        kRecordLength);
    keys[kByName] = &table.addKey("BYNAME", kKeyDup | kKeyNoCase, {2});
    keys[kByTag] = &table.addKey("BYTAG", kKeyOpt, {3});
    keys[kByGrade] = &table.addKey("BYGRADE", kKeyDup, {4, -5});
    keys[kById] = &table.addKey("BYID", 0, {1});
  }

  void set(const Row& row) {
    const std::string image = imageOf(row);
    std::memcpy(table.buffer.data(), image.data(), kRecordLength);
  }
  std::string image() const { return std::string(table.buffer.begin(), table.buffer.end()); }
  uint32_t current() const {
    const auto& number = tableStateOf(*table.context())->currentRecord;
    return bigEndian(std::string(number.begin(), number.end()), 0);
  }
  ErrorCode getByKey(int key) {
    clearError();
    table.callWithKey(opGetFileKey, *keys[key]);
    return errorCode();
  }
  std::string mismatch(const Model& model) const { return firstMismatch(model, fileRecords(path), "MODEL"); }

  std::string path;
  DeclaredFile table;
  KeyDeclaration* keys[kKeyCount] = {};
};

constexpr int kSteps = 1000;
constexpr int kReopenEvery = 250;
constexpr std::size_t kCrowded = 120;  // records beyond which deletes win over adds

class RecordModelTest : public testing_support::TableTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(RecordModelTest, RandomWritesLeaveTheFileAsTheModelSays) {
  Random random(GetParam());
  ModelTable t(file("model.kst"));
  ASSERT_EQ(t.table.create(), 0);
  ASSERT_EQ(t.table.open(), 0);
  Model model;
  uint32_t nextNumber = 0;  // the number the next ADD draws, known after the first
  auto liveRecord = [&] {
    auto at = model.rows.begin();
    std::advance(at, random.below(uint32_t(model.rows.size())));
    return at->first;
  };

  for (int step = 1; step <= kSteps; ++step) {
    std::string done;  // what this step did, for a failure's message
    const uint32_t pick = random.below(100);
    const bool crowded = model.rows.size() >= kCrowded;
    if (model.rows.empty() || pick < (crowded ? 30u : 50u)) {
      const Row row = randomRow(random);
      t.set(row);
      const bool refused = model.duplicates(row, 0);
      done = "ADD " + describe(row);
      ASSERT_EQ(t.table.run(opAdd), refused ? err::kCreatesDuplicateKey : 0) << done;
      if (!refused) {
        const uint32_t number = t.current();
        // Numbers only grow, and a refused ADD uses one up too.
        if (nextNumber != 0) {
          ASSERT_EQ(number, nextNumber) << done;
        }
        model.rows[number] = row;
        nextNumber = number;
      }
      ++nextNumber;
    } else if (pick < (crowded ? 65u : 80u)) {
      const uint32_t number = liveRecord();
      const Row before = model.rows.at(number);
      const uint32_t how = random.below(3);  // read by pointer, by the ID key, or PUTfileptr unread
      if (how == 0) {
        ASSERT_EQ(t.table.run(opGetFilePtr, {std::intptr_t(number)}), 0);
      } else if (how == 1) {
        t.set(before);
        ASSERT_EQ(t.getByKey(kById), 0) << describe(before);
      }
      if (how != 2) {
        ASSERT_EQ(t.current(), number);
        ASSERT_TRUE(t.image() == imageOf(before)) << "record " << number << " read back otherwise";
      }
      const Row after = changed(before, random);
      t.set(after);
      const bool refused = model.duplicates(after, number);
      done = (how == 2 ? "PUTfileptr " : "PUT ") + std::to_string(number) + " from " + describe(before) + " to " +
             describe(after);
      ASSERT_EQ(how == 2 ? t.table.run(opPutFilePtr, {std::intptr_t(number)}) : t.table.run(opPut),
                refused ? err::kCreatesDuplicateKey : 0)
          << done;
      if (!refused) model.rows[number] = after;
    } else {
      // Found by pointer, or by a DUP key: the lowest number of the value comes first.
      uint32_t number = liveRecord();
      const uint32_t how = random.below(3);
      if (how == 0) {
        ASSERT_EQ(t.table.run(opGetFilePtr, {std::intptr_t(number)}), 0);
      } else {
        const int key = how == 1 ? kByName : kByGrade;
        t.set(model.rows.at(number));
        ASSERT_EQ(t.getByKey(key), 0);
        number = model.firstWithValue(kKeys[key], model.rows.at(number));
        ASSERT_EQ(t.current(), number) << kKeys[key].label << " of " << describe(model.rows.at(number));
      }
      ASSERT_TRUE(t.image() == imageOf(model.rows.at(number))) << "record " << number << " read back otherwise";
      done = "DELETE " + std::to_string(number) + ", " + describe(model.rows.at(number));
      ASSERT_EQ(t.table.run(opDelete), 0) << done;
      model.rows.erase(number);
    }
    ASSERT_EQ(t.mismatch(model), "") << "seed " << GetParam() << ", step " << step << ": " << done;

    if (step % kReopenEvery == 0) {
      ASSERT_EQ(t.table.close(), 0);
      ASSERT_EQ(t.mismatch(model), "") << "closed after step " << step;
      ASSERT_EQ(t.table.open(), 0);
      ASSERT_EQ(t.mismatch(model), "") << "reopened after step " << step;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RecordModelTest, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace kestrand
