/*
 * Turns a table's definition (record length, fields, memos and keys) into a byte stream kept in
 * fixed-size DefinitionBlock records, and writes it, compares it with the context, or reads it
 * into the context, all in one pass. DefinitionStream holds one block at a time. It stores the
 * block when it is full and loads the next when one is needed. DefinitionExchange walks the
 * header, fields, memos and keys in that fixed order, and passes each item through number or text,
 * so all three modes share one path. A structural difference stops the walk with
 * kDefinitionDiffers, while a name difference only moves the result to kDefinitionNamesDiffer.
 */
#include "tables/definition_stream.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "driver/context_lifecycle.h"
#include "filelayer/field_types.h"
#include "runtime/locale_tables.h"
#include "store/record_tree.h"
#include "tables/table_records.h"
#include "tables/table_state.h"

namespace kestrand {

namespace {
constexpr uint32_t kMaxStringBytes = 65536;  // a damaged stream cannot make a longer one
// A declaration counts its memos and a key's components in 8 bits: a stored count
// above that (up to 65535, each memo with a buffer of up to 64000 bytes) no program
// made, and taking it would cost gigabytes.
constexpr uint32_t kMaxDeclaredMemos = std::numeric_limits<decltype(FileControlBlock::memoCount)>::max();
constexpr uint32_t kMaxDeclaredComponents = std::numeric_limits<decltype(KeyDeclaration::componentCount)>::max();

// The stored type decides which optional items follow a field entry: places and element bytes for
// decimals, element length and picture for text types.
bool hasDecimalItems(uint8_t type) { return type == kTypeDecimal || type == kTypePDecimal; }
bool hasTextItems(uint8_t type) { return type == kTypeString || type == kTypeCString || type == kTypePString; }

// The picture as stored: without the picture sign that begins every picture.
std::string storedPicture(const std::string& picture) {
  // For example, "@s20" is stored as "s20"; a picture that lacks the sign is stored unchanged.
  return !picture.empty() && picture.front() == '@' ? picture.substr(1) : picture;
}

// A text as the runtime's collation orders it, digraphs expanded to their two letters.
std::string collationForm(const std::string& text, const runtime::LocaleTables& tables) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    bool expanded = false;
    // The digraph table is read in groups of four bytes, ending at a group whose first byte is 0
    // or when fewer than four bytes remain. The first byte is the character, and the next two are
    // the letters whose collation values replace it, so the output can be longer than the text.
    for (std::size_t e = 0; e + 4 <= tables.digraphs.size() && tables.digraphs[e] != 0; e += 4) {
      if (tables.digraphs[e] == c) {
        out += char(tables.ansiCollation[tables.digraphs[e + 1]]);
        out += char(tables.ansiCollation[tables.digraphs[e + 2]]);
        expanded = true;
        break;
      }
    }
    if (!expanded) out += char(tables.ansiCollation[c]);
  }
  return out;
}

bool sameName(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // Two absent names match. An absent name never matches a present one, not even an empty one.
  if (!a || !b) return !a && !b;
  const runtime::LocaleTables& tables = runtime::currentLocaleTables();
  return collationForm(*a, tables) == collationForm(*b, tables);
}

// The 512-byte window onto the table's DefinitionBlock records.
class DefinitionStream {
 public:
  DefinitionStream(DataFile& dataFile, const TableNumber& table, DefinitionMode mode)
      : dataFile_(dataFile), table_(table), mode_(mode) {
    // Read and compare modes load block 0 at once, so the first get starts there; write mode
    // starts with an empty buffer.
    if (mode_ != DefinitionMode::write) load();
  }

  DefinitionMode mode() const { return mode_; }

  void put(uint8_t byte) {
    // A full block is stored only when another byte follows it, and finish stores whatever
    // remains.
    if (position_ == kDefinitionBlockBytes) store();
    buffer_[position_++] = byte;
  }

  uint8_t get() {
    // A block that is not found loads as zeros, so reading past the stored stream yields 0 numbers
    // and, through text, empty strings.
    if (position_ == kDefinitionBlockBytes) load();
    return buffer_[position_++];
  }

  // Write mode: the last, partly filled block.
  void finish() {
    if (mode_ == DefinitionMode::write && position_ > 0) store();
  }

 private:
  void load() {
    // Blocks are numbered 0, 1, 2… in the order they are loaded or stored. The probe carries no
    // data and serves only as the key to look up.
    RecordPtr probe = definitionBlock(table_, block_++, 0);
    buffer_.fill(0);
    if (StoreRecord* stored = findExact(dataFile_, *probe)) {
      // At most one block's bytes are copied; a shorter stored block leaves the rest of the buffer
      // zero.
      std::copy_n(stored->dataBytes(), std::min<uint32_t>(stored->dataLength(), kDefinitionBlockBytes),
                  buffer_.begin());
    }
    position_ = 0;
  }

  void store() {
    // The record is sized to the bytes written, so the last block can be shorter than the others.
    RecordPtr record = definitionBlock(table_, block_++, position_);
    std::copy_n(buffer_.begin(), position_, record->dataBytes());
    insertRecord(dataFile_, std::move(record));
    position_ = 0;
  }

  DataFile& dataFile_;
  TableNumber table_;
  DefinitionMode mode_;
  // The number of the next block to load or store.
  uint16_t block_ = 0;
  // The next byte of buffer_ to read or fill.
  uint32_t position_ = 0;
  std::array<uint8_t, kDefinitionBlockBytes> buffer_{};
};

// One exchange of a whole definition. Every item is written from the program's value
// or read from the stream; compare mode notes differences and stops at the first one
// of structure.
class DefinitionExchange {
 public:
  DefinitionExchange(DriverContext& ctx, DataFile& dataFile, const TableNumber& table, DefinitionMode mode)
      : ctx_(ctx), stream_(dataFile, table, mode) {}

  int run() {
    // The chain stops at the first step that returns false. finish still runs, so a write stores
    // its partly filled last block. In write mode result_ never changes and stays
    // kDefinitionMatches.
    bool complete = header() && fields() && memos() && keys();
    (void)complete;
    stream_.finish();
    return result_;
  }

 private:
  bool writing() const { return stream_.mode() == DefinitionMode::write; }
  bool comparing() const { return stream_.mode() == DefinitionMode::compare; }
  bool reading() const { return stream_.mode() == DefinitionMode::read; }

  // A number of 8 or 16 bits: the program's value (truncated) or the stored one.
  uint32_t number(uint32_t value, int bits) {
    // Bytes are written low first. A 16-bit value of 70000 is written and returned as 4464, which
    // is 70000 mod 65536.
    if (writing()) {
      stream_.put(uint8_t(value));
      if (bits == 16) stream_.put(uint8_t(value >> 8));
      return bits == 16 ? uint16_t(value) : uint8_t(value);
    }
    uint32_t stored = stream_.get();
    if (bits == 16) stored |= uint32_t(stream_.get()) << 8;
    return stored;
  }

  // A number that belongs to the structure: in compare mode a difference ends it.
  bool structural(uint32_t value, int bits, uint32_t* stored = nullptr) {
    uint32_t got = number(value, bits);
    if (stored != nullptr) *stored = got;
    // The comparison uses the value as it would have been written, truncated to its bit width, not
    // the full program value.
    if (comparing() && got != (bits == 16 ? uint16_t(value) : uint8_t(value))) return differs();
    return true;
  }

  bool differs() {
    result_ = kDefinitionDiffers;
    return false;
  }

  std::optional<std::string> text(const std::optional<std::string>& value) {
    if (writing()) {
      // The encoding is: absent gives 0 1, empty gives 0 0, and any other text gives its bytes
      // then 0.
      if (!value) {
        stream_.put(0);
        stream_.put(1);
      } else if (value->empty()) {
        stream_.put(0);
        stream_.put(0);
      } else {
        for (char c : *value) stream_.put(uint8_t(c));
        stream_.put(0);
      }
      return value;
    }
    uint8_t first = stream_.get();
    // A leading 0 marks a special string, and the byte after it decides: 0 means empty, anything
    // else means absent.
    if (first == 0) {
      if (stream_.get() == 0) return std::string();
      return std::nullopt;
    }
    std::string out(1, char(first));
    // Characters are read until a 0 byte, or until the string holds kMaxStringBytes characters.
    for (uint8_t c = stream_.get(); c != 0 && out.size() < kMaxStringBytes; c = stream_.get()) out += char(c);
    return out;
  }

  // A name or picture: in compare mode a difference is noted and accepted.
  std::optional<std::string> name(const std::optional<std::string>& value) {
    std::optional<std::string> stored = text(value);
    // A names difference is recorded only while the result is still kDefinitionMatches, so an
    // earlier kDefinitionDiffers is never overwritten.
    if (comparing() && !sameName(stored, value) && result_ == kDefinitionMatches) result_ = kDefinitionNamesDiffer;
    return stored;
  }

  bool header() {
    // Version 2 marks a definition with at least one BLOB memo. In read mode the stored version is
    // consumed but not checked.
    bool blob = std::any_of(ctx_.memos.begin(), ctx_.memos.end(), [](const auto& m) { return m->isBlob(); });
    uint32_t version = number(blob ? 2 : 1, 16);
    if (comparing() && version != (blob ? 2u : 1u)) return differs();
    uint32_t recordLength = 0, fieldCount = 0, memoCount = 0, keyCount = 0;
    // In read mode the program's counts passed here are ignored, and the stored counts come back
    // through the out-parameters.
    if (!structural(ctx_.recordLength, 16, &recordLength)) return false;
    if (!structural(uint32_t(ctx_.fields.size()), 16, &fieldCount)) return false;
    if (!structural(uint32_t(ctx_.memos.size()), 16, &memoCount)) return false;
    if (!structural(uint32_t(ctx_.keys.size()), 16, &keyCount)) return false;
    if (reading()) {
      // A stored definition no declaration could have made is not taken.
      if (recordLength > kMaxRecordLength || keyCount > kMaxKeys || memoCount > kMaxDeclaredMemos) return differs();
      replaceDescriptors(recordLength, fieldCount, memoCount, keyCount);
    }
    return true;
  }

  // Any declaration that still points at a descriptor about to be destroyed is cleared first, and
  // only when it points at this context's descriptor.
  void replaceDescriptors(uint32_t recordLength, uint32_t fieldCount, uint32_t memoCount, uint32_t keyCount) {
    for (const auto& key : ctx_.keys) {
      if (key->declaration != nullptr && key->declaration->driverKey == key.get()) key->declaration->driverKey = nullptr;
    }
    for (const auto& memo : ctx_.memos) {
      if (memo->declaration != nullptr && memo->declaration->driverMemo == memo.get()) {
        memo->declaration->driverMemo = nullptr;
        memo->declaration->buffer = nullptr;
      }
    }
    ctx_.orderKey = nullptr;
    ctx_.deferredKey = nullptr;
    ctx_.recordLength = recordLength;
    // The new descriptors are defaults; fields, memos and keys then fill them from the stream, in
    // that order.
    ctx_.fields.assign(fieldCount, FieldDescriptor{});
    ctx_.memos.clear();
    for (uint32_t m = 0; m < memoCount; ++m) ctx_.memos.push_back(std::make_unique<MemoDescriptor>());
    ctx_.keys.clear();
    for (uint32_t k = 0; k < keyCount; ++k) {
      auto key = std::make_unique<KeyDescriptor>();
      key->context = &ctx_;
      key->number = k;
      ctx_.keys.push_back(std::move(key));
    }
  }

  // In read mode the loop runs over the freshly defaulted descriptors, so the values passed are
  // ignored. The stored type, not field.type, selects the optional items.
  bool fields() {
    for (FieldDescriptor& field : ctx_.fields) {
      uint32_t type = 0, offset = 0, elements = 0, size = 0, over = 0, index = 0;
      if (!structural(field.type, 8, &type) || !structural(field.offset, 16, &offset)) return false;
      std::optional<std::string> fieldName = name(field.name);
      if (!structural(field.elementCount, 16, &elements) || !structural(field.size, 16, &size) ||
          !structural(field.over, 16, &over) || !structural(field.index, 16, &index)) {
        return false;
      }
      uint32_t places = 0, elementBytes = 0, elementLength = 0;
      std::optional<std::string> picture;
      if (hasDecimalItems(uint8_t(type))) {
        if (!structural(field.decimalPlaces, 8, &places) || !structural(field.decimalBytes, 8, &elementBytes)) {
          return false;
        }
      }
      if (hasTextItems(uint8_t(type))) {
        if (!structural(field.stringLength, 16, &elementLength)) return false;
        picture = name(storedPicture(field.picture));
      }
      if (reading()) {
        // A field past the record's end would have record images read and converted
        // beyond their buffer.
        if (uint64_t(offset) + size > ctx_.recordLength) return differs();
        field.type = uint8_t(type);
        field.offset = offset;
        // An absent stored name becomes empty, and the label starts as a copy of the name.
        field.name = fieldName.value_or("");
        field.label = field.name;
        field.elementCount = elements;
        field.size = size;
        field.over = over;
        field.index = index;
        field.decimalPlaces = uint8_t(places);
        field.decimalBytes = uint8_t(elementBytes);
        field.stringLength = elementLength;
        field.picture = picture.value_or("");
      }
    }
    return true;
  }

  bool memos() {
    for (const auto& memo : ctx_.memos) {
      std::optional<std::string> externalName = name(memo->externalName);
      std::optional<std::string> label = name(memo->label);
      uint32_t size = number(memo->size, 16);
      // A size difference is structural only for non-BLOB memos. Flags are never compared, and
      // only the binary and BLOB bits are written.
      if (comparing() && size != uint16_t(memo->size) && !memo->isBlob()) return differs();
      uint32_t flags = number(memo->flags & (kMemoBinary | kMemoBlob), 16);
      if (reading()) {
        if (size > kMaxMemoSize) return differs();
        memo->externalName = externalName;
        memo->label = label.value_or("");
        memo->size = size;
        memo->flags = uint8_t(flags);
        // The memo buffer starts as size spaces.
        memo->buffer.assign(size, ' ');
      }
    }
    return true;
  }

  bool keys() {
    for (const auto& key : ctx_.keys) {
      std::optional<std::string> externalName = name(key->externalName);
      std::optional<std::string> label = name(key->label);
      uint32_t flags = number(key->flags, 8);
      // Key flags must match in compare mode except for the primary-key bit.
      if (comparing() && (flags & ~uint32_t(kKeyFlagPrimary)) != (key->flags & ~uint32_t(kKeyFlagPrimary))) {
        return differs();
      }
      uint32_t count = 0;
      if (!structural(uint32_t(key->components.size()), 16, &count)) return false;
      if (reading()) {
        if (count > kMaxDeclaredComponents) return differs();
        key->externalName = externalName;
        key->label = label.value_or("");
        key->flags = uint8_t(flags);
        // In read mode the key gets count default components, so the loop below fills the stored
        // components rather than the program's.
        key->components.assign(count, KeyComponent{});
      }
      for (KeyComponent& component : key->components) {
        uint32_t fieldNumber = 0, descending = 0;
        // The field number is the component's index in ctx_.fields, found by pointer difference; a
        // component with no field, or a context with no fields, writes 0.
        uint32_t mine = component.field != nullptr && !ctx_.fields.empty()
                            ? uint32_t(component.field - ctx_.fields.data())
                            : 0;
        if (!structural(mine, 16, &fieldNumber) || !structural(component.descending ? 1 : 0, 16, &descending)) {
          return false;
        }
        if (reading()) {
          // Components are read after the fields, so the index is checked against the stored field
          // count.
          if (fieldNumber >= ctx_.fields.size()) return differs();  // names no stored field
          component.field = &ctx_.fields[fieldNumber];
          component.descending = descending != 0;
        }
      }
    }
    return true;
  }

  DriverContext& ctx_;
  DefinitionStream stream_;
  int result_ = kDefinitionMatches;
};
}  // namespace

int exchangeDefinition(DriverContext& ctx, DefinitionMode mode) {
  // The context must have a table state with a data file, because the state pointer is
  // dereferenced directly.
  TableState& table = *tableStateOf(ctx);
  return DefinitionExchange(ctx, *table.dataFile, table.tableNumber, mode).run();
}

int readStoredDefinition(DriverContext& ctx, DataFile& dataFile, const TableNumber& table) {
  // The same exchange in read mode, taking the data file and table number from the caller instead
  // of from a table state.
  return DefinitionExchange(ctx, dataFile, table, DefinitionMode::read).run();
}

}  // namespace kestrand
