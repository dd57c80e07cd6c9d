// The operation rows: one per code, named as the runtime names them.
#include "driver/operation_table.h"

#include <gtest/gtest.h>

namespace kestrand {
namespace {

TEST(OperationNames, TableIsTheRuntimes) {
  EXPECT_EQ(operationName(0), "(0)");
  EXPECT_EQ(operationName(35), "(35)");
  EXPECT_EQ(operationName(39), "(39)");
  EXPECT_EQ(operationName(opRemove), "REMOVE");
  EXPECT_EQ(operationName(opSetKeyKey), "SETkeykey");
  EXPECT_EQ(operationName(opBlobGetProp), "BLOB_GET_PROP");
  EXPECT_EQ(operationName(opDestroy), "DESTROY");
  EXPECT_EQ(operationName(105), "");
  EXPECT_EQ(operationName(-1), "");
}

}  // namespace
}  // namespace kestrand
