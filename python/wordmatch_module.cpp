// SPDX-License-Identifier: MIT
// The Python module wordmatch: the library's list search over a list of str
// (measured in characters) or of bytes (measured in bytes), words compared
// whole unless max_length cuts them.
#include <Python.h>
#include <fcntl.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli.h"
#include "pool.h"

namespace py = pybind11;

namespace {

// An int argument taken as any object, so that the function gives a wrong one
// Python's error, naming the argument, where pybind11 would give its own; the
// name is what help() shows.
template <bool optional>
struct IntArg {
  py::object value;
};

// A bool argument taken so too.
struct BoolArg {
  py::object value;
};

// A number argument taken so too, or None.
struct NumberArg {
  py::object value;
};

}  // namespace

namespace pybind11::detail {
template <bool optional>
struct type_caster<IntArg<optional>> {
  PYBIND11_TYPE_CASTER(IntArg<optional>, const_name<optional>("Optional[int]", "int"));
  bool load(handle source, bool) {
    value.value = reinterpret_borrow<object>(source);
    return true;
  }
};
template <>
struct type_caster<BoolArg> {
  PYBIND11_TYPE_CASTER(BoolArg, const_name("bool"));
  bool load(handle source, bool) {
    value.value = reinterpret_borrow<object>(source);
    return true;
  }
};
template <>
struct type_caster<NumberArg> {
  PYBIND11_TYPE_CASTER(NumberArg, const_name("Optional[float]"));
  bool load(handle source, bool) {
    value.value = reinterpret_borrow<object>(source);
    return true;
  }
};
}  // namespace pybind11::detail

namespace {

const char* type_name(py::handle object) { return Py_TYPE(object.ptr())->tp_name; }

// An int argument as range() takes one, by __index__, but not a bool: k=True
// is a slip rather than 1. Sets overflow to -1 or 1 for a value out of
// long long's range, and returns its end.
long long int_of(py::handle value, const char* name, bool optional, int& overflow) {
  if (PyBool_Check(value.ptr()) != 0 || PyIndex_Check(value.ptr()) == 0) {
    throw py::type_error(std::string(name) + " must be " +
                         (optional ? "None or an int" : "an int") + ", not " + type_name(value));
  }
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  const long long n = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (n == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (overflow != 0) return overflow < 0 ? LLONG_MIN : LLONG_MAX;
  return n;
}

// The ValueError for an int out of range; the value is shown when it is one
// of a sensible size.
py::value_error out_of_range(const char* name, const char* expected, long long n, int overflow) {
  std::string message = std::string(name) + " must be " + expected;
  if (overflow == 0) message += ", not " + std::to_string(n);
  return py::value_error(message);
}

// The value of an int argument from lo to hi; expected says that range.
long long bounded(py::handle value, const char* name, bool optional, const char* expected,
                  long long lo, long long hi) {
  int overflow = 0;
  const long long n = int_of(value, name, optional, overflow);
  if (n < lo || n > hi) throw out_of_range(name, expected, n, overflow);
  return n;
}

// A bool argument: True or False, or numpy's bool, but nothing else that has a
// truth value: transpositions=1 or "no" is a slip.
bool flag_of(py::handle value, const char* name) {
  PyObject* object = value.ptr();
  if (PyBool_Check(object) != 0) return object == Py_True;
  const std::string_view type = type_name(value);
  if (type == "numpy.bool_" || type == "numpy.bool") {
    const int truth = PyObject_IsTrue(object);
    if (truth < 0) throw py::error_already_set();
    return truth != 0;
  }
  throw py::type_error(std::string(name) + " must be a bool, not " + type_name(value));
}

// The value of a count, 0 or more; one beyond size_t is as many as there
// can be.
std::size_t count_of(py::handle value, const char* name, bool optional, const char* expected) {
  int overflow = 0;
  const long long n = int_of(value, name, optional, overflow);
  if (n < 0) throw out_of_range(name, expected, n, overflow);
  const auto u = static_cast<unsigned long long>(n);
  return overflow != 0 || u >= SIZE_MAX ? SIZE_MAX : static_cast<std::size_t>(u);
}

// What a list or a key holds: text or bytes.
enum class Kind { none, text, bytes };

const char* kind_name(Kind kind) { return kind == Kind::text ? "str" : "bytes"; }

wordmatch::Reading reading_of(Kind kind, bool ignore_case, std::size_t max_length,
                              const BoolArg& transpositions) {
  wordmatch::Reading r;
  r.characters = kind == Kind::text;
  r.fold_case = ignore_case;
  r.max_length = max_length;
  r.transpositions = flag_of(transpositions.value, "transpositions");
  return r;
}

// The units of each word compared: all for None, as for an int past size_t.
std::size_t max_length_of(py::handle max_length) {
  if (max_length.is_none()) return wordmatch::WHOLE_WORDS;
  const std::size_t n = count_of(max_length, "max_length", true, "None or 1 or more");
  if (n == 0) throw out_of_range("max_length", "None or 1 or more", 0, 0);
  return n;
}

// The TypeError for a word of another type than str or bytes; name() says
// which word, made only when needed.
template <class Name>
py::type_error not_a_word(py::handle item, const Name& name) {
  return py::type_error(name() + " is " + type_name(item) + ", not str or bytes");
}

// The TypeError for a str or a bytes-like object where an iterable of words
// is wanted: it is one word, and iterated would give its characters or ints.
void check_words(py::handle words, const char* name) {
  PyObject* object = words.ptr();
  if (PyUnicode_Check(object) != 0 || PyBytes_Check(object) != 0 ||
      PyByteArray_Check(object) != 0 || PyMemoryView_Check(object) != 0) {
    throw py::type_error(std::string(name) + " must be an iterable of words, not " +
                         type_name(words));
  }
}

// Runs a signal handler that is due, as Ctrl-C's, and throws what it raised;
// for loops that hold the GIL, every kSignalEvery items.
constexpr std::size_t kSignalEvery = 4096;
void answer_signals(std::size_t i) {
  if (i % kSignalEvery == kSignalEvery - 1 && PyErr_CheckSignals() != 0) {
    throw py::error_already_set();
  }
}

// A buffer held for as long as its bytes are read.
class Buffer {
 public:
  explicit Buffer(py::handle object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_FULL_RO) != 0) {
      throw py::error_already_set();
    }
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer() { PyBuffer_Release(&view_); }
  Py_buffer& view() { return view_; }

 private:
  Py_buffer view_{};
};

// Appends a word's bytes to out: a str as UTF-8, its U+DC80..U+DCFF (stray
// bytes read with surrogateescape) back as those bytes; bytes, and any other
// buffer of single bytes, as it holds them, in order (C order for one of more
// than one dimension), whatever its strides. Returns the kind. Throws
// TypeError naming the word, name(), for anything else, and
// UnicodeEncodeError (a ValueError) for any other lone surrogate.
template <class Name>
Kind append_bytes(py::handle item, std::string& out, const Name& name) {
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
    out.append(PyBytes_AS_STRING(encoded.ptr()),
               static_cast<std::size_t>(PyBytes_GET_SIZE(encoded.ptr())));
    return Kind::text;
  }
  if (PyBytes_Check(object) != 0) {
    out.append(PyBytes_AS_STRING(object), static_cast<std::size_t>(PyBytes_GET_SIZE(object)));
    return Kind::bytes;
  }
  if (PyByteArray_Check(object) != 0) {
    out.append(PyByteArray_AS_STRING(object),
               static_cast<std::size_t>(PyByteArray_GET_SIZE(object)));
    return Kind::bytes;
  }
  if (PyObject_CheckBuffer(object) == 0) throw not_a_word(item, name);
  Buffer buffer(item);
  Py_buffer& view = buffer.view();
  if (view.itemsize != 1) {
    throw py::type_error(name() + " is " + type_name(item) + " of " +
                         std::to_string(view.itemsize) + "-byte items, not bytes");
  }
  const auto size = static_cast<std::size_t>(view.len);
  if (PyBuffer_IsContiguous(&view, 'C') != 0) {
    out.append(static_cast<const char*>(view.buf), size);
    return Kind::bytes;
  }
  // Strided, reversed or indirect: copied in order through its layout.
  const std::size_t start = out.size();
  out.resize(start + size);
  if (PyBuffer_ToContiguous(out.data() + start, &view, view.len, 'C') != 0) {
    out.resize(start);
    throw py::error_already_set();
  }
  return Kind::bytes;
}

// The limit of a search: the key's threshold, or 0..MAX_LIMIT.
std::int16_t limit_of(py::handle limit) {
  if (limit.is_none()) return wordmatch::KEY_THRESHOLD;
  static_assert(wordmatch::MAX_LIMIT == 32767);
  return static_cast<std::int16_t>(
      bounded(limit, "limit", true, "None or 0 to 32767", 0, wordmatch::MAX_LIMIT));
}

// The most found for a key: as many as there can be for None.
std::size_t k_of(py::handle k) {
  return k.is_none() ? SIZE_MAX : count_of(k, "k", true, "None or 0 or more");
}

// Integers of 128 bits, for products of a length and a fraction's digits.
__extension__ using Wide = unsigned __int128;

// A least similarity s, 0 to 1, as the fraction digits / 10^scale that the
// shortest decimal giving back the double (its repr) spells: 0.8 is 8/10,
// not the double just under it, so that floor((1 - s) * 5) is 1.
class Similarity {
 public:
  Similarity(std::uint64_t digits, int scale) : digits_(digits), scale_(scale) {
    // 10^38 is the largest power of ten in 128 bits; from 10^39 on, the
    // power is past any product of a length and the digits.
    if (scale_ <= 38) {
      denominator_ = 1;
      for (int i = 0; i < scale_; ++i) denominator_ *= 10;
    }
  }

  // The most edits a pair whose longer length is l may have to be within:
  // floor((1 - s) * l), reckoned as l - ceil(s * l) in integers.
  std::size_t allowed(std::size_t l) const {
    if (digits_ == 0) return l;
    const Wide product = Wide{digits_} * l;
    // ceil(product / 10^scale); the digits are at most 10^scale, so at most l.
    const Wide up =
        denominator_ == 0 ? Wide{product > 0} : (product + denominator_ - 1) / denominator_;
    return l - static_cast<std::size_t>(up);
  }

  // The limit a search for a key of n units needs, its words cut to cap
  // units: the most edits allowed to any word that can be within. A word of
  // m > n units is at least m - n edits away, so it is within only while
  // m - allowed(m) = ceil(s * m), which grows with m, is n or less; past
  // n + MAX_LIMIT none can be found at all.
  std::int16_t search_limit(std::size_t n, std::size_t cap) const {
    std::size_t lo = n;
    std::size_t hi = std::min(cap, n > SIZE_MAX - wordmatch::MAX_LIMIT
                                       ? SIZE_MAX
                                       : n + static_cast<std::size_t>(wordmatch::MAX_LIMIT));
    // The largest m of lo..hi with m - allowed(m) <= n; lo is one.
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo + 1) / 2;
      if (mid - allowed(mid) <= n) {
        lo = mid;
      } else {
        hi = mid - 1;
      }
    }
    return static_cast<std::int16_t>(
        std::min(allowed(lo), static_cast<std::size_t>(wordmatch::MAX_LIMIT)));
  }

 private:
  std::uint64_t digits_;
  int scale_;
  Wide denominator_ = 0;  // 10^scale, or 0 when that is past 128 bits
};

// The least similarity given, or none for None: a number (not a bool) from
// 0 to 1, read as the shortest decimal of float(value).
std::optional<Similarity> similarity_of(py::handle value) {
  if (value.is_none()) return std::nullopt;
  PyObject* object = value.ptr();
  if (PyBool_Check(object) != 0 || PyNumber_Check(object) == 0 || PyUnicode_Check(object) != 0) {
    throw py::type_error(std::string("min_similarity must be None or a number, not ") +
                         type_name(value));
  }
  const double s = PyFloat_AsDouble(object);
  if (s == -1.0 && PyErr_Occurred() != nullptr) throw py::error_already_set();
  if (!(s >= 0.0 && s <= 1.0)) throw py::value_error("min_similarity must be 0 to 1");
  // -0.0 as 0.0, with no sign to read.
  char* text = PyOS_double_to_string(s == 0.0 ? 0.0 : s, 'r', 0, 0, nullptr);
  if (text == nullptr) throw py::error_already_set();
  // As "0.8", "1.0", "0.30000000000000004", "1e-05" or "5e-324".
  std::uint64_t digits = 0;
  int scale = 0;
  bool point = false;
  const char* c = text;
  for (; *c != 0 && *c != 'e'; ++c) {
    if (*c == '.') {
      point = true;
    } else {
      digits = digits * 10 + static_cast<std::uint64_t>(*c - '0');
      if (point) ++scale;
    }
  }
  if (*c == 'e') scale -= std::atoi(c + 1);
  PyMem_Free(text);
  while (digits != 0 && digits % 10 == 0 && scale > 0) {
    digits /= 10;
    --scale;
  }
  return Similarity(digits, digits == 0 ? 0 : scale);
}

// Whether lists keep the length order of their words and the indexes that
// with_index asks for: not when the environment's WORDMATCH_INDEX is "off",
// as read once, when a list is first searched; then every search scans, as
// wordfind does with the same setting.
bool index_on() {
  static const bool on = [] {
    const char* value = std::getenv("WORDMATCH_INDEX");
    return value == nullptr || std::string_view(value) != "off";
  }();
  return on;
}

// An Interrupt that asks stop() whether to give up.
template <class Stop>
wordmatch::Interrupt interrupt_of(Stop& stop) {
  wordmatch::Interrupt interrupt;
  interrupt.poll = [](void* context) {
    return static_cast<bool>((*static_cast<Stop*>(context))());
  };
  interrupt.context = &stop;
  return interrupt;
}

// The index searches with any callable sink.
template <class Sink>
std::int16_t index_nearest_each(const wordmatch::WordIndex& index, std::string_view key,
                                std::int16_t limit, wordmatch::Reading reading, Sink& sink,
                                const wordmatch::Interrupt& interrupt) {
  return wordmatch::nearest_each(
      index, key, limit, reading,
      [](void* context, const wordmatch::Nearest* hits, std::size_t n, std::int16_t& l) {
        (*static_cast<Sink*>(context))(hits, n, l);
      },
      &sink, interrupt);
}
template <class Sink>
bool index_pairs_within(const wordmatch::WordIndex& index, std::size_t from, std::size_t to,
                        std::int16_t limit, wordmatch::Reading reading, Sink& sink,
                        const wordmatch::Interrupt& interrupt) {
  return wordmatch::pairs_within(
      index, from, to, limit, reading,
      [](void* context, const wordmatch::Pair* pairs, std::size_t n) {
        (*static_cast<Sink*>(context))(pairs, n);
      },
      &sink, interrupt);
}
template <class Sink>
bool index_pairs_between(const std::string_view* a, std::size_t a_count, std::size_t a_first,
                         const wordmatch::WordIndex& index, std::int16_t limit,
                         wordmatch::Reading reading, Sink& sink,
                         const wordmatch::Interrupt& interrupt) {
  return wordmatch::pairs_between(
      a, a_count, a_first, index, limit, reading,
      [](void* context, const wordmatch::Pair* pairs, std::size_t n) {
        (*static_cast<Sink*>(context))(pairs, n);
      },
      &sink, interrupt);
}

// What with_index asked for: deletions up to bound, of the words read with
// ignore_case and max_length as the searches read them.
struct IndexOptions {
  std::int16_t bound = 0;
  bool ignore_case = false;
  std::size_t max_length = wordmatch::WHOLE_WORDS;
};

// Thrown where a search stops while the length order is built, so that it
// is built again by the next search.
struct BuildStopped {};

// A list of words held once, as UTF-8 or as bytes, one buffer for all.
class WordList {
 public:
  explicit WordList(const py::iterable& words) {
    check_words(words, "words");
    std::vector<std::size_t> ends;
    std::size_t index = 0;
    for (const py::handle item : words) {
      answer_signals(index);
      const Kind kind =
          append_bytes(item, data_, [index] { return "item " + std::to_string(index); });
      if (kind_ == Kind::none) kind_ = kind;
      if (kind != kind_) {
        throw py::type_error("item " + std::to_string(index) + " is " + kind_name(kind) +
                             " in a list of " + kind_name(kind_));
      }
      ends.push_back(data_.size());
      ++index;
    }
    make_views(ends);
  }

  // From a pickled state, checked, so that a damaged one cannot point past
  // the buffer.
  WordList(Kind kind, std::string data, const std::vector<std::size_t>& ends)
      : kind_(kind), data_(std::move(data)) {
    const bool sound = (kind_ == Kind::none) == ends.empty() &&
                       std::is_sorted(ends.begin(), ends.end()) &&
                       (ends.empty() || ends.back() == data_.size());
    if (!sound) throw py::value_error("not the state of a WordList");
    make_views(ends);
  }

  // Of words that views, one after another from the start of data, hold.
  WordList(Kind kind, std::string data, std::vector<std::string_view> views)
      : kind_(kind), views_(std::move(views)) {
    const char* const base = data.data();
    data_ = std::move(data);
    rebase(base);
    for (const std::string_view w : views_) longest_ = std::max(longest_, w.size());
  }

  // The views point into data_, so a copy makes its own, and so does a
  // move where the string's buffer stays behind. A copy holds no index; a
  // move keeps its indexes where the words stay where they were, and else
  // builds the one with_index asked for again.
  WordList(const WordList& other)
      : kind_(other.kind_), data_(other.data_), views_(other.views_), longest_(other.longest_) {
    rebase(other.data_.data());
  }
  WordList(WordList&& other)
      : kind_(other.kind_),
        views_(std::move(other.views_)),
        longest_(other.longest_),
        options_(other.options_) {
    const char* const base = other.data_.data();
    data_ = std::move(other.data_);
    if (base == data_.data()) {
      lengths_ = std::move(other.lengths_);
      index_ = std::move(other.index_);
    } else {
      rebase(base);
      if (options_) build_index(*options_, wordmatch::Interrupt{});
    }
  }
  WordList& operator=(const WordList&) = delete;
  WordList& operator=(WordList&&) = delete;
  ~WordList() = default;

  std::size_t size() const { return views_.size(); }
  Kind kind() const { return kind_; }
  // What with_index asked for, or none.
  const std::optional<IndexOptions>& index_options() const { return options_; }

  // Builds the index of deletions up to options.bound, unless indexes are
  // off; false when interrupt stopped it, and then there is none.
  bool build_index(const IndexOptions& options, const wordmatch::Interrupt& interrupt) {
    options_ = options;
    index_.reset();
    // No list is searched faster for an index of no words.
    if (!index_on() || views_.empty()) return true;
    wordmatch::Reading r;
    r.characters = kind_ == Kind::text;
    r.fold_case = options.ignore_case;
    r.max_length = options.max_length;
    auto index = std::make_unique<wordmatch::WordIndex>(views_.data(), views_.size(), kIndexFirst,
                                                        r, options.bound, interrupt);
    if (interrupt.poll != nullptr && interrupt.poll(interrupt.context)) return false;
    index_ = std::move(index);
    return true;
  }

  // The index of deletions when a search at limit l (its limit in force)
  // in reading goes through its deletions: within its bound, of the same
  // cut, and folded if the search folds. Else null.
  const wordmatch::WordIndex* index_for(wordmatch::Reading reading, std::int16_t l) const {
    if (!index_ || l < 0 || l > options_->bound || reading.max_length != options_->max_length ||
        (reading.fold_case && !options_->ignore_case)) {
      return nullptr;
    }
    return index_.get();
  }

  // Whether a search through an index hears its interrupt often enough:
  // the index may read some 65536 words between two looks at it, and the
  // list's longest word at the key's band must not cost more than a few
  // parts of the scan in that many. Lists of words that long are scanned
  // in parts, where the length order would save little anyway.
  bool polled_often(std::string_view key, std::int16_t l, wordmatch::Reading reading) const {
    constexpr std::size_t kIndexPoll = std::size_t{1} << 16;
    const std::size_t cap = bytes_read(reading);
    return cost_of_longest(band_of(key, l, cap), cap) <= 4 * kPartCost / kIndexPoll;
  }

  // The length order, built by the first search that needs it while others
  // wait; throws BuildStopped when stop() stopped that build, which the
  // next search begins again.
  template <class Stop>
  const wordmatch::WordIndex& length_order(Stop& stop) const {
    std::call_once(lengths_->once, [&] {
      wordmatch::Reading r;
      r.characters = kind_ == Kind::text;
      r.max_length = wordmatch::WHOLE_WORDS;
      wordmatch::WordIndex index(views_.data(), views_.size(), 0, r, wordmatch::LENGTHS_ONLY,
                                 interrupt_of(stop));
      if (stop()) throw BuildStopped{};
      std::vector<std::size_t> below(kLengthsCounted + 2, 0);
      for (const std::string_view w : views_) {
        ++below[std::min(wordmatch::unit_length(w, r), kLengthsCounted) + 1];
      }
      for (std::size_t m = 1; m < below.size(); ++m) below[m] += below[m - 1];
      lengths_->below = std::move(below);
      lengths_->index.emplace(std::move(index));
      lengths_->built.store(true, std::memory_order_release);
    });
    return *lengths_->index;
  }

  // How many words a search for a key of n units at limit l (0 or more)
  // reads through the length order: those whose length, cut to cut, is
  // within l of n, the lengths past kLengthsCounted taken as that.
  std::size_t lengths_within(std::size_t n, std::int16_t l, std::size_t cut) const {
    if (l < 0) return 0;
    const std::vector<std::size_t>& below = lengths_->below;
    const auto most = static_cast<std::size_t>(l);
    const std::size_t lo = std::min(n - std::min(n, most), kLengthsCounted);
    const std::size_t hi = std::min(n + most, kLengthsCounted);
    // Words of cut units or more are read as cut.
    if (cut <= hi) {
      const std::size_t at_cut = views_.size() - below[cut];
      return (cut >= lo ? at_cut : 0) + (cut > lo ? below[cut] - below[lo] : 0);
    }
    return below[hi + 1] - below[lo];
  }

  // The bytes the list holds, its indexes included.
  std::size_t memory() const {
    std::size_t bytes = sizeof(*this) + data_.capacity() + views_.capacity() * sizeof(views_[0]);
    if (index_) bytes += index_->memory();
    if (lengths_ && lengths_->built.load(std::memory_order_acquire)) {
      bytes += lengths_->index->memory();
    }
    return bytes;
  }

  // The same words in the same order, of the same kind.
  bool operator==(const WordList& other) const {
    return kind_ == other.kind_ && data_ == other.data_ &&
           std::equal(views_.begin(), views_.end(), other.views_.begin(), other.views_.end(),
                      [](std::string_view a, std::string_view b) { return a.size() == b.size(); });
  }

  // A hash of the kind and the words, made once: the list never changes.
  Py_hash_t hash() const {
    if (!hash_) {
      std::size_t h = std::hash<std::string_view>{}(data_);
      for (const std::string_view w : views_) h = h * 1000003 ^ w.size();
      h = h * 1000003 ^ static_cast<std::size_t>(kind_);
      auto value = static_cast<Py_hash_t>(h);
      // -1 is Python's mark of an error.
      hash_ = value == -1 ? -2 : value;
    }
    return *hash_;
  }
  const std::string& data() const { return data_; }
  // The words, views into data().
  const std::string_view* words() const { return views_.data(); }

  // Where each word ends in data().
  std::vector<std::size_t> ends() const {
    std::vector<std::size_t> ends;
    ends.reserve(views_.size());
    for (std::size_t i = 0; i < views_.size(); ++i) ends.push_back(end_of(i));
    return ends;
  }

  // Word i: bytes as given, a str as its bytes decode with surrogateescape.
  // That is the str as given, unless stray bytes in it spell a character
  // together: "\udcc3\udca9" comes back as "\u00e9", whose UTF-8 they are.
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

  // The words at start, start + step, ... (count of them) as a list of their
  // own; none is a list of no kind, as WordList([]) is.
  WordList slice(std::size_t start, std::ptrdiff_t step, std::size_t count) const {
    std::string data;
    std::vector<std::size_t> ends;
    ends.reserve(count);
    if (step == 1 && count > 0) {
      const std::size_t begin = start_of(start);
      data.assign(data_, begin, end_of(start + count - 1) - begin);
      for (std::size_t i = start; i < start + count; ++i) ends.push_back(end_of(i) - begin);
    } else {
      for (std::size_t n = 0; n < count; ++n) {
        const std::string_view w =
            views_[start + static_cast<std::size_t>(static_cast<std::ptrdiff_t>(n) * step)];
        data.append(w);
        ends.push_back(data.size());
      }
    }
    return WordList(count == 0 ? Kind::none : kind_, std::move(data), std::move(ends));
  }

  // The key's bytes, checked against the list's kind.
  std::string key_bytes(py::handle key) const {
    std::string bytes;
    const Kind kind = append_bytes(key, bytes, [] { return std::string("the key"); });
    if (kind_ != Kind::none && kind != kind_) {
      throw py::type_error(std::string("the key is ") + kind_name(kind) + ", the list's words " +
                           kind_name(kind_));
    }
    return bytes;
  }

  wordmatch::Reading reading(bool ignore_case, std::size_t max_length,
                             const BoolArg& transpositions) const {
    return reading_of(kind_, ignore_case, max_length, transpositions);
  }

  // Whether a word found at a key of n units is within similarity: its
  // distance no more than allowed of the longer length. None is all.
  bool within(const Similarity* similarity, std::size_t n, const wordmatch::Nearest& hit,
              wordmatch::Reading reading) const {
    if (similarity == nullptr) return true;
    const std::size_t m = wordmatch::unit_length(views_[hit.position], reading);
    return static_cast<std::size_t>(hit.distance) <= similarity->allowed(std::max(n, m));
  }

  // The limit of a search for key: the one given, or with a least
  // similarity the most it allows any word.
  static std::int16_t limit_for(std::string_view key, std::int16_t limit,
                                const Similarity* similarity, wordmatch::Reading reading) {
    if (similarity == nullptr) return limit;
    return similarity->search_limit(wordmatch::unit_length(key, reading), reading.max_length);
  }

  // The words nearest key: the first k by distance and then index, or all
  // within the limit when k is SIZE_MAX, in list order; with a similarity,
  // of the words within it alone, the limit being limit_for's. Asks stop()
  // between parts of the list whether to give up, and then gives nothing.
  // Needs no Python.
  // Goes through the index of deletions where it serves the search, else
  // through the length order, or with indexes off scans the words.
  template <class Stop>
  std::vector<wordmatch::Nearest> search(std::string_view key, std::int16_t limit, std::size_t k,
                                         wordmatch::Reading reading, Stop stop,
                                         const Similarity* similarity = nullptr) const {
    const std::int16_t starts_at = wordmatch::search_limit(key, limit, reading);
    if (!index_on() || !polled_often(key, starts_at, reading)) {
      return scan(key, limit, k, reading, stop, similarity);
    }
    const wordmatch::WordIndex* index = index_for(reading, starts_at);
    if (index == nullptr) {
      if (!lengths_->built.load(std::memory_order_acquire) &&
          lengths_->asked.fetch_add(1, std::memory_order_relaxed) < kScansFirst) {
        return scan(key, limit, k, reading, stop, similarity);
      }
      try {
        index = &length_order(stop);
      } catch (const BuildStopped&) {
        return {};
      }
      // Through the length order a word costs some twice what it costs in
      // the scan, which reads the words in order: it pays where the
      // lengths within the limit hold less than a third of them.
      const std::size_t reads =
          lengths_within(wordmatch::unit_length(key, reading), starts_at, reading.max_length);
      if (reads > views_.size() / 3) return scan(key, limit, k, reading, stop, similarity);
    }
    const std::size_t shift = index->first();
    const wordmatch::Interrupt interrupt = interrupt_of(stop);
    std::vector<wordmatch::Nearest> result;
    if (k <= kHeld && similarity == nullptr) {
      result.resize(k);
      result.resize(
          wordmatch::nearest_words(*index, key, limit, reading, result.data(), k, interrupt));
      if (stop()) return {};
      for (wordmatch::Nearest& hit : result) hit.position -= shift;
      std::sort(result.begin(), result.end(),
                [](const auto& a, const auto& b) { return a.position < b.position; });
      return result;
    }
    // As the scan below gathers them, from the index in list order.
    const std::size_t key_units = similarity == nullptr ? 0 : wordmatch::unit_length(key, reading);
    auto sink = [&](const wordmatch::Nearest* hits, std::size_t count, std::int16_t& in_force) {
      for (std::size_t i = 0; i < count; ++i) {
        const wordmatch::Nearest hit{hits[i].position - shift, hits[i].distance};
        if (within(similarity, key_units, hit, reading)) result.push_back(hit);
      }
      if (result.size() >= k && result.size() - k >= k) {
        result.resize(wordmatch::keep_nearest(result.data(), result.size(), k, in_force));
      }
    };
    std::int16_t l = index_nearest_each(*index, key, limit, reading, sink, interrupt);
    if (stop()) return {};
    result.resize(wordmatch::keep_nearest(result.data(), result.size(), k, l));
    return result;
  }

  // The search of the words in parts, with no index, as every list did
  // before the length order.
  template <class Stop>
  std::vector<wordmatch::Nearest> scan(std::string_view key, std::int16_t limit, std::size_t k,
                                       wordmatch::Reading reading, Stop& stop,
                                       const Similarity* similarity) const {
    const std::size_t n = views_.size();
    const std::size_t cap = bytes_read(reading);
    const std::size_t key_units = similarity == nullptr ? 0 : wordmatch::unit_length(key, reading);
    std::vector<wordmatch::Nearest> result;
    if (k <= kHeld && similarity == nullptr) {
      // The library keeps the first k in order as it goes.
      result.resize(std::min(k, n));
      const std::size_t band = band_of(key, wordmatch::search_limit(key, limit, reading), cap);
      std::size_t held = 0;
      for (std::size_t start = 0, end = 0; start < n; start = end) {
        if (stop()) return {};
        end = part_end(start, n, band, cap);
        held = wordmatch::nearest_words(key, limit, views_.data() + start, end - start, start,
                                        result.data(), held, result.size(), reading);
      }
      result.resize(held);
      std::sort(result.begin(), result.end(),
                [](const auto& a, const auto& b) { return a.position < b.position; });
      return result;
    }
    // Many or all, or within a similarity: every word within the limit
    // (and the similarity), in list order, kept to the first k whenever
    // twice as many are held. The words kept then rank before any later
    // one at their distance or more, so the limit comes down.
    const auto keep = [&result, k](std::int16_t& l) {
      result.resize(wordmatch::keep_nearest(result.data(), result.size(), k, l));
    };
    std::int16_t l = wordmatch::search_limit(key, limit, reading);
    for (std::size_t start = 0, end = 0; start < n && l >= 0; start = end) {
      if (stop()) return {};
      end = part_end(start, n, band_of(key, l, cap), cap);
      l = wordmatch::nearest_each(
          key, l, views_.data() + start, end - start, start, reading,
          [&](const wordmatch::Nearest* hits, std::size_t count, std::int16_t& in_force) {
            if (similarity == nullptr) {
              result.insert(result.end(), hits, hits + count);
            } else {
              for (std::size_t i = 0; i < count; ++i) {
                if (within(similarity, key_units, hits[i], reading)) result.push_back(hits[i]);
              }
            }
            if (result.size() >= k && result.size() - k >= k) {
              keep(in_force);
            }
          });
    }
    keep(l);
    return result;
  }

  // search for each of keys[0..count) at once, over the words from..to - 1,
  // into found[0..count), the words of each part of the list read once for
  // all of them; with a similarity, the limit is each key's limit_for.
  template <class Stop>
  void search_keys(const std::string* keys, std::size_t count, std::int16_t limit, std::size_t k,
                   wordmatch::Reading reading, Stop stop, std::vector<wordmatch::Nearest>* found,
                   std::size_t from, std::size_t to, const Similarity* similarity = nullptr) const {
    const std::size_t cap = bytes_read(reading);
    std::vector<std::string_view> texts(keys, keys + count);
    std::vector<std::int16_t> limits(count);
    std::vector<std::size_t> units(similarity == nullptr ? 0 : count);
    for (std::size_t j = 0; j < count; ++j) {
      limits[j] = wordmatch::search_limit(texts[j], limit_for(texts[j], limit, similarity, reading),
                                          reading);
      if (similarity != nullptr) units[j] = wordmatch::unit_length(texts[j], reading);
    }
    // Searches words start..end - 1 for keys first..first + some - 1.
    const auto search_part = [&](std::size_t first, std::size_t some, std::size_t start,
                                 std::size_t end) {
      wordmatch::nearest_each_many(
          texts.data() + first, some, limits.data() + first, views_.data() + start, end - start,
          start, reading,
          [&](std::size_t j, const wordmatch::Nearest* hits, std::size_t c,
              std::int16_t& in_force) {
            std::vector<wordmatch::Nearest>& result = found[first + j];
            if (similarity == nullptr) {
              result.insert(result.end(), hits, hits + c);
            } else {
              for (std::size_t i = 0; i < c; ++i) {
                if (within(similarity, units[first + j], hits[i], reading)) {
                  result.push_back(hits[i]);
                }
              }
            }
            if (result.size() >= k && result.size() - k >= k) {
              result.resize(wordmatch::keep_nearest(result.data(), result.size(), k, in_force));
            }
          });
    };
    const auto stopped = [&] {
      if (!stop()) return false;
      for (std::size_t j = 0; j < count; ++j) found[j].clear();
      return true;
    };
    for (std::size_t start = from, end = from; start < to; start = end) {
      if (stopped()) return;
      // A part costs what each key's search of it costs, at the limits in
      // force.
      std::size_t bands = 0;
      for (std::size_t j = 0; j < count; ++j) bands += band_of(texts[j], limits[j], cap);
      end = part_end(start, to, bands, cap);
      if (end - start > 1 || count == 1 || cost_of(start, bands, cap) <= kPartCost) {
        search_part(0, count, start, end);
        continue;
      }
      // A word that costs more than a part for all the keys together goes
      // key by key.
      for (std::size_t j = 0; j < count; ++j) {
        if (j > 0 && stopped()) return;
        search_part(j, 1, start, end);
      }
    }
    for (std::size_t j = 0; j < count; ++j) {
      found[j].resize(wordmatch::keep_nearest(found[j].data(), found[j].size(), k, limits[j]));
    }
  }

  // The words found, in list order, as (word, distance, index) by rank.
  py::list results(const std::vector<wordmatch::Nearest>& found) const {
    py::list out;
    std::size_t i = 0;
    wordmatch::for_each_ranked(found.data(), found.size(), [&](const wordmatch::Nearest& f) {
      answer_signals(i++);
      out.append(py::make_tuple(item(f.position), f.distance, f.position));
    });
    return out;
  }

 private:
  // Up to this many asked for, the library's own top-k keeps them.
  static constexpr std::size_t kHeld = 1024;
  // Where the positions of the index of deletions start: far past those of
  // any list, so that pairs_between can pair the words of another list,
  // standing before them, with its words. What it finds is moved back.
  static constexpr std::size_t kIndexFirst = SIZE_MAX / 4;

  // The length order of the words, in characters or bytes as the list
  // holds them, whole: built once, by the first search that needs it,
  // whichever thread that is.
  struct Lengths {
    std::once_flag once;
    std::optional<wordmatch::WordIndex> index;
    std::atomic<bool> built = false;
    // How many searches have asked for it.
    std::atomic<std::size_t> asked = 0;
    // below[m]: the words of fewer than m units, m up to kLengthsCounted,
    // the longer counted as words of that many.
    std::vector<std::size_t> below;
  };
  // The searches that scan before the length order is built: its build
  // costs some ten scans, so a list searched once or twice never pays it,
  // and one searched often pays it once, early.
  static constexpr std::size_t kScansFirst = 8;
  static constexpr std::size_t kLengthsCounted = 4096;
  // What the words searched between two looks at stop() may cost: some
  // 0.05 s of the slowest search, of long words at a wide band, and a few
  // ms of most. The cost of a word is its bytes, and kWordBytes for the
  // word itself, times the band each key reads it in.
  static constexpr std::size_t kPartCost = std::size_t{1} << 25;
  static constexpr std::size_t kWordBytes = 16;

  // The bytes of a word that a search reads: all, or those of its first
  // max_length units, of up to 4 bytes each.
  static std::size_t bytes_read(wordmatch::Reading reading) {
    return reading.max_length > SIZE_MAX / 4 ? SIZE_MAX : 4 * reading.max_length;
  }

  // The diagonals of the table of edits that a key reads each word in at
  // limit l: 2l + 1, and no more than the key has rows; none below 0.
  static std::size_t band_of(std::string_view key, std::int16_t l, std::size_t cap) {
    if (l < 0) return 0;
    return std::min(2 * static_cast<std::size_t>(l) + 1, std::min(key.size(), cap) + 1);
  }

  // What searching the longest word costs at band.
  std::size_t cost_of_longest(std::size_t band, std::size_t cap) const {
    return (std::min(longest_, cap) + kWordBytes) * band;
  }

  // What searching word i costs at band.
  std::size_t cost_of(std::size_t i, std::size_t band, std::size_t cap) const {
    return (std::min(views_[i].size(), cap) + kWordBytes) * band;
  }

  // The end of the part of the list that starts at start, before end, whose
  // search costs about kPartCost at band: one word at least. Found by
  // halves over the words' ends, as their bytes uncut, and then as many
  // as would fit were each cut to cap bytes as long as that.
  std::size_t part_end(std::size_t start, std::size_t end, std::size_t band,
                       std::size_t cap) const {
    const std::size_t most = kPartCost / std::max<std::size_t>(band, 1) + 1;
    const std::size_t before = start_of(start);
    // The first i past start whose words start..i - 1 cost most or more.
    std::size_t lo = start + 1;
    std::size_t hi = end;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      if (end_of(mid - 1) - before + kWordBytes * (mid - start) >= most) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    const std::size_t cut = cap >= most ? 0 : most / (cap + kWordBytes);
    return std::max(lo, start + std::min(cut, end - start));
  }

  // Where word i starts and ends in data_.
  std::size_t start_of(std::size_t i) const {
    return static_cast<std::size_t>(views_[i].data() - data_.data());
  }
  std::size_t end_of(std::size_t i) const { return start_of(i) + views_[i].size(); }

  void make_views(const std::vector<std::size_t>& ends) {
    views_.clear();
    views_.reserve(ends.size());
    std::size_t start = 0;
    for (const std::size_t end : ends) {
      views_.emplace_back(data_.data() + start, end - start);
      longest_ = std::max(longest_, end - start);
      start = end;
    }
  }

  // The views, which point into the buffer at base, pointed into data_ at
  // the same places. The words stand one after another from the start, so
  // where one ends the next starts.
  void rebase(const char* base) {
    if (base == data_.data()) return;
    std::size_t start = 0;
    for (std::string_view& w : views_) {
      w = std::string_view(data_.data() + start, w.size());
      start += w.size();
    }
  }

  Kind kind_ = Kind::none;
  std::string data_;
  // The words, one after another in data_.
  std::vector<std::string_view> views_;
  mutable std::optional<Py_hash_t> hash_;
  // The bytes of the longest word.
  std::size_t longest_ = 0;
  std::unique_ptr<Lengths> lengths_ = std::make_unique<Lengths>();
  std::optional<IndexOptions> options_;
  std::unique_ptr<wordmatch::WordIndex> index_;
};

// Whether a signal handler raised, leaving its exception set. Takes the GIL
// for the check; only the interpreter's main thread runs handlers, so the
// thread that called in checks, not a worker.
bool signalled() {
  const py::gil_scoped_acquire acquire;
  return PyErr_CheckSignals() != 0;
}

// For the thread that called in, without the GIL: whether a signal handler
// raised since the search began, looked for every 20 ms at most, often
// enough for Ctrl-C to stop a search at once.
class SignalCheck {
 public:
  bool operator()() {
    if (raised_) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now - checked_ < std::chrono::milliseconds(20)) return false;
    checked_ = now;
    raised_ = signalled();
    return raised_;
  }
  bool raised() const { return raised_; }

 private:
  std::chrono::steady_clock::time_point checked_ = std::chrono::steady_clock::now();
  bool raised_ = false;
};

// The least similarity of a search, checked against its limit: one or the
// other, not both.
std::optional<Similarity> search_similarity(const NumberArg& min_similarity,
                                            const IntArg<true>& limit) {
  std::optional<Similarity> similarity = similarity_of(min_similarity.value);
  if (similarity && !limit.value.is_none()) {
    throw py::value_error("limit and min_similarity cannot both be given");
  }
  return similarity;
}

py::list nearest(const WordList& list, const py::object& key, const IntArg<true>& k,
                 const IntArg<true>& limit, bool ignore_case, const IntArg<true>& max_length,
                 const BoolArg& transpositions, const NumberArg& min_similarity) {
  const std::string bytes = list.key_bytes(key);
  const std::int16_t given = limit_of(limit.value);
  const std::size_t count = k_of(k.value);
  const wordmatch::Reading reading =
      list.reading(ignore_case, max_length_of(max_length.value), transpositions);
  const std::optional<Similarity> similarity = search_similarity(min_similarity, limit);
  const Similarity* within = similarity ? &*similarity : nullptr;
  const std::int16_t l = WordList::limit_for(bytes, given, within, reading);
  std::vector<wordmatch::Nearest> found;
  SignalCheck signal;
  {
    const py::gil_scoped_release release;
    found = list.search(bytes, l, count, reading, std::ref(signal), within);
  }
  if (signal.raised()) throw py::error_already_set();
  return list.results(found);
}

// The most keys searched together: past that, sharing the reading of the
// list saves little more.
constexpr std::size_t kMostInGroup = 64;
// The fewest words a part of the list has, when it is cut for the threads.
constexpr std::size_t kLeastPart = 4096;

py::list nearest_many(const WordList& list, const py::iterable& keys, const IntArg<true>& k,
                      const IntArg<true>& limit, bool ignore_case, const IntArg<true>& max_length,
                      const BoolArg& transpositions, const IntArg<false>& workers,
                      const NumberArg& min_similarity) {
  const std::size_t asked = count_of(workers.value, "workers", false, "0 or more");
  check_words(keys, "keys");
  std::vector<std::string> key_bytes;
  for (const py::handle key : keys) {
    answer_signals(key_bytes.size());
    key_bytes.push_back(list.key_bytes(key));
  }
  const std::int16_t l = limit_of(limit.value);
  const std::size_t count = k_of(k.value);
  const wordmatch::Reading reading =
      list.reading(ignore_case, max_length_of(max_length.value), transpositions);
  const std::optional<Similarity> similarity = search_similarity(min_similarity, limit);
  const Similarity* within = similarity ? &*similarity : nullptr;
  if (key_bytes.empty()) return py::list();
  // The keys whose search goes through the list's index of deletions are
  // searched through it, one a task; the others, scanned.
  std::vector<std::size_t> indexed;
  std::vector<std::string> scanned;
  std::vector<std::size_t> scanned_at;
  for (std::size_t j = 0; j < key_bytes.size(); ++j) {
    const std::int16_t in_force = wordmatch::search_limit(
        key_bytes[j], WordList::limit_for(key_bytes[j], l, within, reading), reading);
    if (index_on() && list.index_for(reading, in_force) != nullptr) {
      indexed.push_back(j);
    } else {
      scanned_at.push_back(j);
      scanned.push_back(std::move(key_bytes[j]));
    }
  }
  const std::size_t key_count = scanned.size();
  // The keys scanned go in groups of up to kMostInGroup, each group searched
  // at once, so that the words of the list are read once for all the keys
  // of a group; where the groups are fewer than two a thread, the list goes
  // in parts as well, each part searched for each group.
  const std::size_t cpus = asked == 0 ? cli::usable_cpus() : asked;
  const std::size_t groups = (key_count + kMostInGroup - 1) / kMostInGroup;
  const std::size_t group = groups == 0 ? 1 : (key_count + groups - 1) / groups;
  const std::size_t n = list.size();
  const std::size_t parts = groups == 0
                                ? 1
                                : std::clamp<std::size_t>((2 * cpus + groups - 1) / groups, 1,
                                                          std::max<std::size_t>(n / kLeastPart, 1));
  const std::size_t scans = groups * parts;
  const std::size_t tasks = scans + indexed.size();
  // What each part of the list gives each key scanned:
  // found[part * key_count + key]; and each key searched through the index.
  std::vector<std::vector<wordmatch::Nearest>> found(parts * key_count);
  std::vector<std::vector<wordmatch::Nearest>> through(indexed.size());
  SignalCheck signal;
  std::exception_ptr error;
  {
    const py::gil_scoped_release release;
    // Set on an error or a signal: the tasks stop between parts of the list.
    std::atomic<bool> stop = false;
    // Searches one part of the list for one group of keys, or one key
    // through the index.
    const auto search = [&](std::size_t task, auto stopped) {
      if (task >= scans) {
        const std::string& key = key_bytes[indexed[task - scans]];
        through[task - scans] = list.search(key, WordList::limit_for(key, l, within, reading),
                                            count, reading, stopped, within);
        return;
      }
      const std::size_t first = group * (task / parts);
      const std::size_t part = task % parts;
      const std::size_t size = std::min(group, key_count - first);
      list.search_keys(scanned.data() + first, size, l, count, reading, stopped,
                       found.data() + part * key_count + first, n * part / parts,
                       n * (part + 1) / parts, within);
    };
    const std::size_t threads = std::min({cpus, tasks, std::size_t{UINT_MAX}});
    bool pooled = false;
    if (threads > 1) {
      // The pool's threads search; this one waits, and looks for signals
      // as it does.
      cli::Pool pool(static_cast<unsigned>(threads));
      try {
        pool.start(tasks, [&](std::size_t task) {
          try {
            search(task, [&stop] { return stop.load(std::memory_order_relaxed); });
          } catch (...) {
            stop = true;
            throw;
          }
        });
        pooled = true;
      } catch (const std::system_error&) {
        // No thread to spare: this one does the work alone.
      }
      if (pooled) {
        error = pool.wait([&] {
          if (signal()) stop = true;
        });
      }
    }
    if (!pooled) {
      try {
        for (std::size_t task = 0; task < tasks && !signal.raised(); ++task) {
          search(task, std::ref(signal));
        }
      } catch (...) {
        error = std::current_exception();
      }
    }
  }
  if (signal.raised()) throw py::error_already_set();
  if (error) std::rethrow_exception(error);
  std::vector<std::vector<wordmatch::Nearest>*> answers(key_bytes.size());
  for (std::size_t t = 0; t < indexed.size(); ++t) answers[indexed[t]] = &through[t];
  for (std::size_t j = 0; j < key_count; ++j) {
    // The parts' words, in list order, and the first count of them.
    std::vector<wordmatch::Nearest>& all = found[j];
    for (std::size_t part = 1; part < parts; ++part) {
      const std::vector<wordmatch::Nearest>& more = found[part * key_count + j];
      all.insert(all.end(), more.begin(), more.end());
    }
    std::int16_t cut = wordmatch::MAX_LIMIT;
    all.resize(wordmatch::keep_nearest(all.data(), all.size(), count, cut));
    answers[scanned_at[j]] = &all;
  }
  py::list out;
  for (const std::vector<wordmatch::Nearest>* hits : answers) out.append(list.results(*hits));
  return out;
}

// The fewest words a piece of the list has when pairs cuts it for the
// threads: one of the library's blocks of first positions.
constexpr std::size_t kLeastPiece = 1024;

// Whether a pairing stops: once stop is set, by a task that failed or by a
// signal, and on the thread that called in, once a signal handler raises.
struct PairStop {
  std::atomic<bool>* stop;
  SignalCheck* signal;  // null on the pool's threads, which may not look

  bool operator()() const {
    if (stop->load(std::memory_order_relaxed)) return true;
    if (signal != nullptr && (*signal)()) {
      *stop = true;
      return true;
    }
    return false;
  }
};

// The order pairs gives: by first position, then distance, then second.
bool pair_before(const wordmatch::Pair& a, const wordmatch::Pair& b) {
  if (a.first != b.first) return a.first < b.first;
  if (a.distance != b.distance) return a.distance < b.distance;
  return a.second < b.second;
}

// Runs job(0) .. job(count - 1), each given the SignalCheck of the thread
// that called in when it runs there, or null: on the pool's threads while
// the caller looks for signals and sets stop on one, or on the caller alone
// where there is no pool or no thread to spare. After a job throws, stop is
// set and the others not begun are dropped. Returns what the first that
// threw threw, or null. Needs no Python.
template <class Job>
std::exception_ptr run_jobs(cli::Pool* pool, std::size_t count, std::atomic<bool>& stop,
                            SignalCheck& signal, const Job& job) {
  if (pool != nullptr) {
    bool pooled = false;
    try {
      pool->start(count, [&](std::size_t i) {
        try {
          job(i, nullptr);
        } catch (...) {
          stop = true;
          throw;
        }
      });
      pooled = true;
    } catch (const std::system_error&) {
      // No thread to spare: this one does the work alone.
    }
    if (pooled) {
      return pool->wait([&] {
        if (signal()) stop = true;
      });
    }
  }
  try {
    for (std::size_t i = 0; i < count && !stop.load(std::memory_order_relaxed); ++i) {
      job(i, &signal);
    }
  } catch (...) {
    stop = true;
    return std::current_exception();
  }
  return nullptr;
}

// Three array.array of n items each, of the codes given, with their items
// set by fill(i, j, d) as long long, long long and short pointers.
template <class Fill>
py::tuple pair_arrays(std::size_t n, const Fill& fill) {
  const py::object array = py::module_::import("array").attr("array");
  const auto make = [&](const char* code) {
    const py::object one = array(code, py::make_tuple(0));
    const auto made =
        py::reinterpret_steal<py::object>(PySequence_Repeat(one.ptr(), static_cast<Py_ssize_t>(n)));
    if (!made) throw py::error_already_set();
    return made;
  };
  const py::object firsts = make("q");
  const py::object seconds = make("q");
  const py::object distances = make("h");
  // Written through their buffers, new and seen by no one else yet.
  Py_buffer views[3];
  const py::object* arrays[3] = {&firsts, &seconds, &distances};
  int held = 0;
  for (; held < 3; ++held) {
    if (PyObject_GetBuffer(arrays[held]->ptr(), &views[held], PyBUF_WRITABLE) != 0) break;
  }
  if (held == 3) {
    fill(static_cast<long long*>(views[0].buf), static_cast<long long*>(views[1].buf),
         static_cast<short*>(views[2].buf));
  }
  for (int k = 0; k < held; ++k) PyBuffer_Release(&views[k]);
  if (held < 3) throw py::error_already_set();
  return py::make_tuple(firsts, seconds, distances);
}

// The pairs of pieces, one after another, as (i, j, distance) tuples or as
// three arrays; each piece's room is given back as it is read.
py::object pairs_out(std::vector<std::vector<wordmatch::Pair>>& pieces, bool as_arrays) {
  std::size_t total = 0;
  for (const std::vector<wordmatch::Pair>& piece : pieces) total += piece.size();
  if (as_arrays) {
    return pair_arrays(total, [&](long long* firsts, long long* seconds, short* distances) {
      std::size_t i = 0;
      for (const std::vector<wordmatch::Pair>& piece : pieces) {
        for (const wordmatch::Pair& p : piece) {
          firsts[i] = static_cast<long long>(p.first);
          seconds[i] = static_cast<long long>(p.second);
          distances[i] = p.distance;
          ++i;
        }
      }
    });
  }
  py::list out(total);
  std::size_t i = 0;
  for (std::vector<wordmatch::Pair>& piece : pieces) {
    for (const wordmatch::Pair& p : piece) {
      answer_signals(i);
      PyObject* items[3] = {PyLong_FromSize_t(p.first), PyLong_FromSize_t(p.second),
                            PyLong_FromLong(p.distance)};
      PyObject* tuple = items[0] != nullptr && items[1] != nullptr && items[2] != nullptr
                            ? PyTuple_Pack(3, items[0], items[1], items[2])
                            : nullptr;
      for (PyObject* item : items) Py_XDECREF(item);
      if (tuple == nullptr) throw py::error_already_set();
      PyList_SET_ITEM(out.ptr(), static_cast<Py_ssize_t>(i), tuple);
      ++i;
    }
    std::vector<wordmatch::Pair>().swap(piece);
  }
  return out;
}

// The pairs that find(p, sink, interrupt) hands sink for each piece p of
// 0..count - 1, found on up to cpus threads without the GIL, each piece's
// in its own vector, their positions moved back by first_shift and
// second_shift. Ctrl-C heard as in pairs.
template <class Find>
std::vector<std::vector<wordmatch::Pair>> pair_pieces(std::size_t count, std::size_t cpus,
                                                      std::size_t first_shift,
                                                      std::size_t second_shift, const Find& find) {
  std::vector<std::vector<wordmatch::Pair>> found(count);
  SignalCheck signal;
  std::exception_ptr error;
  {
    const py::gil_scoped_release release;
    std::atomic<bool> stop = false;
    const std::size_t threads = std::min({cpus, count, std::size_t{UINT_MAX}});
    std::optional<cli::Pool> pool;
    if (threads > 1) pool.emplace(static_cast<unsigned>(threads));
    const auto task = [&](std::size_t p, SignalCheck* check) {
      PairStop stopper{&stop, check};
      const wordmatch::Interrupt interrupt = interrupt_of(stopper);
      std::vector<wordmatch::Pair>& out = found[p];
      // A sink that cannot hold more stops the call, rather than throw
      // through the library.
      std::exception_ptr failed;
      auto sink = [&](const wordmatch::Pair* got, std::size_t n) {
        if (failed) return;
        try {
          for (std::size_t i = 0; i < n; ++i) {
            out.push_back(
                {got[i].first - first_shift, got[i].second - second_shift, got[i].distance});
          }
        } catch (...) {
          failed = std::current_exception();
          stop = true;
        }
      };
      find(p, sink, interrupt);
      if (failed) std::rethrow_exception(failed);
    };
    error = run_jobs(pool ? &*pool : nullptr, count, stop, signal, task);
  }
  if (signal.raised()) throw py::error_already_set();
  if (error) std::rethrow_exception(error);
  return found;
}

// How many pieces of n first positions the pairs through an index go in
// for cpus threads: four a thread, of a block of words at least.
std::size_t index_pieces(std::size_t n, std::size_t cpus) {
  return std::clamp<std::size_t>(4 * cpus, 1, std::max<std::size_t>(n / kLeastPiece, 1));
}

// Every pair of words of the list within the pair's limit, as (i, j,
// distance) or as three arrays: the list cut in pieces, the pairs within
// each piece and between each two found on workers threads, and those of
// each piece's first positions merged into order.
py::object pairs(const WordList& list, const IntArg<true>& limit, bool ignore_case,
                 const IntArg<true>& max_length, const BoolArg& transpositions,
                 const IntArg<false>& workers, const BoolArg& arrays) {
  const std::int16_t l = limit_of(limit.value);
  const wordmatch::Reading reading =
      list.reading(ignore_case, max_length_of(max_length.value), transpositions);
  const std::size_t asked = count_of(workers.value, "workers", false, "0 or more");
  const bool as_arrays = flag_of(arrays.value, "arrays");
  const std::size_t cpus = asked == 0 ? cli::usable_cpus() : asked;
  const std::size_t n = list.size();
  if (const wordmatch::WordIndex* index = index_on() ? list.index_for(reading, l) : nullptr) {
    // Through the index: pieces of first positions, each over the words
    // after it, whose pairs follow one another in order.
    const std::size_t count = index_pieces(n, cpus);
    auto found = pair_pieces(count, cpus, index->first(), index->first(),
                             [&](std::size_t p, auto& sink, const wordmatch::Interrupt& interrupt) {
                               index_pairs_within(*index, n * p / count, n * (p + 1) / count, l,
                                                  reading, sink, interrupt);
                             });
    return pairs_out(found, as_arrays);
  }
  // Pieces enough for two tasks a thread, of a block of words at least: p
  // pieces make p tasks within and p(p - 1) / 2 between.
  std::size_t pieces = 1;
  if (cpus > 1) {
    while (pieces * (pieces + 1) / 2 < 2 * cpus) ++pieces;
  }
  pieces = std::clamp<std::size_t>(pieces, 1, std::max<std::size_t>(n / kLeastPiece, 1));
  const auto piece_start = [&](std::size_t p) { return n * p / pieces; };
  // The tasks, (a, b) for the pairs between pieces a < b, the larger, first,
  // and then (a, a) for those within a; each gives its pairs to found.
  std::vector<std::pair<std::size_t, std::size_t>> tasks;
  tasks.reserve(pieces * (pieces + 1) / 2);
  for (std::size_t a = 0; a < pieces; ++a) {
    for (std::size_t b = a + 1; b < pieces; ++b) tasks.emplace_back(a, b);
  }
  for (std::size_t a = 0; a < pieces; ++a) tasks.emplace_back(a, a);
  std::vector<std::vector<wordmatch::Pair>> found(tasks.size());
  // The pairs of each piece's first positions, in order.
  std::vector<std::vector<wordmatch::Pair>> merged(pieces);
  const std::string_view* const words = list.words();
  SignalCheck signal;
  std::exception_ptr error;
  {
    const py::gil_scoped_release release;
    std::atomic<bool> stop = false;
    const std::size_t threads = std::min({cpus, tasks.size(), std::size_t{UINT_MAX}});
    std::optional<cli::Pool> pool;
    if (threads > 1) pool.emplace(static_cast<unsigned>(threads));
    const auto pair_task = [&](std::size_t t, SignalCheck* check) {
      PairStop stopper{&stop, check};
      wordmatch::Interrupt interrupt;
      interrupt.poll = [](void* context) { return (*static_cast<PairStop*>(context))(); };
      interrupt.context = &stopper;
      std::vector<wordmatch::Pair>& out = found[t];
      // A sink that cannot hold more stops the call, rather than throw
      // through the library.
      std::exception_ptr failed;
      const auto sink = [&](const wordmatch::Pair* got, std::size_t count) {
        if (failed) return;
        try {
          out.insert(out.end(), got, got + count);
        } catch (...) {
          failed = std::current_exception();
          stop = true;
        }
      };
      const auto [a, b] = tasks[t];
      const std::size_t a_first = piece_start(a);
      const std::size_t a_count = piece_start(a + 1) - a_first;
      if (a == b) {
        wordmatch::pairs_within(words + a_first, a_count, a_first, l, reading, sink, interrupt);
      } else {
        const std::size_t b_first = piece_start(b);
        wordmatch::pairs_between(words + a_first, a_count, a_first, words + b_first,
                                 piece_start(b + 1) - b_first, b_first, l, reading, sink,
                                 interrupt);
      }
      if (failed) std::rethrow_exception(failed);
    };
    // Piece a's pairs: those within it, and those between it and each
    // piece after it, each run in order, merged two runs at a time.
    const auto merge_task = [&](std::size_t a, SignalCheck*) {
      std::vector<std::size_t> runs{tasks.size() - pieces + a};
      for (std::size_t t = 0; t < tasks.size(); ++t) {
        if (tasks[t].first == a && tasks[t].second != a) runs.push_back(t);
      }
      std::size_t total = 0;
      for (const std::size_t t : runs) total += found[t].size();
      std::vector<wordmatch::Pair>& all = merged[a];
      all = std::move(found[runs[0]]);
      all.reserve(total);
      std::vector<std::size_t> ends{0, all.size()};
      for (std::size_t r = 1; r < runs.size(); ++r) {
        std::vector<wordmatch::Pair>& run = found[runs[r]];
        all.insert(all.end(), run.begin(), run.end());
        std::vector<wordmatch::Pair>().swap(run);
        ends.push_back(all.size());
      }
      while (ends.size() > 2) {
        std::vector<std::size_t> next{0};
        for (std::size_t r = 0; r + 1 < ends.size(); r += 2) {
          if (r + 2 < ends.size()) {
            const auto begin = all.begin();
            std::inplace_merge(begin + static_cast<std::ptrdiff_t>(ends[r]),
                               begin + static_cast<std::ptrdiff_t>(ends[r + 1]),
                               begin + static_cast<std::ptrdiff_t>(ends[r + 2]), pair_before);
            next.push_back(ends[r + 2]);
          } else {
            next.push_back(ends[r + 1]);
          }
        }
        ends.swap(next);
      }
    };
    error = run_jobs(pool ? &*pool : nullptr, tasks.size(), stop, signal, pair_task);
    if (!error && !stop)
      error = run_jobs(pool ? &*pool : nullptr, pieces, stop, signal, merge_task);
  }
  if (signal.raised()) throw py::error_already_set();
  if (error) std::rethrow_exception(error);
  return pairs_out(merged, as_arrays);
}

// The pairs of a word of the list and a word of other, as (i, j, distance)
// with i in the list and j in other, by i, distance and j: through other's
// index where it serves, pieces of the list's words on workers threads.
py::object pairs_with(const WordList& list, const WordList& other, const IntArg<true>& limit,
                      bool ignore_case, const IntArg<true>& max_length,
                      const BoolArg& transpositions, const IntArg<false>& workers,
                      const BoolArg& arrays) {
  const std::int16_t l = limit_of(limit.value);
  const Kind kind = list.kind() == Kind::none ? other.kind() : list.kind();
  const wordmatch::Reading reading =
      reading_of(kind, ignore_case, max_length_of(max_length.value), transpositions);
  const std::size_t asked = count_of(workers.value, "workers", false, "0 or more");
  const bool as_arrays = flag_of(arrays.value, "arrays");
  if (list.kind() != Kind::none && other.kind() != Kind::none && list.kind() != other.kind()) {
    throw py::type_error(std::string("the other list's words are ") + kind_name(other.kind()) +
                         ", this list's " + kind_name(list.kind()));
  }
  const std::size_t cpus = asked == 0 ? cli::usable_cpus() : asked;
  const std::size_t n = list.size();
  const std::size_t count = other.size() == 0 ? 1 : index_pieces(n, cpus);
  const std::string_view* const words = list.words();
  if (const wordmatch::WordIndex* index = index_on() ? other.index_for(reading, l) : nullptr) {
    auto found = pair_pieces(count, cpus, 0, index->first(),
                             [&](std::size_t p, auto& sink, const wordmatch::Interrupt& interrupt) {
                               const std::size_t from = n * p / count;
                               index_pairs_between(words + from, n * (p + 1) / count - from, from,
                                                   *index, l, reading, sink, interrupt);
                             });
    return pairs_out(found, as_arrays);
  }
  auto found = pair_pieces(
      count, cpus, 0, n, [&](std::size_t p, auto& sink, const wordmatch::Interrupt& interrupt) {
        const std::size_t from = n * p / count;
        wordmatch::pairs_between(words + from, n * (p + 1) / count - from, from, other.words(),
                                 other.size(), n, l, reading, sink, interrupt);
      });
  return pairs_out(found, as_arrays);
}

// Runs of pairs as pairs_with or pairs give them as arrays, each a tuple
// (first_shift, second_shift, (i, j, distance)), their positions moved on
// by the shifts, merged into pairs' order, as three arrays.
py::tuple merge_pairs(const py::list& runs) {
  std::vector<wordmatch::Pair> all;
  for (const py::handle run : runs) {
    const auto fields = run.cast<py::tuple>();
    if (fields.size() != 3) throw py::value_error("a run is (first_shift, second_shift, arrays)");
    const auto first_shift = fields[0].cast<std::size_t>();
    const auto second_shift = fields[1].cast<std::size_t>();
    const auto arrays = fields[2].cast<py::tuple>();
    if (arrays.size() != 3) throw py::value_error("a run's arrays are (i, j, distance)");
    Buffer firsts(arrays[0]);
    Buffer seconds(arrays[1]);
    Buffer distances(arrays[2]);
    const Py_ssize_t count = firsts.view().len / 8;
    if (firsts.view().itemsize != 8 || seconds.view().itemsize != 8 ||
        distances.view().itemsize != 2 || seconds.view().len != 8 * count ||
        distances.view().len != 2 * count) {
      throw py::value_error("a run's arrays are of types 'q', 'q' and 'h', of one length");
    }
    const auto* i = static_cast<const long long*>(firsts.view().buf);
    const auto* j = static_cast<const long long*>(seconds.view().buf);
    const auto* d = static_cast<const short*>(distances.view().buf);
    for (Py_ssize_t at = 0; at < count; ++at) {
      all.push_back({static_cast<std::size_t>(i[at]) + first_shift,
                     static_cast<std::size_t>(j[at]) + second_shift, d[at]});
    }
  }
  {
    const py::gil_scoped_release release;
    std::sort(all.begin(), all.end(), pair_before);
  }
  std::vector<std::vector<wordmatch::Pair>> pieces(1);
  pieces[0] = std::move(all);
  return pairs_out(pieces, true);
}

// A copy of the list with an index of deletions up to limit, for the
// reading of ignore_case and max_length.
std::unique_ptr<WordList> with_index(const WordList& list, const IntArg<false>& limit,
                                     bool ignore_case, const IntArg<true>& max_length) {
  static const std::string expected = "0 to " + std::to_string(wordmatch::MAX_INDEX_BOUND);
  IndexOptions options;
  options.bound = static_cast<std::int16_t>(
      bounded(limit.value, "limit", false, expected.c_str(), 0, wordmatch::MAX_INDEX_BOUND));
  options.ignore_case = ignore_case;
  options.max_length = max_length_of(max_length.value);
  auto out = std::make_unique<WordList>(list);
  SignalCheck signal;
  {
    const py::gil_scoped_release release;
    out->build_index(options, interrupt_of(signal));
  }
  if (signal.raised()) throw py::error_already_set();
  return out;
}

// The most a limit of distance may be, SIZE_MAX - 2, or None for no limit,
// SIZE_MAX. Past the length of either string, no limit is any nearer.
std::size_t distance_limit_of(py::handle limit) {
  if (limit.is_none()) return SIZE_MAX;
  return std::min(count_of(limit, "limit", true, "None or 0 or more"), SIZE_MAX - 2);
}

// Two strings to measure, both str or both bytes, as their bytes, and the
// reading they are measured in.
struct Pair {
  std::string first;
  std::string second;
  wordmatch::Reading reading;
};

Pair pair_of(const py::object& a, const py::object& b, bool ignore_case,
             const IntArg<true>& max_length, const BoolArg& transpositions) {
  Pair pair;
  const Kind kind = append_bytes(a, pair.first, [] { return std::string("a"); });
  const Kind other = append_bytes(b, pair.second, [] { return std::string("b"); });
  if (other != kind) {
    throw py::type_error(std::string("a is ") + kind_name(kind) + " and b " + kind_name(other) +
                         ": both must be str or both bytes");
  }
  pair.reading = reading_of(kind, ignore_case, max_length_of(max_length.value), transpositions);
  return pair;
}

// The distance of a pair, at most most + 1 (SIZE_MAX: none).
std::size_t measure(const Pair& pair, std::size_t most) {
  const std::string& first = pair.first;
  const std::string& second = pair.second;
  const auto measure = [&](const wordmatch::Interrupt& interrupt) {
    return most == SIZE_MAX
               ? wordmatch::word_distance(first, second, pair.reading, interrupt)
               : wordmatch::distance_within(first, second, pair.reading, most, interrupt);
  };
  // Time goes with the product of the lengths at most, and with their sum
  // at least: a long pair lets other threads run meanwhile, and looks for
  // signals as it goes.
  const auto sizes = static_cast<double>(first.size()) + static_cast<double>(second.size());
  if (static_cast<double>(first.size()) * static_cast<double>(second.size()) <= 1e6 &&
      sizes <= 1e6) {
    return measure(wordmatch::Interrupt{});
  }
  SignalCheck signal;
  wordmatch::Interrupt interrupt;
  interrupt.poll = [](void* context) { return (*static_cast<SignalCheck*>(context))(); };
  interrupt.context = &signal;
  std::size_t d = 0;
  {
    const py::gil_scoped_release release;
    d = measure(interrupt);
  }
  if (signal.raised()) throw py::error_already_set();
  return d;
}

// The distance of a and b, both str or both bytes.
std::size_t distance_of(const py::object& a, const py::object& b, bool ignore_case,
                        const IntArg<true>& max_length, const BoolArg& transpositions,
                        const IntArg<true>& limit) {
  const Pair pair = pair_of(a, b, ignore_case, max_length, transpositions);
  return measure(pair, distance_limit_of(limit.value));
}

// 1 - distance / the longer length, in the units measured; 1 for two empty
// strings.
double similarity_of_pair(const py::object& a, const py::object& b, bool ignore_case,
                          const IntArg<true>& max_length, const BoolArg& transpositions) {
  const Pair pair = pair_of(a, b, ignore_case, max_length, transpositions);
  const std::size_t longer = std::max(wordmatch::unit_length(pair.first, pair.reading),
                                      wordmatch::unit_length(pair.second, pair.reading));
  if (longer == 0) return 1.0;
  return 1.0 - static_cast<double>(measure(pair, SIZE_MAX)) / static_cast<double>(longer);
}

// Whether bytes are UTF-8 as Python's strict decoder takes it: no overlong
// form, no surrogate, nothing past U+10FFFF, no sequence cut short.
bool is_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  while (p < end) {
    // Eight bytes of ASCII at a time.
    std::uint64_t block = 0;
    if (end - p >= 8 && (std::memcpy(&block, p, 8), (block & 0x8080808080808080u) == 0)) {
      p += 8;
      continue;
    }
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // The bytes after the first, and the range of the second.
    std::ptrdiff_t more = 0;
    unsigned lo = 0x80;
    unsigned hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2;
      lo = c == 0xE0 ? 0xA0 : 0x80;
      hi = c == 0xED ? 0x9F : 0xBF;  // ED A0 and up are surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3;
      lo = c == 0xF0 ? 0x90 : 0x80;
      hi = c == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (end - p <= more || p[1] < lo || p[1] > hi) return false;
    for (std::ptrdiff_t i = 2; i <= more; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
    }
    p += more + 1;
  }
  return true;
}

// The bytes of the file at path (str, bytes or os.PathLike), read without
// the GIL, Ctrl-C heard between reads; an OSError of
// the subclass open() raises for the same errno (FileNotFoundError,
// IsADirectoryError, PermissionError, ...), naming the path as given.
std::string read_file(const py::object& path) {
  const py::module_ os = py::module_::import("os");
  const py::object name = os.attr("fspath")(path);
  const std::string file_name = py::bytes(os.attr("fsencode")(name));
  if (file_name.find('\0') != std::string::npos) throw py::value_error("embedded null byte");
  std::string data;
  int error = 0;
  bool stopped = false;
  {
    const py::gil_scoped_release release;
    int fd = -1;
    // Interrupted, as opening a FIFO may be, it asks Python's handlers.
    while ((fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC)) < 0 && errno == EINTR) {
      if ((stopped = signalled())) break;
    }
    if (fd < 0) {
      error = stopped ? 0 : errno;
    } else {
      struct stat status {};
      if (::fstat(fd, &status) != 0) {
        error = errno;
      } else if (S_ISDIR(status.st_mode)) {
        error = EISDIR;
      } else {
        // Up to 64 MiB a read, signals heard between; a regular file
        // takes room for its size and a byte more, to see its end, and
        // anything else (or a file that grew) room that doubles.
        constexpr std::size_t kBlock = std::size_t{1} << 26;
        std::size_t used = 0;
        data.resize(S_ISREG(status.st_mode) && status.st_size > 0
                        ? static_cast<std::size_t>(status.st_size) + 1
                        : std::size_t{1} << 16);
        SignalCheck signal;
        while (true) {
          if (used == data.size()) data.resize(2 * data.size());
          const ssize_t got = ::read(fd, data.data() + used, std::min(data.size() - used, kBlock));
          if (got > 0) {
            used += static_cast<std::size_t>(got);
          } else if (got == 0) {
            break;
          } else if (errno != EINTR) {
            error = errno;
            break;
          }
          if ((stopped = signal())) break;
        }
        data.resize(used);
      }
      ::close(fd);
    }
  }
  if (stopped) throw py::error_already_set();
  if (error != 0) {
    errno = error;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, name.ptr());
    throw py::error_already_set();
  }
  return data;
}

// Cuts data into lines as wordfind reads them, in place: a line ends at a
// newline or the end, one carriage return before that is dropped, and an
// empty line is no word. Each word moves down over what was dropped before
// it; words gets each, in data's buffer, which keeps its place. Eight bytes
// at a time: a block with no newline moves whole, as the bytes it
// overwrites are read already; one with a newline moves up to it. Asks
// stop() every 16 MiB whether to give up, and then returns false.
template <class Stop>
bool split_lines(std::string& data, std::vector<std::string_view>& words, Stop stop) {
  constexpr std::size_t kBetweenStops = std::size_t{1} << 24;
  char* const base = data.data();
  const std::size_t size = data.size();
  words.reserve(static_cast<std::size_t>(std::count(data.begin(), data.end(), '\n')) + 1);
  std::size_t in = 0;
  std::size_t out = 0;
  std::size_t word = 0;  // where the word being moved starts
  // The line moved so far, base[word..out), ends.
  const auto end_line = [&] {
    if (out > word && base[out - 1] == '\r') --out;
    if (out > word) {
      words.emplace_back(base + word, out - word);
      word = out;
    }
  };
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7f;
  constexpr std::uint64_t kNewlines = 0x0a0a0a0a0a0a0a0a;
  for (std::size_t next_stop = kBetweenStops; size - in >= 8;) {
    if (in >= next_stop) {
      if (stop()) return false;
      next_stop = in + kBetweenStops;
    }
    std::uint64_t block = 0;
    std::memcpy(&block, base + in, 8);
    // 0x80 in each byte that is a newline, and nothing else.
    const std::uint64_t x = block ^ kNewlines;
    const std::uint64_t newlines = ~(((x & kLow) + kLow) | x | kLow);
    if (newlines == 0) {
      std::memcpy(base + out, &block, 8);
      in += 8;
      out += 8;
      continue;
    }
    const auto first = static_cast<std::size_t>((std::endian::native == std::endian::little
                                                     ? std::countr_zero(newlines)
                                                     : std::countl_zero(newlines)) /
                                                8);
    // Once eight bytes or more have been dropped, the whole block may go:
    // what it puts past the newline's place is moved over later, and no
    // byte not read yet is overwritten.
    if (in - out >= 8) {
      std::memcpy(base + out, &block, 8);
    } else {
      std::memmove(base + out, base + in, first);
    }
    out += first;
    in += first + 1;
    end_line();
  }
  for (; in < size; ++in) {
    if (base[in] == '\n') {
      end_line();
    } else {
      base[out++] = base[in];
    }
  }
  end_line();
  data.resize(out);
  return true;
}

// The name of a str argument, checked.
std::string str_argument(const py::object& value, const char* name) {
  if (PyUnicode_Check(value.ptr()) == 0) {
    throw py::type_error(std::string(name) + " must be str, not " + type_name(value));
  }
  return value.cast<std::string>();
}

// WordList.from_file: one word a line, as wordfind reads lines, read and
// held in C++; str words decoded as bytes.decode(encoding, errors) decodes
// each line. UTF-8 with surrogateescape is the list's own storage, the
// bytes as they are; with strict, the same once every line is checked.
// Any other codec or handler decodes line by line through Python.
WordList word_list_from_file(const py::object& path, const py::object& encoding,
                             const py::object& errors, const BoolArg& binary) {
  const bool raw = flag_of(binary.value, "binary");
  const std::string handler = str_argument(errors, "errors");
  const std::string codec = str_argument(encoding, "encoding");
  // The codec's own name: "utf8" and "UTF-8" are "utf-8"; an unknown one is
  // a LookupError before the file is read, as with open().
  const std::string codec_name =
      raw ? std::string()
          : py::module_::import("codecs").attr("lookup")(encoding).attr("name").cast<std::string>();
  std::string data = read_file(path);
  std::vector<std::string_view> words;
  SignalCheck signal;
  {
    const py::gil_scoped_release release;
    split_lines(data, words, std::ref(signal));
  }
  if (signal.raised()) throw py::error_already_set();
  if (words.empty()) return WordList(Kind::none, std::string(), std::vector<std::size_t>());
  if (raw) return WordList(Kind::bytes, std::move(data), std::move(words));
  const bool utf8 = codec_name == "utf-8";
  if (utf8 && handler == "surrogateescape") {
    return WordList(Kind::text, std::move(data), std::move(words));
  }
  if (utf8 && handler == "strict") {
    // The first line that is not UTF-8, looked for 65536 lines at a time.
    const auto bad = [&] {
      const py::gil_scoped_release release;
      auto at = words.begin();
      while (at != words.end() && !signal()) {
        const auto part = at + std::min<std::ptrdiff_t>(words.end() - at, 65536);
        at = std::find_if_not(at, part, is_utf8);
        if (at != part) break;
      }
      return at;
    }();
    if (signal.raised()) throw py::error_already_set();
    if (bad != words.end()) {
      // Python's own UnicodeDecodeError for the line.
      PyUnicode_DecodeUTF8(bad->data(), static_cast<Py_ssize_t>(bad->size()), "strict");
      throw py::error_already_set();
    }
    return WordList(Kind::text, std::move(data), std::move(words));
  }
  std::string text;
  std::vector<std::size_t> text_ends;
  text_ends.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    answer_signals(i);
    const py::object word = py::reinterpret_steal<py::object>(PyUnicode_Decode(
        words[i].data(), static_cast<Py_ssize_t>(words[i].size()), codec.c_str(), handler.c_str()));
    if (!word) throw py::error_already_set();
    append_bytes(word, text, [i] { return "line " + std::to_string(i); });
    text_ends.push_back(text.size());
  }
  return WordList(Kind::text, std::move(text), std::move(text_ends));
}

// What repr gives: the count and the first few words, each cut to its
// first 40 units.
std::string word_list_repr(const WordList& w) {
  constexpr std::size_t kShown = 3;
  constexpr Py_ssize_t kUnits = 40;
  std::string out = "WordList(" + std::to_string(w.size()) + ", [";
  for (std::size_t i = 0; i < std::min(w.size(), kShown); ++i) {
    if (i > 0) out += ", ";
    py::object word = w.item(i);
    const bool cut = py::len(word) > static_cast<std::size_t>(kUnits);
    if (cut) word = word[py::slice(0, kUnits, 1)];
    out += py::repr(word).cast<std::string>();
    if (cut) out += "...";
  }
  if (w.size() > kShown) out += ", ...";
  out += "]";
  if (const std::optional<IndexOptions>& options = w.index_options()) {
    out += ", index_limit=" + std::to_string(options->bound);
    if (options->ignore_case) out += ", ignore_case=True";
    if (options->max_length != wordmatch::WHOLE_WORDS) {
      out += ", max_length=" + std::to_string(options->max_length);
    }
  }
  return out + ")";
}

// The state pickle keeps: (kind, data, ends), as every version since 1.6
// writes it, and for a list with an index a fourth item, what with_index
// asked for, (limit, ignore_case, max_length or None): the index itself is
// built again where the state is read.
py::object state_of(const WordList& w) {
  const py::tuple words = py::make_tuple(static_cast<int>(w.kind()), py::bytes(w.data()), w.ends());
  const std::optional<IndexOptions>& options = w.index_options();
  if (!options) return words;
  const py::object max_length = options->max_length == wordmatch::WHOLE_WORDS
                                    ? py::object(py::none())
                                    : py::object(py::int_(options->max_length));
  return py::make_tuple(words[0], words[1], words[2],
                        py::make_tuple(options->bound, options->ignore_case, max_length));
}

// A pickled state, as state_of gives it: (kind, data, ends), and the index's
// options for a list that had one.
WordList from_state(const py::object& state) {
  const auto damaged = [] { return py::value_error("not the state of a WordList"); };
  PyObject* s = state.ptr();
  if (PyTuple_Check(s) == 0 || (PyTuple_GET_SIZE(s) != 3 && PyTuple_GET_SIZE(s) != 4)) {
    throw damaged();
  }
  std::optional<IndexOptions> options;
  if (PyTuple_GET_SIZE(s) == 4) {
    PyObject* o = PyTuple_GET_ITEM(s, 3);
    if (PyTuple_Check(o) == 0 || PyTuple_GET_SIZE(o) != 3 ||
        PyLong_CheckExact(PyTuple_GET_ITEM(o, 0)) == 0 ||
        PyBool_Check(PyTuple_GET_ITEM(o, 1)) == 0 ||
        (PyTuple_GET_ITEM(o, 2) != Py_None && PyLong_CheckExact(PyTuple_GET_ITEM(o, 2)) == 0)) {
      throw damaged();
    }
    const long bound = PyLong_AsLong(PyTuple_GET_ITEM(o, 0));
    const std::size_t max_length = PyTuple_GET_ITEM(o, 2) == Py_None
                                       ? wordmatch::WHOLE_WORDS
                                       : PyLong_AsSize_t(PyTuple_GET_ITEM(o, 2));
    if (bound < 0 || bound > wordmatch::MAX_INDEX_BOUND || max_length == 0 ||
        (max_length == SIZE_MAX && PyTuple_GET_ITEM(o, 2) != Py_None)) {
      PyErr_Clear();
      throw damaged();
    }
    options = IndexOptions{static_cast<std::int16_t>(bound), PyTuple_GET_ITEM(o, 1) == Py_True,
                           max_length};
  }
  PyObject* kind = PyTuple_GET_ITEM(s, 0);
  PyObject* data = PyTuple_GET_ITEM(s, 1);
  PyObject* ends = PyTuple_GET_ITEM(s, 2);
  if (PyLong_CheckExact(kind) == 0 || PyBytes_Check(data) == 0 || PyList_Check(ends) == 0) {
    throw damaged();
  }
  const long k = PyLong_AsLong(kind);
  if (k < 0 || k > static_cast<long>(Kind::bytes)) {
    PyErr_Clear();
    throw damaged();
  }
  std::vector<std::size_t> e;
  e.reserve(static_cast<std::size_t>(PyList_GET_SIZE(ends)));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(ends); ++i) {
    PyObject* end = PyList_GET_ITEM(ends, i);
    const std::size_t n = PyLong_CheckExact(end) != 0 ? PyLong_AsSize_t(end) : SIZE_MAX;
    if (n == SIZE_MAX) {
      PyErr_Clear();
      throw damaged();
    }
    e.push_back(n);
  }
  WordList list(
      static_cast<Kind>(k),
      std::string(PyBytes_AS_STRING(data), static_cast<std::size_t>(PyBytes_GET_SIZE(data))),
      std::move(e));
  if (options) {
    SignalCheck signal;
    {
      const py::gil_scoped_release release;
      list.build_index(*options, interrupt_of(signal));
    }
    if (signal.raised()) throw py::error_already_set();
  }
  return list;
}

}  // namespace

PYBIND11_MODULE(_wordmatch, m) {
  m.doc() =
      "The nearest words to a key in a list of words, by Levenshtein distance, or with "
      "transpositions=True by the optimal string alignment distance.";
  m.attr("__version__") = WORDMATCH_VERSION;
  m.attr("MAX_WORD_LEN") = wordmatch::MAX_WORD_LEN;

  m.def(
      "threshold",
      [](const IntArg<false>& n) {
        int overflow = 0;
        const long long v = int_of(n.value, "n", false, overflow);
        if (v < 0) throw out_of_range("n", "0 or more", v, overflow);
        // In Python's ints, as n may be past any C type.
        const auto index = py::reinterpret_steal<py::int_>(PyNumber_Index(n.value.ptr()));
        if (!index) throw py::error_already_set();
        return py::int_(((index + py::int_(2)) >> py::int_(2)) + py::int_(1));
      },
      py::arg("n"),
      "The number of edits allowed for a key of n units: (n + 2) // 4 + 1, for any n of 0 or "
      "more. A search caps a key's threshold at 32767, which it first reaches at 131062 units.");

  py::class_<WordList>(m, "WordList",
                       "A list of words, all str (measured in characters) or all bytes "
                       "(measured in bytes), held once, immutable, and searched whole unless a "
                       "search's max_length cuts them. A str is held as its UTF-8, "
                       "with each stray byte read with surrogateescape (U+DC80..U+DCFF) as that "
                       "byte, and given back decoded so: as given, but for stray bytes that "
                       "spell a character together, which are that character (\"\\udcc3\\udca9\" "
                       "is \"\\u00e9\").")
      .def(py::init<const py::iterable&>(), py::arg("words"),
           "Takes the words of any iterable of str, or of bytes-like objects of single bytes.")
      .def("__len__", &WordList::size)
      .def(
          "__getitem__",
          [](const WordList& w, const py::object& index) -> py::object {
            PyObject* object = index.ptr();
            if (PySlice_Check(object) != 0) {
              Py_ssize_t start = 0;
              Py_ssize_t stop = 0;
              Py_ssize_t step = 0;
              Py_ssize_t count = 0;
              if (!py::reinterpret_borrow<py::slice>(index).compute(
                      static_cast<Py_ssize_t>(w.size()), &start, &stop, &step, &count)) {
                throw py::error_already_set();
              }
              return py::cast(
                  w.slice(static_cast<std::size_t>(start), step, static_cast<std::size_t>(count)));
            }
            // As a list takes its index: one past Py_ssize_t is an IndexError.
            if (PyIndex_Check(object) == 0) {
              throw py::type_error(
                  std::string("WordList indices must be integers or slices, not ") +
                  type_name(index));
            }
            Py_ssize_t i = PyNumber_AsSsize_t(object, PyExc_IndexError);
            if (i == -1 && PyErr_Occurred() != nullptr) throw py::error_already_set();
            const auto n = static_cast<Py_ssize_t>(w.size());
            if (i < 0) i += n;
            if (i < 0 || i >= n) throw py::index_error("WordList index out of range");
            return w.item(static_cast<std::size_t>(i));
          },
          py::arg("index"),
          "Word index, or a slice of the list as a WordList of its own: wl[a:b] copies only "
          "those words.")
      .def("__iter__",
           [](const WordList& w) {
             py::list items;
             for (std::size_t i = 0; i < w.size(); ++i) {
               answer_signals(i);
               items.append(w.item(i));
             }
             return py::iter(items);
           })
      .def("__repr__", &word_list_repr,
           "WordList(COUNT, [the first three words, ...]), each word cut to its first 40 "
           "units, followed by ... when it is longer.")
      .def(
          "__eq__",
          [](const WordList& w, const py::object& other) -> py::object {
            if (!py::isinstance<WordList>(other)) {
              return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            }
            return py::bool_(w == other.cast<const WordList&>());
          },
          py::arg("other"),
          "The same words in the same order, and the same kind: a list of str and one of "
          "bytes are unequal, and every empty list is equal.")
      .def("__hash__", &WordList::hash,
           "A hash of the words and their kind, made once (the list never changes): equal "
           "lists hash equal.")
      .def_static("from_file", &word_list_from_file, py::arg("path"), py::kw_only(),
                  py::arg("encoding") = "utf-8", py::arg("errors") = "surrogateescape",
                  py::arg("binary") = false,
                  "The words of a file, one a line, as wordfind reads lines: a line ends at a "
                  "newline or the end of the file, one carriage return before it is dropped, "
                  "and an empty line is no word (the indexes count the words kept). path is a "
                  "str, bytes or os.PathLike; the file is read and the list built in C++, "
                  "without the GIL and with no Python list of the words. Each line is decoded "
                  "as line.decode(encoding, errors) would: UTF-8 with surrogateescape (the "
                  "default) or strict is done in C++ (under strict a line that is not UTF-8 "
                  "raises Python's UnicodeDecodeError for that line), any other codec or "
                  "handler line by line through Python. binary=True gives a list of bytes, "
                  "as the lines are. A file that cannot be read raises the OSError open() "
                  "raises (FileNotFoundError, IsADirectoryError, PermissionError, ...).")
      .def("nearest", &nearest, py::arg("key"), py::arg("k") = 10, py::kw_only(),
           py::arg("limit") = py::none(), py::arg("ignore_case") = false,
           py::arg("max_length") = py::none(), py::arg("transpositions") = false,
           py::arg("min_similarity") = py::none(),
           "The words nearest key, as (word, distance, index), by distance and then index: the "
           "first k, or all within the limit when k is None. limit is the most edits, 0 to "
           "32767, or None for the key's threshold, threshold() of its length; a word is taken "
           "when its length also differs from the key's by at most the limit. The key and the "
           "words are compared whole; max_length=N compares their first N units alone, "
           "lengths and the threshold included (max_length=40 is the search of wordmatch 1.4). "
           "The distance is Levenshtein's; transpositions=True makes the swap of two adjacent "
           "units one edit too, the optimal string alignment distance (no unit edited twice), "
           "with the same lengths, limit and threshold, so that \"recieve\" is one edit from "
           "\"receive\" in place of two. min_similarity=s (0 to 1), in place of limit, takes "
           "the words whose similarity() to the key is s or more: a word of m units, for a key of "
           "n, is within when its distance is at most floor((1 - s) * max(n, m)), reckoned "
           "exactly, s being the shortest decimal that gives back the float s (its repr), so "
           "that s=0.8 allows one edit at 5 units; the limit of any word is at most 32767, "
           "as limit's is.")
      .def("nearest_many", &nearest_many, py::arg("keys"), py::arg("k") = 10, py::kw_only(),
           py::arg("limit") = py::none(), py::arg("ignore_case") = false,
           py::arg("max_length") = py::none(), py::arg("transpositions") = false,
           py::arg("workers") = 0, py::arg("min_similarity") = py::none(),
           "nearest for each key, one list a key, searched on workers threads (0: one for each "
           "CPU the process may use) without the GIL; the same at any workers. A signal "
           "handler that raises, as Ctrl-C's does, stops it, as it does nearest, between parts of "
           "the list of some 0.05 s of work each (one word at the least).")
      .def("pairs", &pairs, py::kw_only(), py::arg("limit") = py::none(),
           py::arg("ignore_case") = false, py::arg("max_length") = py::none(),
           py::arg("transpositions") = false, py::arg("workers") = 0, py::arg("arrays") = false,
           "Every pair of words of the list within the pair's limit, each pair once, as (i, j, "
           "distance), i < j their indexes, by i, then distance, then j. limit is the most "
           "edits, 0 to 32767, or None for the larger of the two words' thresholds, so that a "
           "pair is found when nearest of either word as the key, with k=None, finds the "
           "other; a pair is taken when its lengths also differ by at most the limit. "
           "ignore_case, max_length and transpositions are nearest's, and a word's threshold is "
           "of the units max_length keeps. The list is cut in pieces, the pairs within each "
           "piece and between each two found on workers threads (0: one for each CPU the "
           "process may use) without the GIL, and merged: the same at any workers. "
           "arrays=True gives, in place of the list, a tuple of three array.array in the same "
           "order: i and j of type 'q' (signed 64-bit), distance of type 'h' (signed 16-bit), "
           "as scipy.sparse.coo_matrix((distance, (i, j)), shape=(n, n)) takes them; no numpy "
           "is needed. A signal handler that raises, as Ctrl-C's does, stops it within some "
           "0.1 s, or longer where a block of 1024 words has millions of pairs.")
      .def("pairs_with", &pairs_with, py::arg("other"), py::kw_only(),
           py::arg("limit") = py::none(), py::arg("ignore_case") = false,
           py::arg("max_length") = py::none(), py::arg("transpositions") = false,
           py::arg("workers") = 0, py::arg("arrays") = false,
           "Every pair of a word of this list and a word of other (a WordList of the same kind) "
           "within the pair's limit, as (i, j, distance), i the index in this list and j in "
           "other, by i, then distance, then j: what pairs() of the two lists one after the "
           "other gives of the pairs across them. The keywords are pairs'. It goes through "
           "other's index when other has one that serves the call (see with_index).")
      .def("with_index", &with_index, py::arg("limit") = 2, py::kw_only(),
           py::arg("ignore_case") = false, py::arg("max_length") = py::none(),
           "A copy of the list, equal to it, with an index of the strings left by deleting up to "
           "limit units (0 to MAX_INDEX_BOUND) of each word, as ignore_case and max_length read "
           "them. A search whose limit in force is limit or less, with the same max_length and "
           "not folding case unless the index does, goes through it: nearest, nearest_many and "
           "pairs (with a limit given), with the same answers as without, far sooner over a "
           "large list. Building it takes some time and memory: about 4.5 bytes for each string "
           "a word leaves (1 + n within 1 for a word of n units; 1 + n + n(n - 1) / 2 within "
           "2). Pickled, the list keeps the index's options, not its tables, and builds it "
           "again when loaded; a slice is a plain list.")
      .def_property_readonly(
          "index_limit",
          [](const WordList& w) -> py::object {
            if (!w.index_options()) return py::none();
            return py::int_(w.index_options()->bound);
          },
          "The limit of the list's index of deletions (with_index), or None.")
      .def("__sizeof__", &WordList::memory, "The bytes the list holds, its words and its indexes.")
      .def(py::pickle(
          // An object, not a tuple, so that __setstate__ takes any and checks it.
          &state_of, &from_state))
      // Pickles of every protocol name the package's own function, which
      // makes a list from its state: protocols 0 and 1 cannot make an
      // instance of a class of this module by its __setstate__ alone.
      // Pickles made through __setstate__ by 1.6 to 1.8 still load.
      .def("__reduce__", [](const WordList& w) {
        return py::make_tuple(py::module_::import("wordmatch").attr("_list_from_state"),
                              py::make_tuple(state_of(w)));
      });
  m.def("_merge_pairs", &merge_pairs, py::arg("runs"),
        "Runs of pairs as three arrays each, (first_shift, second_shift, (i, j, distance)), "
        "their positions moved on by the shifts and merged into pairs' order: for "
        "wordmatch.dask.");
  m.attr("MAX_INDEX_BOUND") = wordmatch::MAX_INDEX_BOUND;

  m.def("similarity", &similarity_of_pair, py::arg("a"), py::arg("b"), py::kw_only(),
        py::arg("ignore_case") = false, py::arg("max_length") = py::none(),
        py::arg("transpositions") = false,
        "1 - distance(a, b) / max(len(a), len(b)), as a float, the lengths in the units "
        "distance measures (characters of a str, bytes of bytes) and after max_length's cut; "
        "1.0 for two empty strings. ignore_case, max_length and transpositions are "
        "distance's.");

  m.def("distance", &distance_of, py::arg("a"), py::arg("b"), py::kw_only(),
        py::arg("ignore_case") = false, py::arg("max_length") = py::none(),
        py::arg("transpositions") = false, py::arg("limit") = py::none(),
        "The Levenshtein distance of two str (in characters) or two bytes, whole, of any "
        "length; with max_length=N, of their first N units. transpositions=True gives the "
        "optimal string alignment distance in its place, in which the swap of two adjacent "
        "units is one edit too, beside an insertion, a deletion and a substitution, but no "
        "unit is edited twice (\"ca\" to \"abc\" is 3). limit=L, 0 or more, gives the "
        "distance when it is at most L and L + 1 when it is more, of the units max_length "
        "keeps, and works only as much of the table as a distance within L needs: far less "
        "for long strings and a small L. A long pair lets other threads run, and a signal "
        "handler that raises, as Ctrl-C's does, stops it.");
}
