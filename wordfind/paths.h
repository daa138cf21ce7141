// SPDX-License-Identifier: MIT
// paths.h: the inputs a run's operands name: each as it stands, or under -r
// the regular files below each folder, sorted by name; kept or skipped by
// the globs of --include, --exclude, --exclude-from and --exclude-dir, as
// GNU grep keeps or skips them.
#ifndef WORDFIND_PATHS_H_
#define WORDFIND_PATHS_H_

#include <cstring>
#include <string>
#include <vector>

namespace wordfind {

inline bool is_stdin(const char* path) { return std::strcmp(path, "-") == 0; }

// An input to search: a path, or "-" for standard input; with error set, a
// file or folder under -r that could not be read, reported in its turn; with
// loop set, a folder under -r that is its own ancestor, warned of in its
// turn and not entered. regular says that it was a regular file when the
// walk or the operand's stat looked at it (it may be none by the time it is
// opened).
struct Path {
  std::string name;
  int error = 0;
  bool loop = false;
  bool regular = false;
};

// A glob of --include or --exclude, or a line of --exclude-from's file.
struct NameGlob {
  std::string glob;
  bool include;  // else the files it matches are skipped
};

// Which files the operands name, and how folders are walked.
struct Selection {
  // The globs of file names in the order given: of those that match a name,
  // the last decides; when none does, the file is searched unless the first
  // glob is an --include. None: every file is.
  std::vector<NameGlob> names;
  // Folders whose name matches one of these are not entered (nor searched
  // as files), trailing slashes dropped.
  std::vector<std::string> folders;
  bool recursive = false;
  bool dereference = false;  // -R: every symbolic link followed
};

// Whether glob matches name as fnmatch with no flags matches (a '*' or a
// '?' matches a '/' or a leading '.' too): anchored, the whole name; else
// (a name given on the command line) the whole name or any part of it that
// follows a '/'.
bool glob_matches(const std::string& glob, const char* name, bool anchored);

// Whether a file of this name is skipped by globs, the name given on the
// command line (matched by its end, as glob_matches) or found in a folder
// (its own name in the folder, matched whole).
bool file_skipped(const std::vector<NameGlob>& globs, const char* name, bool command_line);

// Whether a folder of this name is skipped by the globs of --exclude-dir.
bool folder_skipped(const std::vector<std::string>& globs, const char* name, bool command_line);

// Adds the globs of the file at path ("-" for standard input), one a line
// with trailing white space dropped and blank lines passed by, as globs of
// files skipped. Returns 0, or errno's value when it cannot be read.
int read_globs(const char* path, std::vector<NameGlob>& globs);

// glob with its trailing slashes dropped, as --exclude-dir takes it ("/"
// stays).
std::string without_trailing_slashes(std::string glob);

// The path of name in folder, for a folder given as "" the name alone.
std::string joined(const std::string& folder, const char* name);

// The inputs the operands name, in order: each as it is, or under
// selection.recursive a folder's regular files, by name in byte order, into
// the folders below in their turn; with no operand standard input, or
// under -r the working folder, its files named as they stand in it. An
// operand that cannot be looked at is kept, to be reported when it is
// opened; "-" is never skipped.
std::vector<Path> input_paths(const std::vector<const char*>& operands, const Selection& selection);

}  // namespace wordfind

#endif  // WORDFIND_PATHS_H_
