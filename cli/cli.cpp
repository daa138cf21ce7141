// SPDX-License-Identifier: MIT
#include "cli.h"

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

}  // namespace cli
