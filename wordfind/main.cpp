// SPDX-License-Identifier: MIT
#include <malloc.h>

#include <cstdio>

#include "cli.h"
#include "wordfind.h"

int main(int argc, char** argv) {
  // One malloc arena for every thread: the searching threads allocate
  // little, and an arena of their own each costs more to set up than it saves.
  mallopt(M_ARENA_MAX, 1);
  return cli::finish_output(stdout, stderr, "wordfind", wordfind::run(argc, argv, stdout, stderr));
}
