// SPDX-License-Identifier: MIT
#include <cstdio>

#include "cli.h"
#include "name_list.h"
#include "report.h"

// Reports on the built-in table to stdout; cli::finish_output settles the exit status.
int main() {
  return cli::finish_output(stdout, stderr, "namescan",
                            namescan::write_report(namescan::name_list, stdout));
}
