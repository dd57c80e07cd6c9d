/*
 * Converts the string fields of a record image between the OEM and ANSI character sets in place,
 * handling each field descriptor once. convertImage picks each field's bytes by type and
 * convertString bounds each CSTRING or PSTRING element. convert then hands the span to the
 * platform routine for the chosen direction.
 */
#include "records/convert_image.h"

#include <algorithm>
#include <cstring>

#include "filelayer/field_types.h"
#include "platform/oem_charset.h"

namespace kestrand {

namespace {

void convert(uint8_t* text, std::size_t length, bool towardsOem) {
  if (towardsOem) {
    platform::ansiToOem(text, length);
  } else {
    platform::oemToAnsi(text, length);
  }
}

void convertString(uint8_t type, uint8_t* element, uint32_t size, bool towardsOem) {
  if (type == kTypeCString) {
    // Without a NUL in the element, the whole element is converted.
    const auto* nul = static_cast<const uint8_t*>(std::memchr(element, 0, size));
    convert(element, nul != nullptr ? std::size_t(nul - element) : size, towardsOem);
  } else {  // PSTRING
    // The length byte is skipped. For example, a 10-byte element whose length byte says 20
    // converts 9 characters, bytes 1 to 9.
    convert(element + 1, std::min<uint32_t>(element[0], size - 1), towardsOem);
  }
}

}  // namespace

void convertImage(std::span<const FieldDescriptor> fields, uint8_t* image, bool towardsOem) {
  for (const FieldDescriptor& field : fields) {
    if (field.over != 0 || field.size == 0) continue;
    uint8_t* bytes = image + field.offset;
    switch (field.type) {
      case kTypeString:
        convert(bytes, field.size, towardsOem);
        break;
      case kTypeCString:
      case kTypePString: {
        // One string per element; a descriptor without a usable element length is one string.
        const uint32_t element =
            field.stringLength != 0 && field.size % field.stringLength == 0 ? field.stringLength : field.size;
        for (uint32_t at = 0; at < field.size; at += element) convertString(field.type, bytes + at, element, towardsOem);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace kestrand
