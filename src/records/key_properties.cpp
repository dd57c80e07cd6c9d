/*
 * Answers GETPROPERTYkey by turning the call's property name into a property number with
 * propertyNumber. keyProperty then gives that property's text for the call's key, using the call's
 * first signed word as a 1-based component index. Flags are turned into text by flagText.
 * SETPROPERTYkey accepts any call and changes nothing.
 */
#include "records/key_properties.h"

#include "records/property_numbers.h"
#include "records/property_text.h"

namespace kestrand {

namespace {

const KeyComponent* componentNumber(const KeyDescriptor& key, int32_t c) {
  // Components are numbered from 1. Both 0 and a number past the last component give null, and the
  // property's text is then empty.
  return c >= 1 && std::size_t(c) <= key.components.size() ? &key.components[std::size_t(c) - 1] : nullptr;
}

std::string keyProperty(const KeyDescriptor& key, int32_t number, int32_t c) {
  switch (number) {
    case property::kName:
      return key.externalName.value_or("");
    case property::kLabel:
      return key.label;
    case property::kComponentCount:
      return std::to_string(key.components.size());
    case property::kKeyDuplicates:
      // DUPLICATES reports true for a DUP key and also for an INDEX key.
      return flagText(key.flags & (kKeyFlagDup | kKeyFlagIndex));
    case property::kKeyOptional:
      return flagText(key.flags & kKeyFlagOpt);
    case property::kKeyNoCase:
      return flagText(key.flags & kKeyFlagNoCase);
    case property::kKeyPrimary:
      return flagText(key.flags & kKeyFlagPrimary);
    case property::kComponentField:
      // Field indexes are held from 0 and reported from 1.
      if (const KeyComponent* component = componentNumber(key, c)) return std::to_string(component->field->index + 1);
      return "";
    case property::kComponentAscending:
      if (const KeyComponent* component = componentNumber(key, c)) return flagText(!component->descending);
      return "";
    case property::kType:
      return (key.flags & kKeyFlagIndex) ? "INDEX" : "KEY";
    default:
      return "";
  }
}

}  // namespace

ErrorCode getKeyProperty(OperationCall& call) {
  const std::optional<int32_t> number = propertyNumber(call.text1);
  // When the name is not a property or there is no key, textResult is left as it was, and the call
  // still returns 0.
  if (call.key != nullptr && number) call.textResult = keyProperty(*call.key, *number, call.signedWord(1));
  return 0;
}

ErrorCode setKeyProperty(OperationCall&) { return 0; }

}  // namespace kestrand
