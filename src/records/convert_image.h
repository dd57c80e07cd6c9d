// The record image of a table with the OEM attribute is stored with its strings in the
// OEM character set and handed to the program in the ANSI set; convertImage turns one
// form into the other, in place, before a record is stored and after it is read.
//
// Each field is converted once, through its own descriptor: fields that lie over
// another one are skipped (their bytes are converted as the field below), and a GROUP
// is left to the descriptors of its members. Per field:
//   STRING    every byte
//   CSTRING   the characters before the first NUL
//   PSTRING   the characters its length byte counts, at most the field's size less one;
//             the length byte itself is a number and stays
//   others    nothing: numbers are never converted
// An array of CSTRING or PSTRING is converted element by element, each element being a
// string of its own.
#pragma once

#include <cstdint>
#include <span>

#include "driver/field_descriptor.h"

namespace kestrand {

void convertImage(std::span<const FieldDescriptor> fields, uint8_t* image, bool towardsOem);

}  // namespace kestrand
