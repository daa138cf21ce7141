// SPDX-License-Identifier: MIT
// wordgap.h: the two-word command as a function of its arguments.
#ifndef WORDGAP_WORDGAP_H_
#define WORDGAP_WORDGAP_H_

#include <cstdio>

namespace wordgap {

// Runs the command on argv[0..argc) and writes its messages to out: the
// banner, then the usage text when fewer than two words are given, else the
// echo, the length limit and the verdict on argv[1] and argv[2]. A word
// longer than wordmatch::MAX_PAIR_WORD_LEN is refused after the banner.
// Returns cli::exit_usage for missing or refused words, else cli::exit_ok.
// Does not flush out.
int run(int argc, const char* const* argv, std::FILE* out);

}  // namespace wordgap

#endif  // WORDGAP_WORDGAP_H_
