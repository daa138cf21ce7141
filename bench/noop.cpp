// SPDX-License-Identifier: MIT
// The floor for a whole-process figure: a program that prints one line.
#include <cstdio>

int main() {
  std::puts("Returns 'Levenstein Distance' of two strings on command line.");
  return 0;
}
