// SPDX-License-Identifier: MIT
// name_list.h: the built-in table of names that namescan reports on.
#ifndef NAMESCAN_NAME_LIST_H_
#define NAMESCAN_NAME_LIST_H_

namespace namescan {

inline constexpr int NAME_COUNT = 85;

// NAME_COUNT names of 3 to 10 printable ASCII bytes, then an empty string
// that ends the list.
extern const char* const name_list[NAME_COUNT + 1];

}  // namespace namescan

#endif  // NAMESCAN_NAME_LIST_H_
