// SPDX-License-Identifier: MIT
// Words read as UTF-8 characters and case folded: the folding table against
// CaseFolding.txt, the decoder and the list search against a model that
// decodes, folds and measures in its own way, on words of multi-byte
// characters, stray bytes and broken sequences.
#include "text.h"

#include <gtest/gtest.h>
#include <wordmatch/match.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "rounds.h"
#include "test_words.h"
#include "text_model.h"

namespace {

using testing_support::Hit;
using wordmatch::Nearest;
using wordmatch::Reading;

using testing_support::folding;
using testing_support::kReadings;
using testing_support::NamedReading;

TEST(CaseFolding, TheTableIsCaseFoldingTxt) {
  // An empty table would make the loop below expect every code point to fold to itself, so without
  // the file the test is skipped rather than failed.
  if (folding().empty()) {
    GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read (package unicode-data)";
  }
  // The range runs 256 values past U+10FFFF, over kStray + b for each byte value b, since decode
  // hands such units to the folding too and they have to come back unchanged.
  for (char32_t c = 0; c < 0x110000 + 256; ++c) {
    // A code point the table does not list must fold to itself, so a folding too many fails here
    // just as a missing or wrong one does.
    const auto it = folding().find(c);
    ASSERT_EQ(wordmatch::detail::fold_case(c), it == folding().end() ? c : it->second)
        << std::hex << "U+" << static_cast<unsigned>(c);
  }
}

// Reads a text unit by unit the way the library's own loops do, then holds the units, and the
// length the public function reports, against the model's reading of the same text.
TEST(Decode, AgreesWithModelOnRandomBytes) {
  std::mt19937 rng(3713);
  for (int round = 0; round < testing_support::rounds(3000); ++round) {
    std::string text = testing_support::random_text(rng, 12);
    // Now and then bytes of any value.
    if (round % 3 == 0) text += testing_support::random_word(rng, testing_support::all_bytes(), 6);
    // The bytes are copied into room of their own size, so a decoder that looks past the last byte
    // of a sequence cut short leaves the buffer, which a memory checker can report.
    const std::vector<char> bytes = testing_support::exact_bytes(text);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::u32string units;
    // decode needs at least one byte, which the loop condition gives it. It returns 1 to 4 and no
    // more than the bytes left, so the loop moves on each time and ends exactly at the size.
    for (std::size_t at = 0; at < bytes.size();) {
      char32_t unit = 0;
      at += static_cast<std::size_t>(wordmatch::detail::decode(p + at, bytes.size() - at, unit));
      units += unit;
    }
    // decode knows no limit on a word's length, while both values compared below are of a word cut
    // to its first 40 units.
    units = units.substr(0, 40);
    ASSERT_EQ(units, testing_support::model_units(text, true, false, folding()))
        << testing_support::show(text);
    ASSERT_EQ(wordmatch::clamped_length(text, {true, false}), static_cast<int>(units.size()));
  }
}

// Compares the first count slots of result with the whole model, in order, so ties have to be
// ranked alike too. A failed ASSERT ends only this function: the calling test goes on unless it
// checks for failure itself.
void expect_hits(const std::vector<Nearest>& result, std::size_t count,
                 const std::vector<Hit>& model) {
  // The counts come first because the loop indexes the model by count and would run past its end
  // if the search found too many.
  ASSERT_EQ(count, model.size());
  for (std::size_t i = 0; i < count; ++i) {
    ASSERT_EQ(result[i].position, static_cast<std::size_t>(model[i].index)) << "slot " << i;
    ASSERT_EQ(result[i].distance, model[i].distance) << "slot " << i;
  }
}

TEST(NearestWordsReading, AgreesWithModelWholeAndInPieces) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  const std::uint32_t seed = 1920;
  std::mt19937 rng(seed);
  for (int round = 0; round < testing_support::rounds(400); ++round) {
    // The reading changes each round and the measure, set below from round % 8, every four: rounds
    // 1 and 5 share a reading, the first without transpositions and the second with them.
    const NamedReading& r = kReadings[round % 4];
    // Keys past 40 characters now and then; lists across the edges of the
    // mapped runs (512) and of the chunks (1,024).
    const std::string key = testing_support::random_text(rng, round % 7 == 0 ? 45 : 8);
    const std::size_t size = round % 9 == 8
                                 ? testing_support::chunk_edge(rng)
                                 : std::uniform_int_distribution<std::size_t>(0, 600)(rng);
    std::vector<std::string> words;
    words.reserve(size);
    for (std::size_t i = 0; i < size; ++i)
      words.push_back(testing_support::random_text(rng, i % 11 == 0 ? 45 : 9));
    // A limit of -1 leaves the limit to be derived from the key. The same remainder picks k below,
    // so these rounds ask for one result and the others for 10 or for size + 1.
    const int limit = round % 3 == 0 ? -1 : std::uniform_int_distribution<int>(0, 8)(rng);
    // With size + 1 there is room for more than the list holds, so no word within the limit is
    // pushed out by a nearer one; it also keeps k at 1 or more for an empty list.
    const std::size_t ks[] = {1, 10, size + 1};
    const std::size_t k = ks[round % 3];
    SCOPED_TRACE(std::string(r.name) + ", seed " + std::to_string(seed) + " round " +
                 std::to_string(round) + " key " + testing_support::show(key) + " limit " +
                 std::to_string(limit) + " k " + std::to_string(k) + " size " +
                 std::to_string(size));

    const testing_support::ExactList list(words);
    const std::vector<char> key_bytes = testing_support::exact_bytes(key);
    const std::string_view key_view(key_bytes.data(), key.size());
    const auto limit16 = static_cast<std::int16_t>(limit);
    // Every reading by both measures.
    Reading reading = r.reading;
    reading.transpositions = round % 8 >= 4;
    const std::vector<Hit> model = testing_support::model_nearest_units(
        key, words, limit, k, reading.characters, reading.fold_case, folding(), 40,
        reading.transpositions);

    std::vector<Nearest> whole(k);
    // The search fills whole while the arguments are evaluated. As expect_hits takes the vector by
    // reference, it sees the hits whichever argument is evaluated first.
    expect_hits(whole,
                wordmatch::nearest_words(key_view, limit16, list.views.data(), size, 0,
                                         whole.data(), 0, k, reading),
                model);
    // In two pieces, one after the other.
    const std::size_t cut = std::uniform_int_distribution<std::size_t>(0, size)(rng);
    std::vector<Nearest> fed(k);
    std::size_t held = wordmatch::nearest_words(key_view, limit16, list.views.data(), cut, 0,
                                                fed.data(), 0, k, reading);
    // The second call goes on from the first: cut is the position of its first word and held the
    // number of slots already filled. With 600 words and a cut of 250 it searches 350 words,
    // numbered from 250. The cut may be 0 or size, so either piece can be empty.
    held = wordmatch::nearest_words(key_view, limit16, list.views.data() + cut, size - cut, cut,
                                    fed.data(), held, k, reading);
    expect_hits(fed, held, model);
    // Bytes read exactly is the search without a reading.
    if (!reading.characters && !reading.fold_case && !reading.transpositions) {
      std::vector<Nearest> plain(k);
      expect_hits(plain,
                  wordmatch::nearest_words(key_view, limit16, list.views.data(), size, 0,
                                           plain.data(), 0, k),
                  model);
    }
  }
}

// A text of pieces, and texts a few edits of pieces away from it, so that
// long words are near long keys.
std::vector<std::string> random_pieces(std::mt19937& rng, std::size_t count) {
  const std::vector<std::string>& pieces = testing_support::text_pieces();
  // Both ends of the distribution can be drawn, hence the - 1. The list of pieces must not be
  // empty, or the upper end would wrap around.
  std::uniform_int_distribution<std::size_t> any(0, pieces.size() - 1);
  std::vector<std::string> text(count);
  for (std::string& p : text) p = pieces[any(rng)];
  return text;
}

std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& p : pieces) text += p;
  return text;
}

// Takes the text by value, so the caller's pieces stay as they are for the next word. The number
// of edits is an upper bound: some change nothing, and a later one may undo an earlier one.
std::string edited(std::mt19937& rng, std::vector<std::string> text, int edits) {
  const std::vector<std::string>& pieces = testing_support::text_pieces();
  std::uniform_int_distribution<std::size_t> any(0, pieces.size() - 1);
  for (int e = 0; e < edits; ++e) {
    // The end of the text is a possible place, so that a piece can be added after the last one.
    const std::size_t at = std::uniform_int_distribution<std::size_t>(0, text.size())(rng);
    const int what = std::uniform_int_distribution<int>(0, 2)(rng);
    // An empty text has nothing to erase or replace, so any edit drawn for it becomes an
    // insertion.
    if (what == 0 || text.empty()) {
      // Drawing the end for an erasure or a replacement falls through both branches and leaves the
      // text alone, as no piece stands there.
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), pieces[any(rng)]);
    } else if (at < text.size()) {
      if (what == 1) {
        text.erase(text.begin() + static_cast<std::ptrdiff_t>(at));
      } else {
        text[at] = pieces[any(rng)];
      }
    }
  }
  return joined(text);
}

// Words compared whole and cut to any length, against the model over every
// unit: keys and words past 40 units and across 64 and 128, limits past 40,
// the lists whole, in two pieces and through nearest_each.
TEST(NearestWordsReading, WholeAndCutWordsAgreeWithModel) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  const std::uint32_t seed = 2712;
  std::mt19937 rng(seed);
  const std::size_t edges[] = {40, 41, 63, 64, 65, 127, 128, 129};
  for (int round = 0; round < testing_support::rounds(160); ++round) {
    const NamedReading& r = kReadings[round % 4];
    // The first condition that holds decides: round 34 draws 130 to 300 pieces, but round 85, a
    // multiple of both 5 and 17, takes an edge. These are pieces, not units: where bytes are
    // compared, a piece of several bytes counts as that many units.
    const std::size_t key_pieces =
        round % 5 == 0    ? edges[std::uniform_int_distribution<std::size_t>(0, 7)(rng)]
        : round % 17 == 0 ? std::uniform_int_distribution<std::size_t>(130, 300)(rng)
                          : std::uniform_int_distribution<std::size_t>(0, 60)(rng);
    const std::vector<std::string> key_text = random_pieces(rng, key_pieces);
    const std::string key = joined(key_text);
    // Lists long enough to reach a chunk's edge are drawn only for keys of at most 65 pieces,
    // which bounds the work of the model, as it measures long words in full.
    const std::size_t size = key_pieces <= 65 && round % 9 == 8
                                 ? testing_support::chunk_edge(rng)
                                 : std::uniform_int_distribution<std::size_t>(0, 120)(rng);
    std::vector<std::string> words;
    words.reserve(size);
    for (std::size_t i = 0; i < size; ++i) {
      const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
      // A quarter of the words are the key with up to 20 edits, a quarter are short, and the
      // remaining two kinds are both long and unrelated to the key.
      words.push_back(
          kind == 0 ? edited(rng, key_text, std::uniform_int_distribution<int>(0, 20)(rng))
          : kind == 1
              ? joined(random_pieces(rng, std::uniform_int_distribution<std::size_t>(0, 12)(rng)))
              : joined(
                    random_pieces(rng, std::uniform_int_distribution<std::size_t>(30, 140)(rng))));
    }
    const int limit = round % 3 == 0 ? -1 : std::uniform_int_distribution<int>(0, 60)(rng);
    const std::size_t cuts[] = {wordmatch::WHOLE_WORDS, wordmatch::WHOLE_WORDS, 40,
                                std::uniform_int_distribution<std::size_t>(1, 100)(rng)};
    // The reading changes every round, the cut every 4 and the measure every 16, so 32 rounds take
    // each reading through each slot of cuts by both measures. Round 22, for one, has reading 2,
    // slot 22 / 4 % 4 = 1 (whole words) and transpositions. Were the cut picked by round % 4, each
    // reading would only ever meet one slot.
    const std::size_t cut = cuts[round / 4 % 4];
    const std::size_t ks[] = {1, 10, size + 1};
    const std::size_t k = ks[round % 3];
    SCOPED_TRACE(std::string(r.name) + ", seed " + std::to_string(seed) + " round " +
                 std::to_string(round) + " key of " + std::to_string(key_pieces) +
                 " pieces, limit " + std::to_string(limit) + " cut " +
                 (cut == wordmatch::WHOLE_WORDS ? std::string("whole") : std::to_string(cut)) +
                 " k " + std::to_string(k) + " size " + std::to_string(size));

    Reading reading = r.reading;
    reading.max_length = cut;
    reading.transpositions = round / 16 % 2 == 1;
    const testing_support::ExactList list(words);
    const std::vector<char> key_bytes = testing_support::exact_bytes(key);
    const std::string_view key_view(key_bytes.data(), key.size());
    const auto limit16 = static_cast<std::int16_t>(limit);
    const std::vector<Hit> model = testing_support::model_nearest_units(
        key, words, limit, k, reading.characters, reading.fold_case, folding(), cut,
        reading.transpositions);

    std::vector<Nearest> whole(k);
    expect_hits(whole,
                wordmatch::nearest_words(key_view, limit16, list.views.data(), size, 0,
                                         whole.data(), 0, k, reading),
                model);
    const std::size_t part = std::uniform_int_distribution<std::size_t>(0, size)(rng);
    std::vector<Nearest> fed(k);
    std::size_t held = wordmatch::nearest_words(key_view, limit16, list.views.data(), part, 0,
                                                fed.data(), 0, k, reading);
    held = wordmatch::nearest_words(key_view, limit16, list.views.data() + part, size - part, part,
                                    fed.data(), held, k, reading);
    expect_hits(fed, held, model);
    // Every word within the limit, kept and ranked.
    std::vector<Nearest> all;
    // The callback may be called several times, so it appends. It leaves its last argument, the
    // limit, as it found it, so the search is not narrowed and all gathers every hit, not just k
    // of them.
    std::int16_t end =
        wordmatch::nearest_each(key_view, limit16, list.views.data(), size, 0, reading,
                                [&all](const Nearest* hits, std::size_t count, std::int16_t&) {
                                  all.insert(all.end(), hits, hits + count);
                                });
    // keep_nearest returns how many hits it kept at the front. Without the resize, the ranking
    // below would also visit those it dropped.
    all.resize(wordmatch::keep_nearest(all.data(), all.size(), k, end));
    std::vector<Nearest> ranked;
    wordmatch::for_each_ranked(all.data(), all.size(),
                               [&ranked](const Nearest& h) { ranked.push_back(h); });
    // Passing the size of ranked as the count makes the first check in expect_hits one of how many
    // hits were kept.
    expect_hits(ranked, ranked.size(), model);
    // The assertions inside expect_hits return only from that helper, so this is what stops the
    // test at the first round that fails.
    if (HasFailure()) return;
  }
}

// Words of thousands of units, a few edits apart, and the plain distance
// of two words of any length.
TEST(NearestWordsReading, WordsOfThousandsOfUnits) {
  if (folding().empty()) GTEST_SKIP() << testing_support::kCaseFoldingTxt << " cannot be read";
  std::mt19937 rng(1200);
  for (const NamedReading& r : kReadings) {
    SCOPED_TRACE(r.name);
    const std::vector<std::string> key_text = random_pieces(rng, 700);
    const std::string key = joined(key_text);
    std::vector<std::string> words;
    // With no edits the word equals the key, at distance 0, so even the limit 0 below has a word
    // to find; the larger numbers of edits put words on both sides of a limit of 50.
    for (int e : {0, 3, 30, 45, 80}) words.push_back(edited(rng, key_text, e));
    words.push_back(joined(random_pieces(rng, 700)));
    Reading reading = r.reading;
    reading.max_length = wordmatch::WHOLE_WORDS;
    const testing_support::ExactList list(words);
    // The model's distances, once.
    const std::u32string a = testing_support::model_units(key, reading.characters,
                                                          reading.fold_case, folding(), SIZE_MAX);
    std::vector<int> model_distances;
    for (const std::string& w : words) {
      const std::u32string b = testing_support::model_units(w, reading.characters,
                                                            reading.fold_case, folding(), SIZE_MAX);
      // These distances depend on neither limit nor k, so the costly full matrix is filled once
      // per word and reused for every limit below.
      model_distances.push_back(testing_support::full_matrix_distance<char32_t>(a, b));
      const auto d = static_cast<std::size_t>(model_distances.back());
      // The distance is the same from either side, so both orders are checked; the library is free
      // to treat its two arguments differently.
      EXPECT_EQ(wordmatch::word_distance(key, w, reading), d);
      EXPECT_EQ(wordmatch::word_distance(w, key, reading), d);
    }
    const auto n = static_cast<int>(a.size());
    for (const int limit : {-1, 0, 50, 400}) {
      SCOPED_TRACE("limit " + std::to_string(limit));
      // The limit a key of n units gets when none is given, worked out here apart from the
      // library: for n = 700 it is 702 / 4 + 1 = 176, with the division rounding down.
      const int l = limit < 0 ? (n + 2) / 4 + 1 : limit;
      std::vector<Hit> model;
      for (std::size_t i = 0; i < words.size(); ++i) {
        const auto m =
            static_cast<int>(testing_support::model_units(words[i], reading.characters,
                                                          reading.fold_case, folding(), SIZE_MAX)
                                 .size());
        // Turning n units into m takes at least |n - m| edits, so the test of the lengths leaves
        // out no word that the distance alone would keep.
        if (std::abs(n - m) <= l && model_distances[i] <= l) {
          model.push_back({static_cast<int>(i), model_distances[i]});
        }
      }
      // The sort has to be stable: words at the same distance stay in list order, which is the
      // order expect_hits then demands of the search.
      std::stable_sort(model.begin(), model.end(),
                       [](const Hit& x, const Hit& y) { return x.distance < y.distance; });
      // There is a slot for each word, so only the limit, never k, decides which words are found.
      std::vector<Nearest> result(words.size());
      const std::size_t count =
          wordmatch::nearest_words(key, static_cast<std::int16_t>(limit), list.views.data(),
                                   words.size(), 0, result.data(), 0, words.size(), reading);
      expect_hits(result, count, model);
    }
  }
}

TEST(NearestWordsReading, KnownWords) {
  struct Case {
    const char* key;
    const char* word;
    Reading reading;
    int distance;  // -1: not within the key's threshold
  };
  // The first rows show how the readings differ. The u with two dots is two bytes, so against a
  // plain u it costs a replacement and an insertion as bytes, 2, but one replacement as
  // characters. Folding bytes changes A-Z alone, so its capital and small forms still differ in
  // their second byte, 1, and only folded characters bring them to 0.
  const Case cases[] = {
      {"Muller", "M\xc3\xbcller", {false, false}, 2},
      {"Muller", "M\xc3\xbcller", {true, false}, 1},
      {"muller", "MULLER", {false, true}, 0},
      {"muller", "MULLER", {true, true}, 0},
      {"m\xc3\xbcller", "M\xc3\x9cLLER", {false, true}, 1},
      {"m\xc3\xbcller", "M\xc3\x9cLLER", {true, true}, 0},
      {"cafe", "caf\xc3\xa9", {true, false}, 1},
      {"\xce\xa3", "\xcf\x83", {true, true}, 0},      // capital sigma, small sigma
      {"\xcf\x82", "\xce\xa3", {true, true}, 0},      // final sigma folds to sigma
      {"\xe1\xba\x9e", "\xc3\x9f", {true, true}, 0},  // capital sharp s to sharp s
      {"\xe1\xba\x9e", "\xc3\x9f", {true, false}, 1},
      {"\xc7\x85", "\xc7\x86", {true, true}, 0},  // title case dz to small dz
      {"\xc7\x84", "\xc7\x85", {true, true}, 0},
      {"a\xff", "a\xff", {true, false}, 0},              // a stray byte equals itself
      {"a\xff", "a\xfe", {true, false}, 1},              // and no other
      {"a\xe2\x82", "a\xe2\x82\xac", {true, false}, 2},  // a truncated euro sign: two strays
      {"e\xcc\x81", "\xc3\xa9", {true, false}, 2},       // nothing is normalised
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing_support::show(c.key) + " " + testing_support::show(c.word) +
                 (c.reading.characters ? " characters" : " bytes") +
                 (c.reading.fold_case ? ", folded" : ""));
    const std::string_view word = c.word;
    Nearest result[1];
    // The list is the single word, and the limit comes from the key, so a row's distance has to
    // lie within the key's own threshold for the word to be found at all.
    const std::size_t found = wordmatch::nearest_words(c.key, wordmatch::KEY_THRESHOLD, &word, 1, 0,
                                                       result, 0, 1, c.reading);
    if (c.distance < 0) {
      EXPECT_EQ(found, 0u);
    } else {
      // This has to end the test when nothing was found, since result[0] would then hold no hit to
      // compare.
      ASSERT_EQ(found, 1u);
      EXPECT_EQ(result[0].distance, c.distance);
    }
  }
}

}  // namespace
