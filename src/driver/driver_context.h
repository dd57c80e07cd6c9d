// The driver's state for one FileControlBlock: copies of its texts, the driver's
// descriptions of fields, keys and memos, the operation state, and the state the
// layers above keep here (owned, not known, by the driver).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "driver/field_descriptor.h"
#include "driver/key_descriptor.h"
#include "driver/memo_descriptor.h"
#include "driver/option_flags.h"
#include "filelayer/error_state.h"

namespace kestrand {

struct FileControlBlock;
struct KeyDeclaration;

// The block's attributes as the context keeps them (shifted down one bit).
inline constexpr uint8_t kContextEncrypt = 0x01;
inline constexpr uint8_t kContextCreate = 0x02;
inline constexpr uint8_t kContextReclaim = 0x04;
inline constexpr uint8_t kContextThread = 0x08;
inline constexpr uint8_t kContextOem = 0x10;
inline constexpr uint8_t kContextBit6 = 0x20;

// Property marks: set through a property, so not refreshed from the block.
inline constexpr uint32_t kMarkName = 0x1;
inline constexpr uint32_t kMarkOwner = 0x2;
inline constexpr uint32_t kMarkDriverOptions = 0x4;

// State a layer above the driver keeps in a context: the driver owns it and knows
// nothing more of it.
struct LayerState {
  virtual ~LayerState() = default;
};

// The failure code of an operation that ran out of memory: its context refuses every
// operation but CLOSE, as after a corruption report, with 8 instead of 90. Report
// numbers are positive.
inline constexpr int32_t kFailureMemoryShortage = -8;

struct DriverContext {
  DriverContext() = default;
  DriverContext(const DriverContext&) = delete;
  DriverContext& operator=(const DriverContext&) = delete;

  std::string name;           // the full table name
  std::string owner;          // the password
  std::string driverOptions;
  uint8_t attributes = 0;     // kContext* bits
  uint8_t* recordBuffer = nullptr;
  uint32_t recordLength = 0;
  // The record buffer of a table opened on its stored definition: the program gave
  // none (or one of no length), so reads land here instead of past its memory.
  std::vector<uint8_t> ownRecord;
  // Descriptors live at fixed addresses: declarations and key components point at them.
  std::vector<std::unique_ptr<MemoDescriptor>> memos;
  std::vector<std::unique_ptr<KeyDescriptor>> keys;
  std::vector<FieldDescriptor> fields;  // complete before any key refers to it
  uint32_t openMode = 0;      // of the last successful OPEN or SHARE
  int32_t lastSequenceOperation = 0;
  ErrorCode lastSequenceResult = 0;
  int32_t lastRecordOperation = 0;
  uint32_t postActions = 0;   // of the current operation
  OptionFlags optionFlags = 0;
  uint32_t propertyMarks = 0;
  ErrorCode lastResult = 0;   // 0 for -1
  uint8_t destroyPending = 0; // an operation ended with 47
  uint8_t profileFlag = 0;    // activity log on
  uint8_t detailsFlag = 0;
  uint8_t inViewMarker = 0;   // set by INVIEW (outside STREAM), cleared by ENDVIEW
  // The full-build switch: the next BUILD rebuilds its keys from scratch (and BUILDfile
  // takes the current character tables into the table); every BUILD clears it. Kept
  // with the context rather than the open table: it is set on a closed file as well,
  // and a BUILD that opens the table itself must see it.
  bool fullBuild = false;
  std::string logFileName;
  int32_t deferredOperation = 0;  // the BUILD kept for BUILDevent
  KeyDescriptor* deferredKey = nullptr;
  std::string deferredText1;
  std::string deferredText2;
  uint16_t progressFrequency = 0;
  uint16_t progressValue = 0;
  const char* driverName = nullptr;
  FileControlBlock* block = nullptr;
  KeyDescriptor* orderKey = nullptr;  // the key of the current sequence, none for record order
  std::optional<std::string> positionAfterReading;
  std::optional<std::string> resyncPosition;  // set by RESTORESTATE, used once by the entry
  std::optional<std::string> lastResetPosition;
  int32_t holdSeconds = 0;
  KeyDeclaration* setKey = nullptr;   // of the last SETfilekey
  uint32_t setPointer = 0;            // of the last SETfileptr, SETkeyptr, SETkeykeyptr

  // The tables layer's state of the open table (tables/table_state.h); none while no
  // table is open.
  std::unique_ptr<LayerState> tableState;

  // Report number of the last unwinding, or kFailureMemoryShortage; cleared by CLOSE.
  int32_t failureCode = 0;
};

}  // namespace kestrand
