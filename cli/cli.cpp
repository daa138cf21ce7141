// SPDX-License-Identifier: MIT
#include "cli.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace cli {

int finish_output(std::FILE* out, std::FILE* err, const char* program, int status) {
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  const int reason = errno;
  if (flushed && std::ferror(out) == 0) {
    return status;
  }
  // An earlier failed write leaves the error flag but may have lost errno.
  if (reason != 0) {
    std::fprintf(err, "%s: write error: %s\n", program, std::strerror(reason));
  } else {
    std::fprintf(err, "%s: write error\n", program);
  }
  return exit_write_error;
}

unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  // sysconf, not std::thread, which would bring the C++ runtime library into
  // every program that links this one.
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  return cores > 0 ? static_cast<unsigned>(cores) : 1;
}

}  // namespace cli
