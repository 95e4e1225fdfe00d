// postscript.cpp - code page 437 text as PostScript pages.
//
// The fax servers' own text filters take ASCII or Latin-1 at best (HylaFAX
// on Debian rejects a Latin-1 file as of unknown type), so the bridge sets
// the pages itself: Courier re-encoded so that the document's bytes index
// its glyphs directly, the Symbol font for the Greek and mathematical signs,
// and the box and block characters drawn into their character cells so that
// frames join from line to line.
#include "bridge/postscript.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace bridge {
namespace {

constexpr char kEndMark = 0x1A;
constexpr char kFormFeed = 0x0C;
constexpr unsigned char kPageMark = 249;
constexpr int kTabWidth = 8;

// A4 in points; 80 columns of 10-point Courier (6 points each) centred
// (from 57.5 points, X0 in the prolog), 66 lines of 11.6 points from 40
// points below the top edge.
constexpr double kFirstBaseline = 793.3;
constexpr double kLineHeight = 11.6;

enum class Kind : std::uint8_t { Text, Symbol, Box, Block, Missing };

struct Glyph {
  Kind kind = Kind::Missing;
  const char* name = nullptr;          // Text: the Courier glyph
  unsigned char code = 0;              // Symbol: the Symbol font's code
  std::array<std::uint8_t, 4> arms{};  // Box: left, right, up, down; 1 single, 2 double
  std::array<float, 5> area{};         // Block: x0 y0 x1 y1 of the cell, grey level
};

Glyph Text(const char* name) { return {Kind::Text, name, 0, {}, {}}; }
Glyph Symbol(unsigned char code) { return {Kind::Symbol, nullptr, code, {}, {}}; }
Glyph Box(std::uint8_t l, std::uint8_t r, std::uint8_t u, std::uint8_t d) {
  return {Kind::Box, nullptr, 0, {l, r, u, d}, {}};
}
Glyph Block(float x0, float y0, float x1, float y1, float grey = 0) {
  return {Kind::Block, nullptr, 0, {}, {x0, y0, x1, y1, grey}};
}

struct Named {
  unsigned char byte;
  const char* name;
};

// Latin letters and signs of the upper half that Courier has.
// clang-format off
constexpr Named kLatin[] = {
    {0x80, "Ccedilla"},     {0x81, "udieresis"},     {0x82, "eacute"},       {0x83, "acircumflex"},
    {0x84, "adieresis"},    {0x85, "agrave"},        {0x86, "aring"},        {0x87, "ccedilla"},
    {0x88, "ecircumflex"},  {0x89, "edieresis"},     {0x8A, "egrave"},       {0x8B, "idieresis"},
    {0x8C, "icircumflex"},  {0x8D, "igrave"},        {0x8E, "Adieresis"},    {0x8F, "Aring"},
    {0x90, "Eacute"},       {0x91, "ae"},            {0x92, "AE"},           {0x93, "ocircumflex"},
    {0x94, "odieresis"},    {0x95, "ograve"},        {0x96, "ucircumflex"},  {0x97, "ugrave"},
    {0x98, "ydieresis"},    {0x99, "Odieresis"},     {0x9A, "Udieresis"},    {0x9B, "cent"},
    {0x9C, "sterling"},     {0x9D, "yen"},           {0x9F, "florin"},       {0xA0, "aacute"},
    {0xA1, "iacute"},       {0xA2, "oacute"},        {0xA3, "uacute"},       {0xA4, "ntilde"},
    {0xA5, "Ntilde"},       {0xA6, "ordfeminine"},   {0xA7, "ordmasculine"}, {0xA8, "questiondown"},
    {0xAA, "logicalnot"},   {0xAB, "onehalf"},       {0xAC, "onequarter"},   {0xAD, "exclamdown"},
    {0xAE, "guillemotleft"}, {0xAF, "guillemotright"}, {0xE1, "germandbls"},  {0xE6, "mu"},
    {0xF1, "plusminus"},    {0xF6, "divide"},        {0xF8, "degree"},       {0xF9, "periodcentered"},
    {0xFA, "periodcentered"}, {0xFC, "n"},           {0xFD, "twosuperior"},  {0xFF, "space"},
    {0x14, "paragraph"},    {0x15, "section"},
};
// clang-format on

// Greek and mathematical signs, arrows and card suits: the code of each in
// the Symbol font.
struct SymbolCode {
  unsigned char byte;
  unsigned char code;
};
constexpr SymbolCode kSymbols[] = {
    {0xE0, 0141}, {0xE2, 0107}, {0xE3, 0160},
    {0xE4, 0123}, {0xE5, 0163}, {0xE7, 0164},  // alpha Gamma pi Sigma sigma tau
    {0xE8, 0106}, {0xE9, 0121}, {0xEA, 0127},
    {0xEB, 0144}, {0xEC, 0245}, {0xED, 0146},  // Phi Theta Omega delta infinity phi
    {0xEE, 0145}, {0xEF, 0307}, {0xF0, 0272},
    {0xF2, 0263}, {0xF3, 0243}, {0xF4, 0363},  // epsilon intersection equivalence >= <= integral top
    {0xF5, 0365}, {0xF7, 0273}, {0xFB, 0326},
    {0x03, 0251}, {0x04, 0250}, {0x05, 0247},  // integral bottom approx radical heart diamond club
    {0x06, 0252}, {0x07, 0267}, {0x18, 0255},
    {0x19, 0257}, {0x1B, 0254}, {0x1D, 0253},  // spade bullet arrows up down left both
};

// The arms of the box characters 0xB3 to 0xDA: left, right, up, down.
constexpr std::array<std::array<std::uint8_t, 4>, 0xDA - 0xB3 + 1> kBoxArms = {{
    {0, 0, 1, 1}, {1, 0, 1, 1}, {2, 0, 1, 1}, {1, 0, 2, 2}, {1, 0, 0, 2}, {2, 0, 0, 1},  // B3-B8
    {2, 0, 2, 2}, {0, 0, 2, 2}, {2, 0, 0, 2}, {2, 0, 2, 0}, {1, 0, 2, 0}, {2, 0, 1, 0},  // B9-BE
    {1, 0, 0, 1}, {0, 1, 1, 0}, {1, 1, 1, 0}, {1, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 0, 0},  // BF-C4
    {1, 1, 1, 1}, {0, 2, 1, 1}, {0, 1, 2, 2}, {0, 2, 2, 0}, {0, 2, 0, 2}, {2, 2, 2, 0},  // C5-CA
    {2, 2, 0, 2}, {0, 2, 2, 2}, {2, 2, 0, 0}, {2, 2, 2, 2}, {2, 2, 1, 0}, {1, 1, 2, 0},  // CB-D0
    {2, 2, 0, 1}, {1, 1, 0, 2}, {0, 1, 2, 0}, {0, 2, 1, 0}, {0, 2, 0, 1}, {0, 1, 0, 2},  // D1-D6
    {1, 1, 2, 2}, {2, 2, 1, 1}, {1, 0, 1, 0}, {0, 1, 0, 1},                              // D7-DA
}};

std::array<Glyph, 256> MakeGlyphs() {
  std::array<Glyph, 256> g{};
  for (int b = 0x20; b < 0x7F; ++b) g[b] = Text(nullptr);  // the standard names, set in the prolog
  for (const Named& n : kLatin) g[n.byte] = Text(n.name);
  for (const SymbolCode& s : kSymbols) g[s.byte] = Symbol(s.code);
  for (int b = 0xB3; b <= 0xDA; ++b) {
    const auto& a = kBoxArms[b - 0xB3];
    g[b] = Box(a[0], a[1], a[2], a[3]);
  }
  g[0xB0] = Block(0, 0, 1, 1, 0.75F);
  g[0xB1] = Block(0, 0, 1, 1, 0.5F);
  g[0xB2] = Block(0, 0, 1, 1, 0.25F);
  g[0xDB] = Block(0, 0, 1, 1);
  g[0xDC] = Block(0, 0, 1, 0.5F);
  g[0xDD] = Block(0, 0, 0.5F, 1);
  g[0xDE] = Block(0.5F, 0, 1, 1);
  g[0xDF] = Block(0, 0.5F, 1, 1);
  g[0xFE] = Block(0.2F, 0.3F, 0.8F, 0.7F);
  return g;
}

const std::array<Glyph, 256>& Glyphs() {
  static const std::array<Glyph, 256> glyphs = MakeGlyphs();
  return glyphs;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The lines of a box character, as "dx0 dy0 dx1 dy1 G" from the centre of
// its cell.  An arm reaches the cell's edge so that it meets the arm of the
// neighbour; double lines are kDouble apart from the middle, and where two
// double arms meet at a corner the outer lines join and the inner ones stop
// at each other.
constexpr double kHalfWidth = 3.0, kHalfHeight = 5.8, kDouble = 1.0;
enum Arm { kArmLeft, kArmRight, kArmUp, kArmDown };

std::string BoxLines(const std::array<std::uint8_t, 4>& arms) {
  std::string out;
  const auto line = [&out](double x0, double y0, double x1, double y1) {
    out += " " + Number(x0) + " " + Number(y0) + " " + Number(x1) + " " + Number(y1) + " G";
  };
  for (const Arm arm : {kArmLeft, kArmRight, kArmUp, kArmDown}) {
    const int kind = arms[arm];
    if (kind == 0) continue;
    const bool horizontal = arm == kArmLeft || arm == kArmRight;
    const double dir = arm == kArmLeft || arm == kArmDown ? -1 : 1;
    const double edge = horizontal ? kHalfWidth : kHalfHeight;
    // The arms across this one: on the side of +offset and of -offset.
    const int plus = horizontal ? arms[kArmUp] : arms[kArmRight];
    const int minus = horizontal ? arms[kArmDown] : arms[kArmLeft];
    const auto draw = [&](double offset, double start) {
      if (horizontal)
        line(dir * start, offset, dir * edge, offset);
      else
        line(offset, dir * start, offset, dir * edge);
    };
    if (kind == 1) {
      const double start = plus == 2 && minus == 2 ? kDouble : (plus == 2) != (minus == 2) ? -kDouble : 0;
      draw(0, start);
      continue;
    }
    for (const double side : {1.0, -1.0}) {
      const int across = side > 0 ? plus : minus;
      const int opposite = side > 0 ? minus : plus;
      const double start = across == 2 ? kDouble : across == 1 ? 0 : opposite == 2 ? -kDouble : 0;
      draw(side * kDouble, start);
    }
  }
  return out;
}

// The procedures: L sets the line, S shows Courier text at a column, Z a
// Symbol glyph centred in its cell, K draws box arms, R fills part of a cell.
std::string MakeProlog() {
  std::string p =
      "%!PS-Adobe-3.0\n"
      "%%Creator: faxbridge\n"
      "%%Pages: (atend)\n"
      "%%BoundingBox: 0 0 595 842\n"
      "%%DocumentMedia: A4 595 842 0 () ()\n"
      "%%DocumentNeededResources: font Courier Symbol\n"
      "%%EndComments\n"
      "%%BeginProlog\n"
      "/CP 256 array def 0 1 255 { CP exch /.notdef put } for\n"
      "32 1 126 { dup ISOLatin1Encoding exch get CP 3 1 roll put } for\n"
      "CP 39 /quotesingle put CP 96 /grave put\n";
  const auto& glyphs = Glyphs();
  for (int b = 0; b < 256; ++b) {
    if (glyphs[b].kind == Kind::Text && glyphs[b].name != nullptr) {
      p += "CP " + std::to_string(b) + " /" + glyphs[b].name + " put\n";
    }
  }
  // clang-format off
  p +=
      "/Courier findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      " /Encoding CP def currentdict end /Courier-CP437 exch definefont pop\n"
      "/CF /Courier-CP437 findfont 10 scalefont def\n"
      "/SF /Symbol findfont 10 scalefont def\n"
      "/W 6 def /H 11.6 def /Dn 2.9 def /Dd 1 def /X0 57.5 def\n"
      "/L { /Y exch def } def\n"
      "/S { W mul X0 add Y moveto show } def\n"
      "/Z { W mul X0 add /zx exch def SF setfont dup stringwidth pop W exch sub 2 div zx add Y moveto show CF setfont } def\n"
      "/C { W mul X0 add W 2 div add /cx exch def Y Dn sub H 2 div add /cy exch def } def\n"
      "/G { cy add exch cx add exch 4 2 roll cy add exch cx add exch newpath moveto lineto stroke } def\n"
      "/R { gsave setgray /y1 exch def /x1 exch def /y0 exch def /x0 exch def W mul X0 add /bx exch def\n"
      "  /by Y Dn sub def newpath bx x0 W mul add by y0 H mul add moveto x1 x0 sub W mul 0 rlineto\n"
      "  0 y1 y0 sub H mul rlineto x1 x0 sub W mul neg 0 rlineto closepath fill grestore } def\n"
      "/P { CF setfont 0.7 setlinewidth 2 setlinecap 0 setgray } def\n";
  // clang-format on
  for (int b = 0; b < 256; ++b) {
    if (glyphs[b].kind == Kind::Box) p += "/B" + std::to_string(b) + " { C" + BoxLines(glyphs[b].arms) + " } def\n";
  }
  p += "%%EndProlog\n";
  return p;
}

const std::string& Prolog() {
  static const std::string prolog = MakeProlog();
  return prolog;
}

void AppendString(std::string& out, const unsigned char* cells, std::size_t n) {
  out += '(';
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char ch = cells[i];
    if (ch == '(' || ch == ')' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", ch);
      out += octal;
    } else {
      out += static_cast<char>(ch);
    }
  }
  out += ')';
}

class Pages {
 public:
  explicit Pages(std::string& out) : out_(out) {}

  // One line of at most kColumns cells.
  void Line(const unsigned char* cells, std::size_t n) {
    if (!open_ || line_ == kLinesPerPage) {
      End();
      Begin();
    }
    out_ += Number(kFirstBaseline - line_ * kLineHeight) + " L";
    const auto& glyphs = Glyphs();
    for (std::size_t col = 0; col < n;) {
      const Glyph& g = glyphs[cells[col]];
      if (g.kind == Kind::Text) {
        std::size_t run = col;
        while (run < n && glyphs[cells[run]].kind == Kind::Text) ++run;
        std::size_t last = run;
        while (last > col && cells[last - 1] == ' ') --last;
        if (last > col) Show(cells + col, last - col, col);
        col = run;
        continue;
      }
      Draw(g, cells[col], col);
      ++col;
    }
    out_ += '\n';
    ++line_;
  }

  void End() {
    if (!open_) return;
    out_ += "showpage\n";
    open_ = false;
  }

  int count() const { return count_; }

 private:
  void Begin() {
    ++count_;
    out_ += "%%Page: " + std::to_string(count_) + " " + std::to_string(count_) + "\nP\n";
    open_ = true;
    line_ = 0;
  }

  void Show(const unsigned char* cells, std::size_t n, std::size_t col) {
    out_ += ' ';
    AppendString(out_, cells, n);
    out_ += ' ' + std::to_string(col) + " S";
  }

  void Draw(const Glyph& g, unsigned char byte, std::size_t col) {
    const std::string at = " " + std::to_string(col);
    switch (g.kind) {
      case Kind::Symbol:
        out_ += ' ';
        AppendString(out_, &g.code, 1);
        out_ += at + " Z";
        break;
      case Kind::Box: out_ += at + " B" + std::to_string(byte); break;
      case Kind::Block:
        out_ += at + " " + Number(g.area[0]) + " " + Number(g.area[1]) + " " + Number(g.area[2]) + " " +
                Number(g.area[3]) + " " + Number(g.area[4]) + " R";
        break;
      default: {
        const unsigned char question = '?';
        Show(&question, 1, col);
      }
    }
  }

  std::string& out_;
  int count_ = 0;
  int line_ = 0;
  bool open_ = false;
};

// One document: its lines cut at kColumns, tabs to the next multiple of
// eight, carriage returns and NUL bytes dropped.  An empty line counts only
// when a line feed ends it.
void SetDocument(std::string_view text, Pages& pages) {
  std::array<unsigned char, kColumns> cells{};
  for (std::size_t start = 0; start < text.size();) {
    const auto end = text.find_first_of(std::string_view("\n\f"), start);
    const char ender = end == std::string_view::npos ? '\0' : text[end];
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const bool pageMark = !line.empty() && static_cast<unsigned char>(line.back()) == kPageMark;
    if (pageMark) line.remove_suffix(1);
    std::size_t n = 0;
    for (const char c : line) {
      if (c == '\r' || c == '\0') continue;
      const std::size_t width = c == '\t' ? kTabWidth - n % kTabWidth : 1;
      for (std::size_t i = 0; i < width; ++i) {
        if (n == cells.size()) {
          pages.Line(cells.data(), n);
          n = 0;
        }
        cells[n++] = c == '\t' ? ' ' : static_cast<unsigned char>(c);
      }
    }
    if (n > 0 || (ender == '\n' && !pageMark)) pages.Line(cells.data(), n);
    if (pageMark || ender == kFormFeed) pages.End();
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

}  // namespace

void PreparePostScript() {
  Glyphs();
  Prolog();
}

std::string PostScriptOf(const std::string& bytes, const std::vector<FaxPart>& parts, int& pages) {
  std::string out = Prolog();
  Pages setter(out);
  for (const FaxPart& part : parts) {
    std::string_view text = std::string_view(bytes).substr(part.begin, part.end - part.begin);
    const auto endMark = text.find(kEndMark);
    if (endMark != std::string_view::npos) text = text.substr(0, endMark);
    SetDocument(text, setter);
    setter.End();
  }
  pages = setter.count();
  out += "%%Trailer\n%%Pages: " + std::to_string(pages) + "\n%%EOF\n";
  return out;
}

}  // namespace bridge
