// A table's stored definition as JSON: complete enough to make the same table again.
// Texts are UTF-8 (names are stored in Windows-1252, which every one of them comes
// back to). The shape:
//
//   {
//     "table": "CUSTOMERS",              the table's name
//     "oem": false,                       strings kept in code page 437
//     "recordLength": 112,
//     "fields": [                         in declaration order; a field's number is its
//       {                                 1-based position here
//         "name": "ID",
//         "type": "LONG",                 BYTE SHORT USHORT DATE TIME LONG ULONG SREAL
//                                         REAL DECIMAL STRING CSTRING PSTRING GROUP (or,
//                                         over another field, any type of the runtime)
//         "offset": 0,                    in the record
//         "size": 4,                      all elements
//         "elements": 1,                  product of the dimensions
//         "over": false,                  lies over an earlier field
//         "group": null,                  number of the GROUP it belongs to, or null
//         "groupEntries": 0,              GROUP: the entries that follow and belong to it
//         "places": 2, "digits": 9,       DECIMAL and PDECIMAL only
//         "length": 20, "picture": ""     STRING, CSTRING and PSTRING only: one element's
//       }, ...                            declared length, the picture without its sign
//     ],
//     "memos": [                          memos and BLOBs in declaration order
//       {"label": "NOTES", "externalName": null, "size": 200, "binary": false,
//        "blob": false}, ...
//     ],
//     "keys": [                           in key-number order
//       {"label": "K_ID", "externalName": null,
//        "dup": false, "opt": false, "nocase": false, "primary": true,
//        "index": false,                  an INDEX: not kept up to date by writes
//        "dynamic": false,                an INDEX without components
//        "passed": false,                 the declaration's flag 0x0008
//        "components": [{"field": 1, "name": "ID", "descending": false}, ...]}, ...
//     ]
//   }
//
// An absent external name is null, an empty one "": the file tells them apart.
#pragma once

#include <string>

#include "app/kst/table_definition.h"

namespace kestrand::kst {

std::string definitionJson(const TableDefinition& definition, int indent = 0);

}  // namespace kestrand::kst
