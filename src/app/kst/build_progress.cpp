#include "app/kst/build_progress.h"

#include "filelayer/operation_code.h"
#include "runtime/message_queue.h"

namespace kestrand::kst {

namespace {

// The next BUILD is deferred, and reports its progress as often as it can.
constexpr const char* kDeferredBuildProperty = "29446";
constexpr const char* kMostOften = "100";

// The handler of EVENT:BuildKey for as long as the build runs.
class ProgressEvents {
 public:
  explicit ProgressEvents(ProgressBar& bar) {
    runtime::setMessageHandler(runtime::kEventBuildKey, [&bar](const runtime::WindowMessage& message) {
      bar.percent(unsigned(message.first));
      return std::intptr_t(0);  // go on
    });
  }
  ~ProgressEvents() { runtime::setMessageHandler(runtime::kEventBuildKey, {}); }
  ProgressEvents(const ProgressEvents&) = delete;
  ProgressEvents& operator=(const ProgressEvents&) = delete;
};

}  // namespace

DriverFailure operateShowingProgress(OpenedTable& table, ProgressBar& bar, int32_t code,
                                     std::initializer_list<std::intptr_t> args) {
  if (!bar.shown()) return table.operate(code, args);
  bar.percentOnly();
  if (DriverFailure failure = table.setProperty(kDeferredBuildProperty, kMostOften)) return failure;
  // Deferred, the request is remembered (and a message posted for the program's loop);
  // BUILDevent runs it now.
  if (DriverFailure failure = table.operate(code, args)) return failure;
  DriverFailure failure;
  {
    ProgressEvents events(bar);
    failure = table.operate(opBuildEvent);
  }
  runtime::pumpMessages();  // the posted request finds nothing left to run
  return failure;
}

}  // namespace kestrand::kst
