// SPDX-License-Identifier: MIT
#include <cstdio>

#include "cli.h"
#include "wordgap.h"

// Turns the status from `run` into the process's exit status through `finish_output`.
int main(int argc, char** argv) {
  return cli::finish_output(stdout, stderr, "wordgap", wordgap::run(argc, argv, stdout));
}
