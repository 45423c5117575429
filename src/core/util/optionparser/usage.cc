// The usage printer: help texts become tables whose columns are split by
// "\t", table lines by "\n" and lines inside a cell by "\v"; the last column
// is wrapped to the room the terminal width leaves it.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "core/util/optionparser/optionparser.h"

namespace option {

namespace {

// Sizes the fixed arrays in printTable; splitLine cuts its cells down to this number so that they
// can be indexed by column.
const int kMaxColumns = 8;

// A stretch of a help text, not null-terminated and not owned: the help texts must outlive the
// printing.
struct Piece {
  const char *p;
  size_t n;
};

// Decodes one UTF-8 character at s (before end); returns its length in bytes
// and stores its code point. Malformed bytes count as one character each.
size_t decode(const char *s, const char *end, uint32_t *cp) {
  const unsigned char c = static_cast<unsigned char>(*s);
  size_t n = 1;
  uint32_t v = c;
  if (c >= 0xF0 && c < 0xF8) {
    n = 4;
    v = c & 0x07;
  } else if (c >= 0xE0) {
    // Bytes from 0xF8 up also land here and stand alone, as do stray continuation bytes, which
    // match none of the branches.
    n = c < 0xF0 ? 3 : 1;
    v = c & 0x0F;
  } else if (c >= 0xC0) {
    n = 2;
    v = c & 0x1F;
  }
  // A sequence cut off by end is taken byte by byte, so nothing past end is read.
  if (n == 1 || static_cast<size_t>(end - s) < n) {
    *cp = c;
    return 1;
  }
  for (size_t i = 1; i < n; ++i) {
    const unsigned char d = static_cast<unsigned char>(s[i]);
    if ((d & 0xC0) != 0x80) {
      *cp = c;
      return 1;
    }
    // Each continuation byte adds six bits: E4 B8 AD starts with 4, becomes 0x138 and then 0x4E2D.
    v = (v << 6) | (d & 0x3F);
  }
  *cp = v;
  return n;
}

int charWidth(uint32_t c) {
  if ((c >= 0x1100 && c <= 0x115F) || c == 0x2329 || c == 0x232A || (c >= 0x2E80 && c <= 0xA4C6 && c != 0x303F) ||
      (c >= 0xA960 && c <= 0xA97C) || (c >= 0xAC00 && c <= 0xD7FB) || (c >= 0xF900 && c <= 0xFAFF) ||
      (c >= 0xFE10 && c <= 0xFE6B) || (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
      c >= 0x1B000)
    return 2;
  return 1;
}

int pieceWidth(const Piece &pc) { return screenLength(pc.p, pc.n); }

// Cuts text into pieces of at most room screen columns: at the last blank
// among the first room + 1 columns (the blank is dropped), else at the edge.
void wrap(const Piece &text, int room, std::vector<Piece> *out) {
  if (room < 1) room = 1;
  const char *s = text.p;
  const char *end = text.p + text.n;
  // With "ab cd" and room 4, the blank at column 2 is the last one seen, giving "ab" and "cd".
  // With "abcd ef" the blank at column 4 still counts, so "abcd" fills the room exactly.
  while (screenLength(s, static_cast<size_t>(end - s)) > room) {
    const char *blank = nullptr;
    const char *edge = nullptr;
    int x = 0;
    for (const char *p = s; p < end;) {
      uint32_t cp;
      size_t len = decode(p, end, &cp);
      if (cp == ' ' && x <= room) blank = p;
      const int w = charWidth(cp);
      if (edge == nullptr && x + w > room) edge = p;
      if (x > room) break;
      x += w;
      p += len;
    }
    // A blank at the very start would give an empty piece, so it does not count. The edge is set
    // by then, since the text is wider than the room.
    if (blank != nullptr && blank > s) {
      out->push_back(Piece{s, static_cast<size_t>(blank - s)});
      s = blank + 1;
    } else {
      if (edge == s) {  // a character wider than the room: give it a line
        uint32_t cp;
        edge = s + decode(s, end, &cp);
      }
      out->push_back(Piece{s, static_cast<size_t>(edge - s)});
      s = edge;
    }
  }
  // Runs for empty text too, so an empty line still yields one piece and keeps its output row.
  out->push_back(Piece{s, static_cast<size_t>(end - s)});
}

// An interjection is a line with neither tab nor "\v"; it stands outside the columns and is
// wrapped to the full width from whole, with cells left empty.
struct Line {
  bool interjection;
  Piece whole;
  std::vector<std::vector<Piece>> cells;  // cells, each a list of "\v" lines
};

void splitLine(const char *s, size_t n, Line *line) {
  line->whole = Piece{s, n};
  line->interjection = true;
  for (size_t i = 0; i < n; ++i)
    if (s[i] == '\t' || s[i] == '\v') line->interjection = false;
  if (line->interjection) return;
  line->cells.emplace_back();
  size_t start = 0;
  // Running to i == n lets the end of the line close the last cell: "a\tb\vc" gives the cells {a}
  // and {b, c}.
  for (size_t i = 0; i <= n; ++i) {
    if (i == n || s[i] == '\t' || s[i] == '\v') {
      if (static_cast<int>(line->cells.size()) <= kMaxColumns)
        line->cells.back().push_back(Piece{s + start, i - start});
      if (i < n && s[i] == '\t') line->cells.emplace_back();
      start = i + 1;
    }
  }
  if (static_cast<int>(line->cells.size()) > kMaxColumns) line->cells.resize(kMaxColumns);
}

class Printer {
 public:
  Printer(UsageWriter write, void *context) : m_write(write), m_context(context) {}
  void text(const char *p, size_t n) {
    if (n > 0) m_write(m_context, p, n);
  }
  void text(const Piece &pc) { text(pc.p, pc.n); }
  void blanks(int n) {
    static const char spaces[] = "                                ";
    while (n > 0) {
      const int k = std::min<int>(n, sizeof spaces - 1);
      text(spaces, static_cast<size_t>(k));
      n -= k;
    }
  }
  void newline() { text("\n", 1); }

 private:
  UsageWriter m_write;
  void *m_context;
};

void printTable(Printer &out, const std::vector<Line> &lines, int width, int min_last, int own_line) {
  int ncols = 0;
  for (const Line &l : lines)
    if (!l.interjection) ncols = std::max(ncols, static_cast<int>(l.cells.size()));
  const int last = ncols - 1;

  int w[kMaxColumns] = {0};
  int limit = INT_MAX;
  // Finds widths for the columns before the last that fit together. While their sum exceeds width,
  // cells as wide as the widest column or wider stop counting, in whichever column they are. With
  // width 80 and first-column cells of 10 and 90, the second pass yields 10. The limit shrinks
  // each time, so the loop ends.
  for (;;) {
    std::fill(w, w + kMaxColumns, 0);
    for (const Line &l : lines) {
      if (l.interjection) continue;
      for (int c = 0; c < static_cast<int>(l.cells.size()); ++c)
        for (const Piece &pc : l.cells[c]) {
          const int len = pieceWidth(pc);
          if (c < last && len >= limit) continue;
          w[c] = std::max(w[c], len);
        }
    }
    int sum = 0, widest = 0;
    for (int c = 0; c < last; ++c) {
      sum += w[c];
      widest = std::max(widest, w[c]);
    }
    if (sum <= width) break;
    limit = widest;
  }
  int start[kMaxColumns] = {0};
  // No gap is added between columns; space between them has to be part of the help text.
  for (int c = 1; c < ncols; ++c) start[c] = start[c - 1] + w[c - 1];
  const int room = last >= 0 ? width - start[last] : width;
  // With width 80, min_last 40 and the last column starting at 45, the room is 35: a last cell of
  // 50 columns moves to its own lines, one of 30 stays.
  const bool own_lines = last >= 0 && room < min_last && room < w[last];

  for (const Line &l : lines) {
    if (l.interjection) {
      std::vector<Piece> pieces;
      wrap(l.whole, width, &pieces);
      for (const Piece &pc : pieces) {
        out.text(pc);
        out.newline();
      }
      continue;
    }
    // Every column's output lines: the last column's wrapped, the others as given.
    const int ncells = static_cast<int>(l.cells.size());
    // A line with fewer cells than the table has nothing in the last column, so its cells are not
    // wrapped.
    const bool has_last = ncells == ncols;
    std::vector<std::vector<Piece>> col(ncells);
    for (int c = 0; c < ncells; ++c) {
      if (c == last && has_last && !own_lines) {
        for (const Piece &pc : l.cells[c]) wrap(pc, room, &col[c]);
      } else if (!(c == last && has_last)) {
        col[c] = l.cells[c];
      }
    }
    size_t rows = 0;
    for (const auto &pieces : col) rows = std::max(rows, pieces.size());
    for (size_t r = 0; r < rows; ++r) {
      int x = 0;
      for (int c = 0; c < ncells; ++c) {
        if (r >= col[c].size() || col[c][r].n == 0) continue;
        // A cell left out of the width calculation may reach past the next column's start; the
        // next cell then continues on a new line at its proper column.
        if (x > start[c]) {
          out.newline();
          x = 0;
        }
        out.blanks(start[c] - x);
        x = start[c];
        out.text(col[c][r]);
        x += pieceWidth(col[c][r]);
      }
      out.newline();
    }
    if (own_lines && has_last) {
      std::vector<Piece> pieces;
      for (const Piece &pc : l.cells[last]) wrap(pc, own_line, &pieces);
      for (const Piece &pc : pieces) {
        if (pc.n == 0) continue;
        // Own lines end at the right edge of the width: 80 and 60 give an indent of 20.
        out.blanks(width - own_line);
        out.text(pc);
        out.newline();
      }
    }
  }
}

}  // namespace

int screenLength(const char *text, size_t len) {
  int n = 0;
  const char *end = text + len;
  for (const char *p = text; p < end;) {
    uint32_t cp;
    p += decode(p, end, &cp);
    n += charWidth(cp);
  }
  return n;
}

void printUsage(UsageWriter write, void *context, const Descriptor usage[], int width, int last_column_min_percent,
                int last_column_own_line_max_percent) {
  if (width < 1) width = 80;
  // The cap keeps the products below far from int overflow for ordinary percentages.
  if (width > 10000) width = 10000;
  // Adding 50 rounds to the nearest column: half of 81 becomes 41.
  int min_last = (width * last_column_min_percent + 50) / 100;
  int own_line = (width * last_column_own_line_max_percent + 50) / 100;
  if (min_last < 1) min_last = 1;
  if (own_line < 1) own_line = 1;

  Printer out(write, context);
  std::vector<Line> lines;
  // Consecutive rows with help text share one table and so one set of column widths. The
  // terminator row prints the last table before the loop ends.
  for (int i = 0;; ++i) {
    const bool end = usage[i].shortopt == nullptr;
    if (end || usage[i].help == nullptr) {
      // A row without help text ends one table and starts the next.
      if (!lines.empty()) printTable(out, lines, width, min_last, own_line);
      lines.clear();
      if (end) break;
      continue;
    }
    const char *h = usage[i].help;
    for (;;) {
      const char *nl = h;
      while (*nl != '\0' && *nl != '\n') ++nl;
      lines.emplace_back();
      splitLine(h, static_cast<size_t>(nl - h), &lines.back());
      // Tested after the line is added, so an empty help text, or one ending in "\n", adds an
      // empty line that prints as a blank one.
      if (*nl == '\0') break;
      h = nl + 1;
    }
  }
}

}  // namespace option
