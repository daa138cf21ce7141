// SPDX-License-Identifier: MIT
// The Python module wordmatch: the library's list search over a list of str
// (measured in characters) or of bytes (measured in bytes).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cli.h"

namespace py = pybind11;

namespace {

// What a list or a key holds: text or bytes.
enum class Kind { none, text, bytes };

const char* kind_name(Kind kind) { return kind == Kind::text ? "str" : "bytes"; }

// Appends a word's bytes to out: a str as UTF-8, its U+DC80..U+DCFF (stray
// bytes read with surrogateescape) back as those bytes; bytes, bytearray and
// memoryview as they are. Returns the kind, or Kind::none for anything else.
// Throws UnicodeEncodeError (a ValueError) for any other lone surrogate.
Kind append_bytes(py::handle item, std::string& out) {
  PyObject* object = item.ptr();
  if (PyUnicode_Check(object) != 0) {
    // Most strings have a UTF-8 form of their own; one with surrogates has
    // none, and goes through surrogateescape.
    Py_ssize_t size = 0;
    if (const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size)) {
      out.append(utf8, static_cast<std::size_t>(size));
      return Kind::text;
    }
    PyErr_Clear();
    const py::object encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape"));
    if (!encoded) throw py::error_already_set();
    out.append(PyBytes_AsString(encoded.ptr()),
               static_cast<std::size_t>(PyBytes_Size(encoded.ptr())));
    return Kind::text;
  }
  if (PyBytes_Check(object) != 0) {
    out.append(PyBytes_AsString(object), static_cast<std::size_t>(PyBytes_Size(object)));
    return Kind::bytes;
  }
  if (PyByteArray_Check(object) != 0 || PyMemoryView_Check(object) != 0) {
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(item).request();
    if (info.itemsize != 1 || info.ndim > 1) return Kind::none;
    out.append(static_cast<const char*>(info.ptr), static_cast<std::size_t>(info.size));
    return Kind::bytes;
  }
  return Kind::none;
}

// The TypeError for an item of another type than str or bytes.
py::type_error not_a_word(py::handle item, const std::string& what) {
  return py::type_error(what + " is " + py::str(py::type::of(item)).cast<std::string>() +
                        ", not str or bytes");
}

// The limit of a search: the key's threshold, or 0..MAX_WORD_LEN.
std::int16_t limit_of(const py::object& limit) {
  if (limit.is_none()) return wordmatch::KEY_THRESHOLD;
  const long l = limit.cast<long>();
  if (l < 0 || l > wordmatch::MAX_WORD_LEN) {
    throw py::value_error("limit must be None or 0 to 40, not " + std::to_string(l));
  }
  return static_cast<std::int16_t>(l);
}

// A list of words held once, as UTF-8 or as bytes, one buffer for all.
class WordList {
 public:
  explicit WordList(const py::iterable& words) {
    std::size_t index = 0;
    for (const py::handle item : words) {
      const Kind kind = append_bytes(item, data_);
      if (kind == Kind::none) throw not_a_word(item, "item " + std::to_string(index));
      if (kind_ == Kind::none) kind_ = kind;
      if (kind != kind_) {
        throw py::type_error("item " + std::to_string(index) + " is " + kind_name(kind) +
                             " in a list of " + kind_name(kind_));
      }
      ends_.push_back(data_.size());
      ++index;
    }
    make_views();
  }

  // From a pickled state, checked, so that a damaged one cannot point past
  // the buffer.
  WordList(Kind kind, std::string data, std::vector<std::size_t> ends)
      : kind_(kind), data_(std::move(data)), ends_(std::move(ends)) {
    const bool sound = (kind_ == Kind::none) == ends_.empty() &&
                       std::is_sorted(ends_.begin(), ends_.end()) &&
                       (ends_.empty() || ends_.back() == data_.size());
    if (!sound) throw py::value_error("not the state of a WordList");
    make_views();
  }

  // The views point into data_, so a copy or a move makes its own.
  WordList(const WordList& other) : kind_(other.kind_), data_(other.data_), ends_(other.ends_) {
    make_views();
  }
  WordList(WordList&& other)
      : kind_(other.kind_), data_(std::move(other.data_)), ends_(std::move(other.ends_)) {
    make_views();
  }
  WordList& operator=(const WordList&) = delete;
  WordList& operator=(WordList&&) = delete;
  ~WordList() = default;

  std::size_t size() const { return views_.size(); }
  Kind kind() const { return kind_; }
  const std::string& data() const { return data_; }
  const std::vector<std::size_t>& ends() const { return ends_; }

  // Word i as given: a str decoded with surrogateescape, or bytes.
  py::object item(std::size_t i) const {
    const std::string_view w = views_[i];
    if (kind_ == Kind::text) {
      PyObject* s =
          PyUnicode_DecodeUTF8(w.data(), static_cast<Py_ssize_t>(w.size()), "surrogateescape");
      if (s == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(s);
    }
    return py::bytes(w.data(), w.size());
  }

  // The key's bytes, checked against the list's kind.
  std::string key_bytes(py::handle key) const {
    std::string bytes;
    const Kind kind = append_bytes(key, bytes);
    if (kind == Kind::none) throw not_a_word(key, "the key");
    if (kind_ != Kind::none && kind != kind_) {
      throw py::type_error(std::string("the key is ") + kind_name(kind) + ", the list's words " +
                           kind_name(kind_));
    }
    return bytes;
  }

  wordmatch::Reading reading(bool ignore_case) const {
    wordmatch::Reading r;
    r.characters = kind_ == Kind::text;
    r.fold_case = ignore_case;
    return r;
  }

  // The words nearest key, ranked by distance and then index: the first k,
  // or all within the limit when k is SIZE_MAX. Needs no Python.
  std::vector<wordmatch::Nearest> search(std::string_view key, std::int16_t limit, std::size_t k,
                                         wordmatch::Reading reading) const {
    const std::size_t n = views_.size();
    std::vector<wordmatch::Nearest> result;
    if (k <= kHeld) {
      // The library keeps the first k in order as it goes.
      result.resize(std::min(k, n));
      result.resize(wordmatch::nearest_words(key, limit, views_.data(), n, 0, result.data(), 0,
                                             result.size(), reading));
      return result;
    }
    // Many or all: a part at a time, all of each part's hits, then put in
    // the library's ranking order and cut.
    std::vector<wordmatch::Nearest> part(kPart);
    for (std::size_t start = 0; start < n; start += kPart) {
      const std::size_t size = std::min(kPart, n - start);
      const std::size_t got = wordmatch::nearest_words(key, limit, views_.data() + start, size,
                                                       start, part.data(), 0, size, reading);
      result.insert(result.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(got));
    }
    std::sort(result.begin(), result.end(), wordmatch::ranks_before);
    if (result.size() > k) result.resize(k);
    return result;
  }

  py::list results(const std::vector<wordmatch::Nearest>& found) const {
    py::list out;
    for (const wordmatch::Nearest& f : found) {
      out.append(py::make_tuple(item(f.position), f.distance, f.position));
    }
    return out;
  }

 private:
  // Up to this many asked for, the library's own top-k keeps them.
  static constexpr std::size_t kHeld = 1024;
  static constexpr std::size_t kPart = 256;

  void make_views() {
    views_.clear();
    views_.reserve(ends_.size());
    std::size_t start = 0;
    for (const std::size_t end : ends_) {
      views_.emplace_back(data_.data() + start, end - start);
      start = end;
    }
  }

  Kind kind_ = Kind::none;
  std::string data_;
  std::vector<std::size_t> ends_;
  std::vector<std::string_view> views_;
};

std::size_t count_of(const py::object& k) {
  if (k.is_none()) return SIZE_MAX;
  const long n = k.cast<long>();
  if (n < 0) throw py::value_error("k must be None or 0 or more, not " + std::to_string(n));
  return static_cast<std::size_t>(n);
}

py::list nearest(const WordList& list, const py::object& key, const py::object& k,
                 const py::object& limit, bool ignore_case) {
  const std::string bytes = list.key_bytes(key);
  const std::int16_t l = limit_of(limit);
  const std::size_t count = count_of(k);
  std::vector<wordmatch::Nearest> found;
  {
    const py::gil_scoped_release release;
    found = list.search(bytes, l, count, list.reading(ignore_case));
  }
  return list.results(found);
}

py::list nearest_many(const WordList& list, const py::iterable& keys, const py::object& k,
                      const py::object& limit, bool ignore_case, long workers) {
  if (workers < 0) throw py::value_error("workers must be 0 or more");
  std::vector<std::string> key_bytes;
  for (const py::handle key : keys) key_bytes.push_back(list.key_bytes(key));
  const std::int16_t l = limit_of(limit);
  const std::size_t count = count_of(k);
  const wordmatch::Reading reading = list.reading(ignore_case);
  std::vector<std::vector<wordmatch::Nearest>> found(key_bytes.size());
  {
    const py::gil_scoped_release release;
    const std::size_t threads =
        std::min<std::size_t>(workers == 0 ? cli::usable_cpus() : static_cast<std::size_t>(workers),
                              std::max<std::size_t>(key_bytes.size(), 1));
    std::atomic<std::size_t> next = 0;
    std::exception_ptr error;
    std::atomic<bool> failed = false;
    const auto work = [&] {
      try {
        for (std::size_t i = next++; i < key_bytes.size() && !failed; i = next++) {
          found[i] = list.search(key_bytes[i], l, count, reading);
        }
      } catch (...) {
        if (!failed.exchange(true)) error = std::current_exception();
      }
    };
    std::vector<std::thread> pool;
    try {
      for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    } catch (...) {
      // Fewer threads than asked for still do all the work.
    }
    work();
    for (std::thread& t : pool) t.join();
    if (error) std::rethrow_exception(error);
  }
  py::list out;
  for (const std::vector<wordmatch::Nearest>& f : found) out.append(list.results(f));
  return out;
}

}  // namespace

PYBIND11_MODULE(_wordmatch, m) {
  m.doc() = "The nearest words to a key in a list of words, by Levenshtein distance.";
  m.attr("__version__") = WORDMATCH_VERSION;
  m.attr("MAX_WORD_LEN") = wordmatch::MAX_WORD_LEN;

  m.def(
      "threshold",
      [](long n) {
        if (n < 0 || n > wordmatch::MAX_WORD_LEN) {
          throw py::value_error("n must be 0 to 40, not " + std::to_string(n));
        }
        return wordmatch::match_threshold(static_cast<std::int16_t>(n));
      },
      py::arg("n"),
      "The number of edits allowed for a key of n units: (n + 2) // 4 + 1, n from 0 to 40.");

  py::class_<WordList>(m, "WordList",
                       "A list of words, all str (measured in characters) or all bytes "
                       "(measured in bytes), held once, immutable.")
      .def(py::init<const py::iterable&>(), py::arg("words"),
           "Takes the words of any iterable of str, or of bytes-like objects.")
      .def("__len__", &WordList::size)
      .def(
          "__getitem__",
          [](const WordList& w, long i) {
            const long n = static_cast<long>(w.size());
            if (i < 0) i += n;
            if (i < 0 || i >= n) throw py::index_error("WordList index out of range");
            return w.item(static_cast<std::size_t>(i));
          },
          py::arg("index"))
      .def("__iter__",
           [](const WordList& w) {
             py::list items;
             for (std::size_t i = 0; i < w.size(); ++i) items.append(w.item(i));
             return py::iter(items);
           })
      .def("__repr__",
           [](const WordList& w) {
             return "<wordmatch.WordList of " + std::to_string(w.size()) + " " +
                    (w.kind() == Kind::bytes ? "bytes" : "str") + " words>";
           })
      .def("nearest", &nearest, py::arg("key"), py::arg("k") = 10, py::kw_only(),
           py::arg("limit") = py::none(), py::arg("ignore_case") = false,
           "The words nearest key, as (word, distance, index), by distance and then index: the "
           "first k, or all within the limit when k is None. limit is the most edits, 0 to 40, "
           "or None for the key's threshold; a word is taken when its length also differs from "
           "the key's by at most the limit. Words are compared on their first 40 units.")
      .def("nearest_many", &nearest_many, py::arg("keys"), py::arg("k") = 10, py::kw_only(),
           py::arg("limit") = py::none(), py::arg("ignore_case") = false, py::arg("workers") = 0,
           "nearest for each key, one list a key, searched on workers threads (0: one for each "
           "CPU the process may use) without the GIL; the same at any workers.")
      .def(py::pickle(
          [](const WordList& w) {
            return py::make_tuple(static_cast<int>(w.kind()), py::bytes(w.data()), w.ends());
          },
          [](const py::tuple& state) {
            const int kind = state.size() == 3 ? state[0].cast<int>() : -1;
            if (kind < 0 || kind > static_cast<int>(Kind::bytes)) {
              throw py::value_error("not the state of a WordList");
            }
            return WordList(static_cast<Kind>(kind), state[1].cast<std::string>(),
                            state[2].cast<std::vector<std::size_t>>());
          }));

  m.def(
      "distance",
      [](const py::object& a, const py::object& b, bool ignore_case) {
        const WordList list(py::make_tuple(b));
        const std::string key = list.key_bytes(a);
        const std::vector<wordmatch::Nearest> found =
            list.search(key, wordmatch::MAX_WORD_LEN, 1, list.reading(ignore_case));
        return found.front().distance;
      },
      py::arg("a"), py::arg("b"), py::kw_only(), py::arg("ignore_case") = false,
      "The Levenshtein distance of two str (in characters) or two bytes, over their first 40 "
      "units.");
}
