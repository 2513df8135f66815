/*
 * Checks KeyDecoder from outside, by feeding it terminal bytes with invented times and comparing
 * the key codes it returns. One table of whole inputs runs through DecodeAll, which feeds a fresh
 * decoder once and then lets the timeouts run out. The later tests drive Feed, Expire and
 * WaitMilliseconds themselves, because there the result hangs on how the bytes are split and when
 * they come. No real clock or terminal takes part, so each timing edge can be hit to the
 * millisecond.
 */
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include "console/key_codes.h"

namespace qav {
namespace {

// Shortens the tables: an extended key reads as kX plus its scan code, so kX + 72 is the up arrow.
constexpr int kX = kExtendedKey;

// Keys from both calls are joined in order, so a case can't tell whether a key came at once or by
// timeout.
std::vector<int> DecodeAll(std::string_view bytes, bool utf8 = true) {
  KeyDecoder decoder(utf8);
  std::vector<int> keys = decoder.Feed(bytes, 1000);
  // Late enough for both timeouts: a trailing lone Esc comes out as 27, while an unfinished
  // sequence gives nothing.
  std::vector<int> late = decoder.Expire(1000 + KeyDecoder::kIncompleteTimeoutMs);
  keys.insert(keys.end(), late.begin(), late.end());
  return keys;
}

TEST(KeyDecoder, BytesToKeyCodes) {
  struct Case {
    const char* name;
    // A std::string, since a key may be byte 0: the Ctrl-@ row passes length 1, where a plain
    // literal would end at the NUL and give an empty input.
    std::string bytes;
    std::vector<int> keys;
  };
  // The Alt row is cut into several literals because a hex escape takes in every hex digit after
  // it: "\x1b" followed directly by A or 1 would be read as one larger number. The number
  // 4294967301 is 2^32 + 5; wrapped to 32 bits it would be 5, and ESC [ 5 ~ is PgUp, so the row
  // proves that it doesn't wrap.
  const Case kCases[] = {
      {"printable", "aZ 9~", {'a', 'Z', ' ', '9', '~'}},
      {"enter as CR", "\r", {13}},
      {"CR LF is one enter", "\r\n\r\n", {13, 13}},
      {"lone LF is Ctrl-J", "\n", {10}},
      {"backspace 127 and 8", std::string("\x7f\x08"), {8, 8}},
      {"tab and ctrl letters", "\t\x01\x1a", {9, 1, 26}},
      {"Ctrl-@", std::string("\0", 1), {kX + 3}},
      {"xterm arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", {kX + 72, kX + 80, kX + 77, kX + 75}},
      {"application arrows", "\x1bOA\x1bOD", {kX + 72, kX + 75}},
      {"xterm home end", "\x1b[H\x1b[F\x1bOH\x1bOF", {kX + 71, kX + 79, kX + 71, kX + 79}},
      {"vt220 editing keys",
       "\x1b[1~\x1b[2~\x1b[3~\x1b[4~\x1b[5~\x1b[6~",
       {kX + 71, kX + 82, kX + 83, kX + 79, kX + 73, kX + 81}},
      {"rxvt home end", "\x1b[7~\x1b[8~", {kX + 71, kX + 79}},
      {"F1-F4 SS3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {kX + 59, kX + 60, kX + 61, kX + 62}},
      {"F1-F5 rxvt", "\x1b[11~\x1b[15~", {kX + 59, kX + 63}},
      {"F5-F12 xterm",
       "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
       {kX + 63, kX + 64, kX + 65, kX + 66, kX + 67, kX + 68, kX + 133, kX + 134}},
      {"Linux console F1-F5", "\x1b[[A\x1b[[E", {kX + 59, kX + 63}},
      {"Ctrl arrows xterm", "\x1b[1;5A\x1b[1;5D", {kX + 141, kX + 115}},
      {"Alt arrows xterm", "\x1b[1;3B\x1b[1;3C", {kX + 154, kX + 157}},
      {"Shift arrow is the arrow", "\x1b[1;2A", {kX + 72}},
      {"Ctrl-Alt counts as Alt", "\x1b[1;7A", {kX + 152}},
      {"a colon between the numbers", "\x1b[1:5A", {kX + 141}},
      {"a number past 32 bits is no key", "\x1b[4294967301~x", {'x'}},
      {"Ctrl home end", "\x1b[1;5H\x1b[1;5F", {kX + 119, kX + 117}},
      {"Ctrl PgUp PgDn", "\x1b[5;5~\x1b[6;5~", {kX + 132, kX + 118}},
      {"Shift F1 xterm", "\x1b[1;2P", {kX + 84}},
      {"Ctrl F10, Alt F12", "\x1b[21;5~\x1b[24;3~", {kX + 103, kX + 140}},
      {"Shift F11, Ctrl F11", "\x1b[23;2~\x1b[23;5~", {kX + 135, kX + 137}},
      {"old xterm modifier", "\x1bO5A\x1bO2P", {kX + 141, kX + 84}},
      {"rxvt shift and ctrl suffixes", "\x1b[3$\x1b[3^\x1b[17^", {kX + 83, kX + 147, kX + 99}},
      {"rxvt shifted arrows", "\x1b[a\x1bOd", {kX + 72, kX + 115}},
      {"Linux shift F3 and F10", "\x1b[25~\x1b[34~", {kX + 86, kX + 93}},
      {"Ctrl Ins Del", "\x1b[2;5~\x1b[3;5~", {kX + 146, kX + 147}},
      {"Shift-Tab", "\x1b[Z", {kX + 15}},
      {"keypad enter", "\x1bOM", {13}},
      {"Alt letters and digits",
       "\x1bq\x1b"
       "A\x1bm\x1b"
       "1\x1b"
       "0",
       {kX + 16, kX + 30, kX + 50, kX + 120, kX + 129}},
      {"Esc then punctuation", "\x1b.", {27, '.'}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"unknown CSI swallowed", "\x1b[99~x\x1b[1;5Xy", {'x', 'y'}},
      {"mouse and focus reports swallowed", "\x1b[<0;3;4M\x1b[I\x1b[Oz", {'z'}},
      {"broken sequence swallowed", "\x1b[1;\rq", {13, 'q'}},
      {"modifyOtherKeys and CSI u", "\x1b[27;5;9~\x1b[97;5u", {9, 'a'}},
      {"Backspace from kitty and modifyOtherKeys", "\x1b[127u\x1b[27;1;127~\x1b[127;5u", {8, 8, 8}},
      {"UTF-8 to code page 437", "\xc3\xa9\xe2\x96\x91\xe2\x95\x90\xc3\x87", {130, 176, 205, 128}},
      {"UTF-8 without a byte swallowed", "\xe2\x82\xac!", {'!'}},
      {"stray continuation byte swallowed", "\x80x", {'x'}},
      {"incomplete sequence at the end dropped", "a\x1b[1;", {'a'}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeAll(c.bytes), c.keys);
  }
}

// What a terminal sends that is no UTF-8 character is no key: swallowed, never typed as the
// character an overlong form spells ('/' for C0 AF), and the key after it comes as itself.
TEST(KeyDecoder, BrokenAndOverlongUtf8IsNoKey) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // Each entry must vanish entirely. Decoded carelessly, C1 81 would give 1 * 64 + 1 = 65, an 'A'
  // nobody typed.
  const Case kCases[] = {
      {"overlong slash, two bytes", "\xc0\xaf"},
      {"overlong A, two bytes", "\xc1\x81"},
      {"overlong slash, three bytes", "\xe0\x80\xaf"},
      {"overlong slash, four bytes", "\xf0\x80\x80\xaf"},
      {"surrogate", "\xed\xa0\x80"},
      {"past the end of Unicode", "\xf4\x90\x80\x80"},
      {"stray continuation", "\x80\xbf"},
      {"lead without its continuation", "\xc3"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The added x shows that the decoder finds its place again: a bad form must not take the next
    // key with it.
    EXPECT_EQ(DecodeAll(c.bytes + "x"), (std::vector<int>{'x'}));
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {  // the form split over two reads
      KeyDecoder decoder;
      std::vector<int> keys = decoder.Feed(c.bytes.substr(0, cut), 0);
      // One millisecond later, far inside kIncompleteTimeoutMs, so the first part is still pending
      // and no timeout can hide a mistake.
      std::vector<int> rest = decoder.Feed(c.bytes.substr(cut) + "x", 1);
      keys.insert(keys.end(), rest.begin(), rest.end());
      EXPECT_EQ(keys, (std::vector<int>{'x'})) << "cut at " << cut;
    }
  }
  // The counterpart: well-formed characters still come through, so swallowing everything would not
  // pass.
  EXPECT_EQ(DecodeAll("\xc3\xa9\xe2\x96\x91"), (std::vector<int>{130, 176})) << "whole forms";
}

// With utf8 off a high byte is a key by itself: 0x82 gives 130, though in UTF-8 it would be a
// stray continuation byte.
TEST(KeyDecoder, RawCodePage437Terminal) {
  EXPECT_EQ(DecodeAll("\x82\xb0\xcd", false), (std::vector<int>{130, 176, 205}));
}

// Tries each cut point and expects the same keys as from the unsplit bytes. For CR LF this means
// the decoder must remember the CR across reads, or the LF would count as a second key.
TEST(KeyDecoder, SequenceSplitOverReads) {
  const std::string kSequences[] = {"\x1b[A",  "\x1b[1;5A",    "\x1b[24~", "\x1bOP",
                                    "\x1b[[B", "\xe2\x96\x91", "\r\n"};
  for (const std::string& bytes : kSequences) {
    for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(testing::PrintToString(bytes) + " cut at " + std::to_string(cut));
      KeyDecoder decoder;
      std::vector<int> keys = decoder.Feed(bytes.substr(0, cut), 0);
      // The second piece comes later than a lone Esc may wait, but well within a sequence.
      std::vector<int> none = decoder.Expire(KeyDecoder::kEscapeTimeoutMs + 5);
      // Expire ran first at the same time, 45 ms after the first piece, as when a wait ends just
      // before the bytes arrive.
      std::vector<int> rest = decoder.Feed(bytes.substr(cut), KeyDecoder::kEscapeTimeoutMs + 5);
      keys.insert(keys.end(), none.begin(), none.end());
      keys.insert(keys.end(), rest.begin(), rest.end());
      // Here the Expire above has already given 27 and the rest are plain keys, so the comparison
      // with the whole sequence would fail.
      if (cut == 1 && bytes[0] == '\x1b') continue;  // a lone Esc has really timed out then
      EXPECT_EQ(keys, DecodeAll(bytes));
    }
  }
}

// The Esc comes at 100, so it is due at 140: at 130 there are 10 ms left, at 139 still nothing,
// and at exactly 140 it is a key.
TEST(KeyDecoder, LoneEscapeAfterTimeout) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", 100).empty());
  EXPECT_EQ(decoder.WaitMilliseconds(100), KeyDecoder::kEscapeTimeoutMs);
  EXPECT_EQ(decoder.WaitMilliseconds(130), KeyDecoder::kEscapeTimeoutMs - 30);
  EXPECT_TRUE(decoder.Expire(139).empty());
  EXPECT_EQ(decoder.Expire(100 + KeyDecoder::kEscapeTimeoutMs), (std::vector<int>{27}));
  EXPECT_EQ(decoder.WaitMilliseconds(200), -1);
  // After the timeout a '[' is a key of its own, not the start of a sequence.
  EXPECT_EQ(decoder.Feed("[A", 300), (std::vector<int>{'[', 'A'}));
}

// An Expire that comes too early, 20 ms into the 40, must leave the Esc pending so that the bytes
// after it still form the down arrow.
TEST(KeyDecoder, EscapeFollowedInTimeIsASequence) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b", 100).empty());
  EXPECT_TRUE(decoder.Expire(120).empty());
  EXPECT_EQ(decoder.Feed("[B", 120), (std::vector<int>{kX + 80}));
}

// Once bytes follow the Esc, the longer timeout applies: at 80 ms the sequence is still held, at
// 500 it is dropped without a key.
TEST(KeyDecoder, IncompleteSequenceDroppedAfterLongerWait) {
  KeyDecoder decoder;
  EXPECT_TRUE(decoder.Feed("\x1b[1;", 0).empty());
  EXPECT_TRUE(decoder.Expire(KeyDecoder::kEscapeTimeoutMs * 2).empty());
  EXPECT_GT(decoder.WaitMilliseconds(KeyDecoder::kEscapeTimeoutMs * 2), 0);
  EXPECT_TRUE(decoder.Expire(KeyDecoder::kIncompleteTimeoutMs).empty());
  // Expire returns nothing both for held and for dropped bytes; the -1 tells that they are gone.
  EXPECT_EQ(decoder.WaitMilliseconds(KeyDecoder::kIncompleteTimeoutMs), -1);
  // Had the old prefix survived, these bytes would complete ESC [ 1 ; 5 A and give Ctrl-Up, kX +
  // 141.
  EXPECT_EQ(decoder.Feed("5A", 600), (std::vector<int>{'5', 'A'}));
}

}  // namespace
}  // namespace qav
