// SPDX-License-Identifier: MIT
#include "paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace wordfind {
namespace {

// Whether glob holds a character that fnmatch reads as more than itself,
// an escaped one not counted: grep matches a glob without one as a plain
// name (which tells only in how a name's "//" is read).
bool has_wildcards(const std::string& glob) {
  for (std::size_t i = 0; i < glob.size(); ++i) {
    switch (glob[i]) {
      case '\\':
        if (i + 1 < glob.size()) ++i;
        break;
      case '?':
      case '*':
      case '[':
      case ']':
        return true;
      default:
        break;
    }
  }
  return false;
}

// Whether a glob without wildcards, its escapes taken out, is name.
bool same_name(const char* glob, const char* name) {
  for (;; ++glob, ++name) {
    if (glob[0] == '\\' && glob[1] != '\0') ++glob;
    if (*glob != *name) return false;
    if (*glob == '\0') return true;
  }
}

// A folder under a walk, by device and inode, to tell a loop of links.
struct FolderId {
  dev_t device;
  ino_t inode;
  bool operator==(const FolderId&) const = default;
};

// Adds the files under folder that selection searches to paths, by name in
// byte order, into the folders below in their turn; ancestors are the
// folders the walk is in, folder last.
void add_folder(const std::string& folder, const Selection& selection,
                std::vector<FolderId>& ancestors, std::vector<Path>& paths) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) {
    paths.push_back({folder.empty() ? "." : folder, errno});
    return;
  }
  // Each name with whether the folder says it is a regular file, which then
  // needs no stat of its own: it is no link, and no folder to walk. A file
  // that cannot be looked at is reported when it is opened, as a stat would
  // have reported it.
  std::vector<std::pair<std::string, bool>> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      names.emplace_back(entry->d_name, entry->d_type == DT_REG);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  for (const auto& [name, regular] : names) {
    std::string path = joined(folder, name.c_str());
    if (regular) {
      if (!file_skipped(selection.names, name.c_str(), false)) {
        paths.push_back({std::move(path), 0, false, true});
      }
      continue;
    }
    struct stat st {};
    // Under -R what a link names, else the link itself, which is passed by.
    const int rc = selection.dereference ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (rc != 0) {
      // As a file: under -R a link to nothing, or a loop of links.
      if (!file_skipped(selection.names, name.c_str(), false)) paths.push_back({path, errno});
    } else if (S_ISDIR(st.st_mode)) {
      if (folder_skipped(selection.folders, name.c_str(), false)) continue;
      const FolderId id = {st.st_dev, st.st_ino};
      if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) {
        paths.push_back({std::move(path), 0, true});
        continue;
      }
      ancestors.push_back(id);
      add_folder(path, selection, ancestors, paths);
      ancestors.pop_back();
    } else if (S_ISREG(st.st_mode) && !file_skipped(selection.names, name.c_str(), false)) {
      paths.push_back({std::move(path), 0, false, true});
    }
  }
}

// Walks the folder at path, whose stat is st.
void walk(const std::string& path, const struct stat& st, const Selection& selection,
          std::vector<Path>& paths) {
  std::vector<FolderId> ancestors = {{st.st_dev, st.st_ino}};
  add_folder(path, selection, ancestors, paths);
}

}  // namespace

bool glob_matches(const std::string& glob, const char* name, bool anchored) {
  if (!has_wildcards(glob)) {
    // A plain name is looked for after every '/', as grep does.
    for (const char* part = name;; ++part) {
      if (same_name(glob.c_str(), part)) return true;
      if (anchored) return false;
      part = std::strchr(part, '/');
      if (part == nullptr) return false;
    }
  }
  if (::fnmatch(glob.c_str(), name, 0) == 0) return true;
  if (anchored) return false;
  for (const char* p = name; *p != '\0'; ++p) {
    if (p[0] == '/' && p[1] != '/' && ::fnmatch(glob.c_str(), p + 1, 0) == 0) return true;
  }
  return false;
}

bool file_skipped(const std::vector<NameGlob>& globs, const char* name, bool command_line) {
  for (auto glob = globs.rbegin(); glob != globs.rend(); ++glob) {
    if (glob_matches(glob->glob, name, !command_line)) return !glob->include;
  }
  return !globs.empty() && globs.front().include;
}

bool folder_skipped(const std::vector<std::string>& globs, const char* name, bool command_line) {
  return std::any_of(globs.begin(), globs.end(), [&](const std::string& glob) {
    return glob_matches(glob, name, !command_line);
  });
}

int read_globs(const char* path, std::vector<NameGlob>& globs) {
  const bool standard = is_stdin(path);
  const int fd = standard ? STDIN_FILENO : ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::string text;
  char buffer[4096];
  int error = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = errno;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!standard) ::close(fd);
  if (error != 0) return error;
  // As grep: white space at a line's end is dropped, in the C locale's
  // sense, and a line of nothing else is no glob.
  const auto space = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
  };
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t last = end;
    while (last > start && space(text[last - 1])) --last;
    if (last > start) globs.push_back({text.substr(start, last - start), false});
    start = end + 1;
  }
  return 0;
}

std::string without_trailing_slashes(std::string glob) {
  while (glob.size() > 1 && glob.back() == '/') glob.pop_back();
  return glob;
}

std::string joined(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::vector<Path> input_paths(const std::vector<const char*>& operands,
                              const Selection& selection) {
  std::vector<Path> paths;
  if (operands.empty()) {
    struct stat st {};
    if (!selection.recursive) {
      paths.push_back({"-"});
    } else if (::stat(".", &st) != 0) {
      paths.push_back({".", errno});
    } else {
      // The working folder itself is never skipped, as with grep.
      walk("", st, selection, paths);
    }
    return paths;
  }
  for (const char* operand : operands) {
    struct stat st {};
    if (is_stdin(operand) || ::stat(operand, &st) != 0) {
      paths.push_back({operand});
      continue;
    }
    const bool folder = S_ISDIR(st.st_mode);
    if (folder ? folder_skipped(selection.folders, operand, true)
               : file_skipped(selection.names, operand, true)) {
      // grep asks whether to skip a file it has opened: one that cannot be
      // opened is reported all the same. Not blocking, for a named pipe.
      const int fd = ::open(operand, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) {
        paths.push_back({operand});
      } else {
        ::close(fd);
      }
      continue;
    }
    if (selection.recursive && folder) {
      walk(operand, st, selection, paths);
    } else {
      paths.push_back({operand, 0, false, S_ISREG(st.st_mode)});
    }
  }
  return paths;
}

}  // namespace wordfind
