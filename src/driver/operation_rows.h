// Every operation of the driver, one row each: code, the runtime's name, the state
// rule, the facts the entry acts on, and the entry's own work around the handler.
//
// The state rule (OperationRule) in the order E0..E5:
//   E0  post-actions after success (kPost* bits)   E3  OptionFlags set after success
//   E1  OptionFlags the operation needs            E4  OptionFlags cleared after success
//   E2  OptionFlags that must not be set           E5  OptionFlags cleared after a failure
// Facts: kTakesKey, kOneText / kTwoTexts, kTextResult, kRefreshesName, kDeferrable,
// kRunsDuringBuild, kPositionText, kUnsupportedByDesign, kBeforeEverything (operation_table.h).
// The runner (entry_runners.h) is the entry's work around the handler; none runs the
// handler alone. The handlers themselves come from the layers above (src/engine).
#pragma once

#include "driver/entry_runners.h"
#include "driver/operation_table.h"

namespace kestrand {

// clang-format off
inline constexpr std::array<OperationRow, kOperationSlots> kOperationRows = {{
//   code              name                   E0      E1      E2      E3      E4      E5   facts, runner
    {opNone,           "(0)",            {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opAdd,            "ADD",            {  0x11,   0x41,      0,    0x2, 0x1400,      0}, 0, nullptr},
    {opBof,            "BOF",            {     0,   0x21,      0,      0,      0,      0}, 0, nullptr},
    {opBuildFile,      "BUILDfile",      {   0x1,   0xC0,    0x4,      0,      0, 0x2022}, kRefreshesName | kDeferrable, runBuild},
    {opAppend,         "APPEND",         {  0x11,   0x41,      0,      0,      0,      0}, 0, nullptr},
    {opBuildDyn,       "BUILDdyn",       {   0x1,    0x1,    0x4,  0x100,      0,      0}, kTakesKey | kOneText | kDeferrable, runBuild},
    {opBuildKey,       "BUILDkey",       {   0x1,   0xC0,    0x4,      0,      0,      0}, kTakesKey | kDeferrable, runBuild},
    {opClose,          "CLOSE",          {   0x1,    0x1,    0x4,      0,  0x101,      0}, kRunsDuringBuild, runClose},
    {opCommit,         "COMMIT",         {   0x1,    0x5,      0,      0,    0x4,      0}, 0, nullptr},
    {opCopy,           "COPY",           {   0x1,      0,    0x1,      0,      0,      0}, kOneText | kRefreshesName, runCopyOrRename},
    {opCreate,         "CREATE",         {   0x1,      0,    0x1,      0,      0,      0}, kRefreshesName, runCreate},
    {opDelete,         "DELETE",         {   0x1,   0x43,      0,      0,    0x2,      0}, 0, nullptr},
    {opDuplicate,      "DUPLICATE",      {   0x1,   0x41,      0,      0,      0,      0}, 0, nullptr},
    {opEmpty,          "EMPTY",          {   0x1,   0xC1,    0x4,      0,      0,      0}, kRefreshesName, nullptr},
    {opEof,            "EOF",            {     0,   0x21,      0,      0,      0,      0}, 0, nullptr},
    {opGetFileKey,     "GETfilekey",     {  0x11,  0x101,      0,    0x2,  0xA00,    0x2}, kTakesKey, nullptr},
    {opGetFilePtr,     "GETfileptr",     {  0x11,    0x1,      0,    0x2,  0xA00,    0x2}, 0, nullptr},
    {opGetKeyPtr,      "GETkeyptr",      {  0x11,  0x101,      0,    0x2,  0xA00,    0x2}, kTakesKey, nullptr},
    {opHoldFile,       "HOLDfile",       {   0x1,    0x1,      0,  0x800,      0,      0}, 0, runHoldFile},
    {opHoldFileSec,    "HOLDfilesec",    {   0x1,    0x1,      0,  0x800,      0,      0}, 0, runHoldFileSec},
    {opLockFile,       "LOCKfile",       {   0x1,    0x1,   0x10,   0x90,      0,      0}, 0, runLockFile},
    {opLockFileSec,    "LOCKfilesec",    {   0x1,    0x1,   0x10,   0x90,      0,      0}, 0, runLockFileSec},
    {opLogout,         "LOGOUT",         {   0x1,    0x1,    0x4,    0x4,      0,      0}, 0, nullptr},
    {opName,           "NAME",           {     0,      0,      0,      0,      0,      0}, kTextResult | kRefreshesName | kRunsDuringBuild, nullptr},
    {opNext,           "NEXT",           {  0x15,   0x21,      0,    0x2,  0xA00, 0x2022}, 0, nullptr},
    {opOpen,           "OPEN",           {   0x1,      0,    0x1,    0x1,      0,      0}, kRefreshesName, runOpenOrShare},
    {opPack,           "PACK",           {   0x1,   0xC0,    0x4,      0,   0x22, 0x2022}, kRefreshesName | kDeferrable, runBuild},
    {opPointerFile,    "POINTERfile",    {     0,    0x3,      0,      0,      0,      0}, 0, nullptr},
    {opPointerKey,     "POINTERkey",     {     0,  0x103,      0,      0,      0,      0}, kTakesKey, nullptr},
    {opFlush,          "FLUSH",          {   0x1,    0x1,      0,      0,    0x8,      0}, 0, nullptr},
    {opPut,            "PUT",            {  0x11,   0x43,      0,      0, 0x1400,      0}, 0, nullptr},
    {opPrevious,       "PREVIOUS",       {  0x15,   0x21,      0,    0x2,  0xA00, 0x2022}, 0, nullptr},
    {opRecordsFile,    "RECORDSfile",    {     0,    0x1,      0,      0,      0,      0}, 0, nullptr},
    {opRecordsKey,     "RECORDSkey",     {     0,  0x101,      0,      0,      0,      0}, kTakesKey, nullptr},
    {opBuildDynFilter, "BUILDdynfilter", {   0x1,    0x1,    0x4,  0x100,      0,      0}, kTakesKey | kTwoTexts | kDeferrable, runBuild},
    {op35,             "(35)",           {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opRelease,        "RELEASE",        {   0x1,    0x1,      0,      0, 0x1000,      0}, 0, nullptr},
    {opRemove,         "REMOVE",         {   0x1,      0,    0x1,      0,      0,      0}, kRefreshesName, nullptr},
    {opRename,         "RENAME",         {   0x1,      0,    0x1,      0,      0,      0}, kOneText | kRefreshesName, runCopyOrRename},
    {op39,             "(39)",           {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opRollback,       "ROLLBACK",       {   0x1,    0x5,      0,      0,    0x4,      0}, 0, nullptr},
    {opSetFile,        "SETfile",        {  0x25,    0x1,      0, 0x2020,      0, 0x2020}, 0, runSetFile},
    {opSetFileKey,     "SETfilekey",     {  0x25,  0x101,      0, 0x2020,      0, 0x2020}, kTakesKey, runSetFileKey},
    {opSetFilePtr,     "SETfileptr",     {  0x25,    0x1,      0, 0x2020,      0, 0x2020}, 0, runSetFilePtr},
    {opSetKey,         "SETkey",         {  0x25,  0x101,      0, 0x2020,      0, 0x2020}, kTakesKey, runSetKey},
    {opSetKeyKey,      "SETkeykey",      {  0x25,  0x101,      0, 0x2020,      0, 0x2020}, kTakesKey, runSetKey},
    {opSetKeyPtr,      "SETkeyptr",      {  0x25,  0x101,      0, 0x2020,      0, 0x2020}, kTakesKey, runSetKeyPtr},
    {opSetKeyKeyPtr,   "SETkeykeyptr",   {  0x25,  0x101,      0, 0x2020,      0, 0x2020}, kTakesKey, runSetKeyPtr},
    {opShare,          "SHARE",          {   0x1,      0,    0x1,    0x1,      0,      0}, kRefreshesName, runOpenOrShare},
    {opSkip,           "SKIP",           {  0x15,   0x21,      0,      0,    0x2, 0x2022}, 0, nullptr},
    {opUnlock,         "UNLOCK",         {   0x1,   0x11,    0x4,      0,   0x10,      0}, 0, nullptr},
    {opAddFileLen,     "ADDfilelen",     {  0x11,    0x1,      0,      0, 0x1400,      0}, kUnsupportedByDesign, nullptr},
    {opBytes,          "BYTES",          {   0x1,    0x1,      0,      0,      0,      0}, kRefreshesName, runBytes},
    {opGetFilePtrLen,  "GETfileptrlen",  {  0x11,    0x1,      0,    0x2,  0xA00,    0x2}, kUnsupportedByDesign, nullptr},
    {opPutFilePtr,     "PUTfileptr",     {  0x11,   0x41,      0,      0, 0x1400,    0x2}, 0, nullptr},
    {opPutFilePtrLen,  "PUTfileptrlen",  {  0x11,   0x41,      0,      0, 0x1400,    0x2}, kUnsupportedByDesign, nullptr},
    {opStream,         "STREAM",         {   0x1,    0x1,    0x8,    0x8,      0,      0}, 0, nullptr},
    {opDuplicateKey,   "DUPLICATEkey",   {   0x1,  0x101,      0,      0,      0,      0}, kTakesKey, nullptr},
    {opWatch,          "WATCH",          {   0x1,    0x1,      0,  0x200,      0,      0}, 0, nullptr},
    {opAppendLen,      "APPENDlen",      {   0x1,   0x41,      0,      0, 0x1400,      0}, kUnsupportedByDesign, nullptr},
    {opSend,           "SEND",           {   0x1,      0,      0,      0,      0,      0}, kOneText | kTextResult | kRefreshesName, runSend},
    {opPositionFile,   "POSITIONfile",   {   0x1,    0x3,      0,      0,      0,      0}, kTextResult, nullptr},
    {opPositionKey,    "POSITIONkey",    {   0x1,  0x103,      0,      0,      0,      0}, kTakesKey | kTextResult, nullptr},
    {opResetFile,      "RESETfile",      {  0x25,    0x1,      0, 0x2020,      0, 0x2020}, kOneText | kPositionText, runResetFile},
    {opResetKey,       "RESETkey",       {  0x25,  0x101,      0, 0x2020,      0, 0x2020}, kTakesKey | kOneText | kPositionText, runResetKey},
    {opNoMemo,         "NOMEMO",         {     0,    0x1,      0,      0,      0,      0}, 0, nullptr},
    {opRegetFile,      "REGETfile",      {  0x11,    0x1,      0,    0x2,  0xA00,      0}, kOneText | kPositionText, nullptr},
    {opRegetKey,       "REGETkey",       {  0x11,  0x101,      0,    0x2,  0xA00,      0}, kTakesKey | kOneText | kPositionText, nullptr},
    {opNull,           "NULL",           {   0x1,    0x1,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opSetNull,        "SETNULL",        {   0x1,    0x1,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opSetNoNull,      "SETNONULL",      {   0x1,    0x1,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opSetProperty,    "SET_PROPERTY",   {   0x1,      0,      0,      0,      0,      0}, kTwoTexts, runSetProperty},
    {opGetProperty,    "GET_PROPERTY",   {     0,      0,      0,      0,      0,      0}, kOneText | kTextResult | kRefreshesName | kRunsDuringBuild, nullptr},
    {opQueryKey,       "QUERY_KEY",      {     0,  0x101,      0,      0,      0,      0}, 0, nullptr},
    {opQueryView,      "QUERY_VIEW",     {     0,      0,      0,      0,      0,      0}, kBeforeEverything, nullptr},
    {opBlobYield,      "BLOB_YIELD",     {   0x1,    0x1,      0,      0,      0,      0}, 0, nullptr},
    {opBlobTake,       "BLOB_TAKE",      {   0x1,    0x1,      0,      0,      0,      0}, 0, nullptr},
    {opBlobSize,       "BLOB_SIZE",      {     0,    0x3,      0,      0,      0,      0}, 0, nullptr},
    {opBlobGetProp,    "BLOB_GET_PROP",  {   0x1,    0x1,      0,      0,      0,      0}, kTwoTexts, nullptr},
    {opBlobSetProp,    "BLOB_SET_PROP",  {   0x1,    0x1,      0,      0,      0,      0}, kOneText | kTextResult, nullptr},
    {opBuffer,         "BUFFER",         {   0x1,    0x1,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opSetView,        "SETview",        {   0x5,    0x1,      0,   0x20,      0,   0x20}, kUnsupportedByDesign, nullptr},
    {opClear,          "CLEAR",          {     0,      0,      0,      0,      0,      0}, 0, nullptr},
    {opResetViewFile,  "RESETviewfile",  {   0x5,    0x1,      0, 0x2020,      0, 0x2020}, kUnsupportedByDesign, nullptr},
    {opBuildEvent,     "BUILDevent",     {   0x1,   0xC0,    0x4,      0,      0, 0x2022}, kRunsDuringBuild, nullptr},
    {opSetPropertyKey, "SETPROPERTYkey", {   0x1,      0,      0,      0,      0,      0}, kTakesKey | kTwoTexts, nullptr},
    {opGetPropertyKey, "GETPROPERTYkey", {     0,      0,      0,      0,      0,      0}, kTakesKey | kOneText | kTextResult | kRunsDuringBuild, nullptr},
    {opInternal87,     "Internal87",     {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opDoProperty,     "DO_PROPERTY",    {   0x1,      0,      0,      0,      0,      0}, kOneText | kUnsupportedByDesign, nullptr},
    {opDoPropertyKey,  "DOPROPERTYkey",  {   0x1,      0,      0,      0,      0,      0}, kTakesKey | kOneText | kUnsupportedByDesign, nullptr},
    {opDoPropertyBlob, "DOPROPERTYblob", {   0x1,      0,      0,      0,      0,      0}, kOneText | kUnsupportedByDesign, nullptr},
    {opInternal91,     "Internal91",     {     0,      0,      0,      0,      0,      0}, 0, nullptr},
    {opInView,         "INVIEW",         {   0x1,    0x1,  0x100,  0x100,      0,      0}, 0, nullptr},
    {opEndView,        "ENDVIEW",        {   0x1,    0x1,      0,      0,  0x100,      0}, 0, nullptr},
    {opInternal94,     "Internal94",     {   0x1,      0,    0x1,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opCountRecords,   "COUNTRECORDS",   {     0,    0x1,      0,      0,      0,      0}, 0, nullptr},
    {opGetNulls,       "GETNULLS",       {   0x1,    0x3,      0,      0,      0,      0}, kTextResult | kUnsupportedByDesign, nullptr},
    {opSetNulls,       "SETNULLS",       {   0x1,    0x1,      0,      0,      0,      0}, kOneText | kUnsupportedByDesign, nullptr},
    {opGetState,       "GETSTATE",       {     0,      0,      0,      0,      0,      0}, 0, nullptr},
    {opRestoreState,   "RESTORESTATE",   {     0,      0,      0,      0,      0,      0}, 0, nullptr},
    {opInternal100,    "Internal100",    {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opInternal101,    "Internal101",    {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opFreeState,      "FREESTATE",      {     0,      0,      0,      0,      0,      0}, 0, nullptr},
    {opSqlCallback,    "SQLCALLBACK",    {     0,      0,      0,      0,      0,      0}, kUnsupportedByDesign, nullptr},
    {opDestroy,        "DESTROY",        {     0,      0,      0,      0,      0,      0}, 0, nullptr},
}};
// clang-format on

constexpr bool rowsAreInCodeOrder() {
  // Checks every slot against the code its row carries. If a row were dropped or swapped, the rows
  // after it would sit in slots whose index differs from their code, and the check would return
  // false.
  for (std::size_t code = 0; code < kOperationSlots; ++code)
    if (kOperationRows[code].code != int32_t(code)) return false;
  // Reached only when every one of the kOperationSlots rows carries its own index as its code.
  return true;
}
// operationRow indexes kOperationRows directly by code, so a misplaced row would make a code run
// another operation's state rule, facts and runner. This assertion stops the build instead,
// whenever a row is added, removed or reordered without keeping codes and positions equal.
static_assert(rowsAreInCodeOrder(), "one row per code, in code order");

}  // namespace kestrand
