/*
 * Every BUILD handler goes through buildOneKey, which finds the call's key in the context's list
 * and builds it inside runBuildFrame, as key 1 of 1. BUILDdyn and BUILDdynfilter first parse text1
 * into the key's new components. BUILDdynfilter also compiles text2 into a record filter that
 * limits which records get entries. A dynamic key is marked built only when its build answers 0.
 */
#include "records/key_build_handlers.h"

#include <new>

#include "records/key_build.h"
#include "records/record_filter.h"
#include "runtime/filter_expression.h"
#include "tables/table_rebuild.h"

namespace kestrand {

namespace {

// Keys are matched by pointer identity. A key that is not in ctx.keys gives ctx.keys.size(), which
// the caller rejects.
std::size_t keyPosition(const DriverContext& ctx, const KeyDescriptor* key) {
  for (std::size_t k = 0; k < ctx.keys.size(); ++k)
    if (ctx.keys[k].get() == key) return k;
  return ctx.keys.size();
}

// The build of the call's key in the frame of every BUILD; a dynamic index first gets
// the components the call names (and a filter, when it gives one).
ErrorCode buildOneKey(OperationCall& call, const std::string* components, const std::string* filterText) {
  DriverContext& ctx = *call.context;
  KeyDescriptor* key = call.key;
  return runBuildFrame(ctx, [&]() -> ErrorCode {
    const std::size_t k = keyPosition(ctx, key);
    if (k >= ctx.keys.size()) return err::kInvalidKeyFile;
    std::unique_ptr<runtime::FilterExpression> filter;
    if (components != nullptr) {
      // Only a dynamic index is defined at build time: a declared key keeps its order.
      if (!key->isDynamic()) return err::kInvalidIndexString;
      std::vector<KeyComponent> parsed;
      if (ErrorCode error = parseKeyComponents(ctx, *components, parsed)) return error;
      // The new components replace the old ones before the build, and built stays false. A failed
      // build then leaves the key unbuilt, holding its new components.
      key->components = std::move(parsed);
      key->built = false;
      // An empty filter text counts as no filter, so every record whose value is not null gets an
      // entry.
      if (filterText != nullptr && !filterText->empty()) {
        filter = compileRecordFilter(ctx, *filterText);
        if (filter == nullptr) return err::kInvalidIndexString;
      }
    }
    // With key 1 of 1, the progress rests on the records alone: 250 scanned of 1000 gives 25.
    const ErrorCode result = buildKey(ctx, k, 1, 1, filter.get());
    if (result == 0 && key->isDynamic()) key->built = true;
    return result;
  });
}

}  // namespace

// The text is split at each comma. Blanks are dropped only before the sign, so any blank after a
// name stays in the part handed to fieldNamed. For example, " -NAME,CODE" gives NAME descending
// and CODE ascending.
ErrorCode parseKeyComponents(const DriverContext& ctx, std::string_view text, std::vector<KeyComponent>& out) {
  out.clear();
  if (text.empty()) return err::kInvalidIndexString;
  try {
    for (;;) {
      const std::size_t comma = text.find(',');
      std::string_view part = text.substr(0, comma);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      bool descending = false;
      if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
        descending = part.front() == '-';
        part.remove_prefix(1);
      }
      const FieldDescriptor* field = fieldNamed(ctx, part);
      if (field == nullptr || field->elementCount >= 2) return err::kInvalidIndexString;
      out.push_back({field, descending});
      if (comma == std::string_view::npos) break;
      text.remove_prefix(comma + 1);
    }
  } catch (const std::bad_alloc&) {
    out.clear();
    return err::kInsufficientMemory;
  }
  return 0;
}

ErrorCode buildKeyHandler(OperationCall& call) { return buildOneKey(call, nullptr, nullptr); }

ErrorCode buildDynamicHandler(OperationCall& call) { return buildOneKey(call, &call.text1, nullptr); }

ErrorCode buildFilteredHandler(OperationCall& call) { return buildOneKey(call, &call.text1, &call.text2); }

}  // namespace kestrand
