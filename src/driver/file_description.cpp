/*
 * Builds the text the activity log prints for one file's declaration, laid out like the program's
 * own source. describeFile writes the FILE line, then one line per key and per memo, then a RECORD
 * block that FieldWriter fills by walking the context's field list and recursing into each group.
 * Every line ends in "\r\n", and each variable piece goes through putPiece, so no piece exceeds
 * the log's 1023-character line buffer.
 */
#include "driver/file_description.h"

#include <cstddef>

#include "driver/declared_entry.h"
#include "driver/log_text.h"
#include "filelayer/field_types.h"
#include "filelayer/file_control_block.h"

namespace kestrand {

namespace {

// Field labels start at column 22, two past the RECORD keyword's indent of 20; each nested group
// adds 2 more.
constexpr std::size_t kFieldIndent = 22;
const std::string kRecordIndent(20, ' ');

// ASCII-only case folding, used to drop a NAME that only repeats the label in another case.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool isText(uint8_t type) { return type == kTypeString || type == kTypeCString || type == kTypePString; }

std::string fileLine(const DriverContext& ctx, std::string_view driverName) {
  std::string line;
  // A context without a block still gets a FILE line, with an empty label padded to 18 columns
  // plus one space.
  const std::string heldName = ctx.block != nullptr ? textAsHeld(ctx.block->name) : std::string();
  putPiece(line, padAtLeastOne(heldName, 18));
  const std::string driver(driverName);
  putPiece(line, ctx.driverOptions.empty() ? "FILE,DRIVER('" + driver + "')"
                                           : "FILE,DRIVER('" + driver + "','" + ctx.driverOptions + "')");
  // Only the presence of an owner is shown; its value is always printed as asterisks.
  if (!ctx.owner.empty()) line += ",OWNER(******)";
  if (!ctx.name.empty()) putPiece(line, ",NAME('" + ctx.name + "')");
  if (ctx.attributes & kContextCreate) line += ",CREATE";
  if (ctx.attributes & kContextEncrypt) line += ",ENCRYPT";
  if (ctx.attributes & kContextReclaim) line += ",RECLAIM";
  if (ctx.attributes & kContextThread) line += ",THREAD";
  line += "\r\n";
  return line;
}

std::string keyLine(const KeyDescriptor& key) {
  std::string line;
  putPiece(line, padAtLeastOne(key.label, 20));
  line += (key.flags & kKeyFlagIndex) ? "INDEX(" : "KEY(";
  for (std::size_t c = 0; c < key.components.size(); ++c) {
    if (c != 0) line += ",";
    const KeyComponent& component = key.components[c];
    // Each component carries its sign; a component with no field prints the sign alone.
    line += component.descending ? '-' : '+';
    if (component.field != nullptr) putPiece(line, component.field->label);
  }
  line += ")";
  if (key.flags & kKeyFlagDup) line += ",DUP";
  if (key.flags & kKeyFlagOpt) line += ",OPT";
  if (key.flags & kKeyFlagNoCase) line += ",NOCASE";
  if (key.flags & kKeyFlagPrimary) line += ",PRIMARY";
  if (key.externalName && !key.externalName->empty()) putPiece(line, ",NAME('" + *key.externalName + "')");
  line += "\r\n";
  return line;
}

std::string memoLine(const MemoDescriptor& memo) {
  std::string line;
  putPiece(line, padAtLeastOne(memo.label, 20));
  // A BLOB has no declared size to show; a MEMO shows its declared size, at most 64000.
  line += memo.isBlob() ? std::string("BLOB") : "MEMO(" + std::to_string(memo.size) + ")";
  if (memo.externalName && !memo.externalName->empty()) putPiece(line, ",NAME('" + *memo.externalName + "')");
  if (memo.isBinary()) line += ",BINARY";
  line += "\r\n";
  return line;
}

// The fields of one level, from `first` on, `count` entries with all their members.
class FieldWriter {
 public:
  FieldWriter(const DriverContext& ctx, std::string& out) : ctx_(ctx), fields_(ctx.fields), out_(out) {}

  void write(std::size_t first, std::size_t count, std::size_t indent) {
    // Clamps the range to the list, so a groupSize that reaches past the last field never indexes
    // beyond it.
    const std::size_t end = first + count < fields_.size() ? first + count : fields_.size();
    for (std::size_t n = first; n < end; ++n) {
      const FieldDescriptor& field = fields_[n];
      out_ += fieldLine(n, indent);
      if (field.type == kTypeGroup) {
        // A group's groupSize counts all its descendants, so after the recursion `n += groupSize`
        // plus the loop's ++n lands past them: a group at 3 with groupSize 2 writes 4 and 5 one
        // level deeper, then resumes at 6.
        write(n + 1, field.groupSize, indent + 2);
        out_ += std::string(indent, ' ') + "END\r\n";
        n += field.groupSize;
      }
    }
  }

 private:
  std::string fieldLine(std::size_t n, std::size_t indent) const {
    const FieldDescriptor& field = fields_[n];
    std::string line;
    putPiece(line, padAtLeastOne(field.label, indent));
    line += typeName(field.type);
    // Size per element; DECIMAL digits are bytes * 2 - 1, so a 4-byte element prints
    // DECIMAL(7,places), and a 0-byte one prints 0.
    const std::size_t element = field.elementCount != 0 ? field.size / field.elementCount : field.size;
    if (field.type == kTypeDecimal || field.type == kTypePDecimal) {
      line += "(" + std::to_string(element * 2 - (element != 0 ? 1 : 0)) + "," +
              std::to_string(decimalPlacesOf(ctx_, field)) + ")";
    } else if (isText(field.type)) {
      std::string_view picture = field.picture;
      // A stored picture may already start with '@'; it is stripped here and put back below, so
      // the output never shows "@@". Without a picture, the string length is shown instead.
      if (!picture.empty() && picture.front() == '@') picture.remove_prefix(1);
      if (picture.empty()) {
        line += "(" + std::to_string(field.stringLength) + ")";
      } else {
        putPiece(line, "(@" + std::string(picture) + ")");
      }
    }
    line += dimensions(field);
    // A field whose offset does not move past the preceding non-group field's offset is printed as
    // an overlay, naming the first field in the whole list at that offset.
    if (n > 0 && fields_[n - 1].type != kTypeGroup && fields_[n - 1].offset >= field.offset) {
      putPiece(line, ", OVER(" + firstLabelAt(field.offset) + ")");
    }
    // NAME is printed only when the external name differs from the label other than in case.
    if (!field.externalName.empty() && !sameIgnoringCase(field.externalName, field.label)) {
      putPiece(line, ",NAME('" + field.externalName + "')");
    }
    line += "\r\n";
    return line;
  }

  // ", DIM(a,b)" as declared; from the element count alone when the declaration is
  // not at hand.
  std::string dimensions(const FieldDescriptor& field) const {
    std::string list;
    // With the declaration, the dimensions print as declared, skipping zeros, e.g. DIM(3,4).
    // Without it, only the product survives, e.g. DIM(12).
    if (const FieldDeclaration* entry = declaredEntry(ctx_, field)) {
      for (uint32_t dimension : entry->dimensions) {
        if (dimension == 0) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(dimension);
      }
    } else if (field.elementCount > 1) {
      list = std::to_string(field.elementCount);
    }
    return list.empty() ? std::string() : ", DIM(" + list + ")";
  }

  std::string firstLabelAt(uint32_t offset) const {
    for (const FieldDescriptor& field : fields_) {
      if (field.offset == offset) return field.label;
    }
    return {};
  }

  const DriverContext& ctx_;
  const std::vector<FieldDescriptor>& fields_;
  std::string& out_;
};

}  // namespace

std::string describeFile(const DriverContext& ctx, std::string_view driverName) {
  std::string out = fileLine(ctx, driverName);
  for (const std::unique_ptr<KeyDescriptor>& key : ctx.keys) out += keyLine(*key);
  for (const std::unique_ptr<MemoDescriptor>& memo : ctx.memos) out += memoLine(*memo);
  out += kRecordIndent + "RECORD\r\n";
  FieldWriter(ctx, out).write(0, ctx.fields.size(), kFieldIndent);
  out += kRecordIndent + "END\r\n";
  // Closes the FILE structure at its 18-column indent and leaves a blank line before the next
  // file's description.
  out += std::string(18, ' ') + "END\r\n\r\n";
  return out;
}

}  // namespace kestrand
