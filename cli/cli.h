// SPDX-License-Identifier: MIT
// cli.h: what the programs share about ending a run, and the CPUs they may
// run on.
#ifndef CLI_CLI_H_
#define CLI_CLI_H_

#include <cstdio>

namespace cli {

// The programs' exit statuses.
enum exit_status : int {
  exit_ok = 0,           // the run did its job
  exit_usage = 1,        // wordgap: missing or unusable words
  exit_write_error = 2,  // the output could not be written
};

// Flushes out and returns status when everything written to it got through.
// Otherwise writes one line "PROGRAM: write error: REASON" to err and returns
// exit_write_error.
int finish_output(std::FILE* out, std::FILE* err, const char* program, int status);

// The CPUs this process may run on, as nproc counts them: its affinity mask,
// else every core, at least 1.
unsigned usable_cpus();

}  // namespace cli

#endif  // CLI_CLI_H_
