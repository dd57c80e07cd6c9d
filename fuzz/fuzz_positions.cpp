// Position strings: the texts RESET and REGET take back from a program (by file or by
// any key), and the saved states of GETSTATE, which keep them and RESTORESTATE issues
// again. The input's first byte picks the operation and key, the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filelayer/operation_code.h"
#include "filelayer/text_stack.h"
#include "fuzz_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace kestrand;
  if (size < 1 || size > 1000) return 0;
  static const std::string path = [] {
    const std::string at = fuzz::scratchPath("positions.kst");
    const std::vector<uint8_t>& seed = fuzz::seedFile();
    fuzz::writeFileBytes(at, seed.data(), seed.size());
    return at;
  }();
  const uint8_t pick = data[0];
  const uint32_t key = pick % fuzz::kKeyCount;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  {
    fuzz::FuzzTable table(path);
    if (table.run(opOpen, {0x40}) == 0) {
      pushText(text);
      const bool byKey = (pick & 0x10) != 0;
      const int32_t code = (pick & 0x20) != 0 ? (byKey ? opRegetKey : opRegetFile) : (byKey ? opResetKey : opResetFile);
      if (byKey) {
        table.runWithKey(code, key);
      } else {
        table.run(code);
      }
      clearTextStack();
      const std::intptr_t state = table.call(opGetState);
      for (int i = 0; i < 3; ++i) table.run((pick & 0x40) != 0 ? opPrevious : opNext);
      if (state != 0) {
        table.run(opRestoreState, {state});
        table.run(opNext);
        table.run(opFreeState, {state});
      }
      table.run(opClose);
    }
  }
  fuzz::settleProcessState();
  return 0;
}
