/*
 * Tests describeFile, which writes a context's declaration back as source-style text. The FILE
 * line carries the driver, masked owner, name and attributes; one line follows for each key and
 * memo, then a RECORD block whose fields step two columns right for each group level, closed by
 * one END for each open group, for RECORD and for FILE. DeclaredFile supplies the declaration, and
 * a NAME call creates the context the description is taken from.
 */
#include "driver/file_description.h"

#include <gtest/gtest.h>

#include <string>

#include "filelayer/field_types.h"
#include "filelayer/operation_code.h"
#include "support/declared_file.h"

namespace kestrand {
namespace {

using testing_support::DeclaredFile;
using testing_support::DriverTest;
using testing_support::field;

class FileDescriptionTest : public DriverTest {};

// text must be no longer than width, since the padding length is width minus its size.
std::string pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

TEST_F(FileDescriptionTest, DescribesTheDeclarationAsTheProgramWroteIt) {
  DeclaredFile file;
  file.nameVariable = "A.KST\\!T    ";  // fixed length: described with its padding
  // The block name covers all 12 characters, so the FILE line keeps the padding, while
  // NAME('A.KST\\!T') is written clipped.
  file.block.name = {file.nameVariable.c_str(), 12};
  FieldDeclaration id = field(kTypeLong, 0, 4, "ID");
  // NAME('...') is written only when the external name differs from the label by more than letter
  // case.
  id.externalName = "Id";  // differs from the label only in case: no NAME
  FieldDeclaration name = field(kTypeString, 4, 10, "NAME");
  name.picture = "@s10";
  name.externalName = "CUSTNAME";
  FieldDeclaration amount = field(kTypeDecimal, 14, 4, "AMOUNT");
  amount.places = 2;
  FieldDeclaration codes = field(kTypeByte, 24, 1, "CODES");
  // Dimensions {3, 2, 0, 0} come out as DIM(3,2): zero dimensions are dropped.
  codes.dimensions = {3, 2, 0, 0};
  // REC groups the 7 fields after it and ADDR the 2 after it; ALIAS has NAME's offset and size, so
  // it is written with OVER(NAME).
  file.declareRecord({field(kTypeGroup, 0, 30, "REC", 7), id, name, field(kTypeString, 4, 10, "ALIAS"), amount,
                      field(kTypeGroup, 18, 12, "ADDR", 2), field(kTypeCString, 18, 6, "ZIP"), codes},
                     30);
  // {-2, 1} comes out as -NAME,+ID: the sign gives the direction and the magnitude picks the
  // field.
  file.addKey("BYNAME", kKeyDup | kKeyNoCase, {-2, 1}, "NAMEKEY");
  file.addMemo("PIC", 0, kMemoBlob | kMemoBinary, "PICTURE");
  file.block.attributes = kAttrCreate | kAttrReclaim;
  const std::string owner = "secret";
  // The owner is written as ****** and never as its text.
  file.block.owner = {owner.c_str(), -1};
  const std::string options = "/ALLOWDETAILS";
  file.block.driverOptions = {options.c_str(), -1};
  file.call(opName);  // makes the context
  ASSERT_NE(file.context(), nullptr);

  // BYID, DYN and NOTES come from DeclaredFile's own declaration. Key and memo types start at
  // column 20, field types at column 22 plus 2 for each group level, and each END steps back two
  // columns.
  const std::string expected =
      "A.KST\\!T          FILE,DRIVER('KESTRAND','/ALLOWDETAILS'),OWNER(******),NAME('A.KST\\!T'),CREATE,RECLAIM\r\n"
      "BYID                KEY(+ID)\r\n"
      "DYN                 INDEX()\r\n"
      "BYNAME              KEY(-NAME,+ID),DUP,NOCASE,NAME('NAMEKEY')\r\n"
      "NOTES               MEMO(8)\r\n"
      "PIC                 BLOB,NAME('PICTURE'),BINARY\r\n"
      "                    RECORD\r\n" +
      pad("ID", 22) + "LONG\r\n" +
      pad("NAME", 22) + "STRING(@s10),NAME('CUSTNAME')\r\n" +
      pad("ALIAS", 22) + "STRING(10), OVER(NAME)\r\n" +
      pad("AMOUNT", 22) + "DECIMAL(7,2)\r\n" +
      pad("ADDR", 22) + "GROUP\r\n" +
      pad("ZIP", 24) + "CSTRING(6)\r\n" +
      pad("CODES", 24) + "BYTE, DIM(3,2)\r\n" +
      std::string(22, ' ') + "END\r\n" +
      std::string(20, ' ') + "END\r\n" +
      std::string(18, ' ') + "END\r\n\r\n";
  EXPECT_EQ(describeFile(*file.context(), "KESTRAND"), expected);
}

TEST_F(FileDescriptionTest, LongLabelsKeepOneSpaceAndAFileWithoutFieldsEndsAtOnce) {
  DeclaredFile file;
  // Without fields, RECORD is followed at once by its END.
  file.declareNoRecord();
  file.declareNoKeysOrMemos();
  // A 20-character label fills the label column, yet one space still separates it from KEY.
  file.addKey("A_KEY_LABEL_OF_20_CH", kKeyPrimary | kKeyOpt, {});
  file.call(opName);
  ASSERT_NE(file.context(), nullptr);
  const std::string expected = file.nameVariable + " FILE,DRIVER('KESTRAND'),NAME('C:\\DATA\\SHOP.KST\\!CUSTOMERS')\r\n" +
                               "A_KEY_LABEL_OF_20_CH KEY(),OPT,PRIMARY\r\n" + std::string(20, ' ') + "RECORD\r\n" +
                               std::string(20, ' ') + "END\r\n" + std::string(18, ' ') + "END\r\n\r\n";
  EXPECT_EQ(describeFile(*file.context(), "KESTRAND"), expected);
}

}  // namespace
}  // namespace kestrand
