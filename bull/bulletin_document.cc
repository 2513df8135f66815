/*
 * Builds a bulletin as strings of ANSI escapes and code page 437 bytes, with no file access and no
 * state kept between calls. A caller joins TitleLines, HeadLines, sixteen pairs of LabelPart and
 * CountPart, and FooterLines, in that order, which makes 24 screen lines. Both styles share the
 * layout code: RenditionsOf picks the table of colour sequences, and only TitleBarFill draws
 * differently by style. The pieces lean on each other, since cursor moves are relative and some
 * cells are drawn in the rendition the piece before them left on.
 */
#include "bull/bulletin_document.h"

#include "data/category.h"

namespace qav {

namespace {

// Code page 437 drawing bytes.
constexpr char kLight = '\xB0';                                 // ░
constexpr char kMedium = '\xB1';                                // ▒
constexpr char kDark = '\xB2';                                  // ▓
constexpr char kBlock = '\xDB';                                 // █
constexpr char kRule = '\xC4';                                  // ─
constexpr std::string_view kTopBox = "\xC9";                    // ╔
constexpr std::string_view kTopBoxEnd = "\xBB";                 // ╗
constexpr std::string_view kBottomBox = " \xC8";                // ╚
constexpr std::string_view kBottomBoxEnd = "\xBC";              // ╝
constexpr std::string_view kEdgeIn = " \xBA\xB0\xB1\xB2";       // ║░▒▓
constexpr std::string_view kRampDown = "\xDB\xB2\xB2\xB1\xB0";  // █▓▓▒░
constexpr std::string_view kRampUp = "\xB0\xB1\xB2\xB2\xDB";    // ░▒▓▓█
constexpr std::string_view kEdgeOut = "\xB2\xB1\xB0\xBA";       // ▓▒░║
constexpr std::string_view kLineEnd = "\r\n";

// The rendition of each piece; the two bulletins draw the same picture with these.
struct Renditions {
  std::string_view box;
  std::string_view ramp;
  // In kMono this and footer_bar_right name the black background, which bar and footer_bar_left
  // leave to the reset, so the fields stay apart although their cells look alike.
  std::string_view title_bar;  // the bar left of the product name
  std::string_view on_bar;     // text set into a bar
  std::string_view bar;        // the bars between and after the names
  std::string_view heads;
  std::string_view rule;
  std::string_view label;
  std::string_view ads;
  std::string_view messages;
  std::string_view footer_bar_left;
  std::string_view footer_bar_right;
};

// Filled by position, so the order must follow the fields of Renditions. Each sequence starts with
// 0, a reset, so no bold or background carries over from the piece before.
constexpr Renditions kColor = {
    "\x1b[0;1;30m",  "\x1b[0;1;30;41m", "\x1b[0;31m",   "\x1b[0;30;41m",
    "\x1b[0;31m",    "\x1b[0;1;33m",    "\x1b[0;1;32m", "\x1b[0;1;35m",
    "\x1b[0;34;40m", "\x1b[0;32;40m",   "\x1b[0;31m",   "\x1b[0;31m",
};

constexpr Renditions kMono = {
    "\x1b[0;1;37m",  "\x1b[0;1;37;40m", "\x1b[0;37;40m", "\x1b[0;30;47m",
    "\x1b[0;37m",    "\x1b[0;1;37m",    "\x1b[0;1;37m",  "\x1b[0;1;37m",
    "\x1b[0;37;40m", "\x1b[0;37;40m",   "\x1b[0;37m",    "\x1b[0;37;40m",
};

const Renditions& RenditionsOf(BulletinStyle style) {
  return style == BulletinStyle::kColor ? kColor : kMono;
}

std::string Repeat(char glyph, std::size_t count) { return std::string(count, glyph); }

std::string BoxTop(const Renditions& r) {
  // The cursor skips column 1, then 1 + 75 + 1 cells fill columns 2 to 78.
  std::string line = "\x1b[1C";
  line += r.box;
  line += kTopBox;
  line += Repeat('\xCD', 75);
  line += kTopBoxEnd;
  return line;
}

// Sets no rendition of its own: it is drawn in box, which TitleBar and FooterBar switch back to at
// their end.
std::string BoxBottom() {
  std::string line(kBottomBox);
  line += Repeat('\xCD', 75);
  line += kBottomBoxEnd;
  return line;
}

// The colour bulletin shows five red cells and five blank ones on red where the black-and-white
// one has ten white cells; the repeated renditions are what the BBSes have always been sent.
std::string TitleBarFill(BulletinStyle style, const Renditions& r) {
  if (style == BulletinStyle::kMono) return Repeat(kBlock, 10);
  std::string fill = Repeat(kBlock, 5);
  fill += r.on_bar;
  for (int i = 0; i < 5; ++i) {
    fill += r.on_bar;
    fill += ' ';
  }
  return fill;
}

// The cells add up to 5 + 5 + 10 + 21 + 1 + 17 + 10 + 5 + 4 = 78, so a longer or shorter text must
// be made up in the blocks to keep the right edge under the box corner.
std::string TitleBar(BulletinStyle style, const Renditions& r) {
  std::string line(kEdgeIn);
  line += r.ramp;
  line += kRampDown;
  line += r.title_bar;
  line += TitleBarFill(style, r);
  line += r.on_bar;
  line += "QUILLAMBERVISTOR V1.0";
  line += r.bar;
  line += kBlock;
  line += r.on_bar;
  line += "ACTIVITY BULLETIN";
  line += r.bar;
  line += Repeat(kBlock, 10);
  line += r.ramp;
  line += kRampUp;
  line += r.box;
  line += kEdgeOut;
  return line;
}

std::string FooterBar(const Renditions& r) {
  std::string line(kEdgeIn);
  line += r.ramp;
  line += kRampDown;
  line += r.footer_bar_left;
  // 13 blocks, the 33-character caption, 4 spaces and 9 blocks make 59 cells; with 10 to the left
  // and 9 to the right the line is again 78.
  line += Repeat(kBlock, 13);
  line += r.on_bar;
  line += kBulletinCaption;
  line += "    ";
  line += r.footer_bar_right;
  line += Repeat(kBlock, 9);
  line += r.ramp;
  line += kRampUp;
  line += r.box;
  line += kEdgeOut;
  return line;
}

}  // namespace

std::string TitleLines(BulletinStyle style) {
  const Renditions& r = RenditionsOf(style);
  // The black background comes before the clear, for terminals that clear to the current
  // background.
  std::string text = "\x1b[40m\x1b[2J";
  text += BoxTop(r);
  text += kLineEnd;
  text += TitleBar(style, r);
  text += kLineEnd;
  text += BoxBottom();
  text += kLineEnd;
  return text;
}

std::string HeadLines(BulletinStyle style) {
  const Renditions& r = RenditionsOf(style);
  std::string text = "\x1b[14C";
  text += r.heads;
  text += "CATEGORY\x1b[9C# OF ENTRIES\x1b[8C# OF MESSAGES";
  text += kLineEnd;
  text += "\x1b[1C";
  text += r.rule;
  text += Repeat(kRule, 77);
  text += kLineEnd;
  return text;
}

std::string LabelPart(BulletinStyle style, int position) {
  std::string text = "\x1b[9C";
  text += RenditionsOf(style).label;
  // Nothing is padded here, so the count columns line up only while the labels have equal width.
  text += CategoryAt(position).BulletinLabel;
  return text;
}

std::string CountPart(BulletinStyle style, std::uint64_t ads, std::uint64_t messages) {
  const Renditions& r = RenditionsOf(style);
  // After a 19-character label this puts the ad count in column 37. The next move starts where
  // that count ends, so messages begin in column 58 after one digit and 59 after two.
  std::string text = "\x1b[8C";
  text += r.ads;
  text += std::to_string(ads);
  text += "\x1b[20C";
  text += r.messages;
  text += std::to_string(messages);
  text += kLineEnd;
  return text;
}

std::string FooterLines(BulletinStyle style) {
  const Renditions& r = RenditionsOf(style);
  std::string text = "\x1b[255D";
  text += BoxTop(r);
  text += kLineEnd;
  text += FooterBar(r);
  text += kLineEnd;
  text += BoxBottom();
  // With no line end after it, the last line does not scroll a 24-line screen.
  text += "\x1b[0m";
  return text;
}

}  // namespace qav
