/*
 * Checks that formatTextPicture pads or cuts a text to the width of an S picture, with or without
 * its "@" and in either case. Any other picture returns the text unchanged.
 */
#include "runtime/picture_text.h"

#include <gtest/gtest.h>

namespace kestrand::runtime {
namespace {

TEST(PictureTextTest, TextPicturesSetTheWidth) {
  EXPECT_EQ(formatTextPicture("abc", "@s5"), "abc  ");
  EXPECT_EQ(formatTextPicture("abcdef", "@S4"), "abcd");
  EXPECT_EQ(formatTextPicture("abc", "s2"), "ab");  // as stored, without its "@"
  EXPECT_EQ(formatTextPicture("abc", "@S0"), "");
}

TEST(PictureTextTest, OtherPicturesLeaveTheText) {
  for (const char* picture : {"@n9.2", "@d6", "@s", "@s1x", "@s99999999999", ""}) {
    SCOPED_TRACE(picture);
    EXPECT_EQ(formatTextPicture("abc", picture), "abc");
  }
}

}  // namespace
}  // namespace kestrand::runtime
