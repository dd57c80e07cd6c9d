// A program built against the installed engine alone: it creates a table with a key,
// adds a record, and reads it back by its key.
//   consumer DIRECTORY   (prints "read back: 7 Ada Lovelace", exit 0 on success)
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "engine/kestrand_entry.h"
#include "filelayer/call_driver.h"
#include "filelayer/declarations.h"
#include "filelayer/error_state.h"
#include "filelayer/field_types.h"
#include "filelayer/file_control_block.h"
#include "filelayer/full_name.h"
#include "filelayer/mode_word.h"
#include "filelayer/operation_code.h"

using namespace kestrand;

namespace {
// The record is a 4-byte ID followed by a 20-byte space-padded name, 24 bytes in all.
constexpr uint32_t kNameLength = 20;
constexpr uint32_t kRecordLength = 4 + kNameLength;

// Checks the global error code after a driver call; on failure it prints the step, the code and
// the error text without its padding.
bool succeeded(std::string_view step) {
  if (errorCode() == 0) return true;
  std::string text(errorText());
  // For an all-blank text find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
  // text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  std::cerr << step << ": " << errorCode() << " " << text << "\n";
  return false;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: consumer DIRECTORY\n";
    return 2;
  }
  // The full name is the file path, then kTableSeparator, then the table label.
  const std::string fullName = std::string(argv[1]) + "/people.kst" + std::string(kTableSeparator) + "people";

  // A group at offset 0 covering the whole 24-byte record with 2 members, followed by the ID and
  // NAME fields that fill it.
  const FieldDeclaration fields[] = {declareGroup(0, kRecordLength, "PERSON", 2),
                                     declareField(kTypeLong, 0, 4, "ID"),
                                     declareField(kTypeString, 4, kNameLength, "NAME")};
  const RecordDeclaration record{fields, 3};
  const int32_t byIdComponents[] = {1};
  KeyDeclaration byId;
  byId.label = {"BYID", kTextNulTerminated};
  byId.componentCount = 1;
  byId.components = byIdComponents;
  KeyDeclaration* keys[] = {&byId};
  uint8_t buffer[kRecordLength] = {};

  FileControlBlock people;
  people.driver = kestrandDriverEntry;
  people.name = {fullName.c_str(), kTextNulTerminated};
  people.attributes = kAttrCreate;
  people.record = &record;
  people.recordLength = kRecordLength;
  people.recordBuffer = buffer;
  people.keyCount = 1;
  people.keys = keys;
  // The key points back at its file, which is declared only after the key.
  byId.file = &people;

  // CREATE has to come before OPEN; OPEN is read-write and denies nothing to others.
  callDriver(opCreate, people);
  if (!succeeded("CREATE")) return 1;
  callDriver(opOpen, people, {mode::kReadWrite | mode::kDenyNone});
  if (!succeeded("OPEN")) return 1;

  const int32_t id = 7;
  const std::string_view name = "Ada Lovelace";
  // The ID is copied in native byte order, and the name is space-padded to fill its 20 bytes.
  std::memcpy(buffer, &id, 4);
  std::memset(buffer + 4, ' ', kNameLength);
  std::memcpy(buffer + 4, name.data(), name.size());
  callDriver(opAdd, people);
  if (!succeeded("ADD")) return 1;

  // Clears the buffer and sets only the ID, so a name can only appear there if the GET filled it
  // from the stored record.
  std::memset(buffer, 0, sizeof buffer);
  std::memcpy(buffer, &id, 4);
  // The key declaration is passed by address as the operation's single argument.
  callDriver(opGetFileKey, people, {reinterpret_cast<std::intptr_t>(&byId)});
  if (!succeeded("GET")) return 1;

  int32_t readId = 0;
  std::memcpy(&readId, buffer, 4);
  std::string readName(reinterpret_cast<const char*>(buffer + 4), kNameLength);
  readName.erase(readName.find_last_not_of(' ') + 1);
  std::cout << "read back: " << readId << " " << readName << "\n";

  callDriver(opClose, people);
  if (!succeeded("CLOSE")) return 1;
  // DESTROY runs after CLOSE and is not checked; the exit code depends only on whether the record
  // read back matches.
  callDriver(opDestroy, people, {0});
  return readId == id && readName == name ? 0 : 1;
}
