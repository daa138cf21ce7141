// SPDX-License-Identifier: MIT
#include <cstdio>

#include "cli.h"
#include "wordfind.h"

int main(int argc, char** argv) {
  return cli::finish_output(stdout, stderr, "wordfind", wordfind::run(argc, argv, stdout, stderr));
}
