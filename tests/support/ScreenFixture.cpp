/*
 * Turns a written picture of a screen into expected characters and colour letters, and checks a
 * Screen against it cell by cell. Parse fills a Fixture, whose legend ties each letter to an
 * Attribute; Compare then translates the actual colours back into letters, so mismatches are
 * reported in the fixture's own notation. ScreenMatches and TerminalMatches differ only in how
 * Compare treats blank cells. ScreenDifferences needs no fixture and compares two screens
 * directly.
 */
#include "support/ScreenFixture.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Colour holds legend letters, not attributes. Rows count from 1 in a fixture, so CursorRow 0
// means that it names no cursor.
struct Fixture {
    char32_t Text[ScreenRows][ScreenColumns];
    char Colour[ScreenRows][ScreenColumns];
    std::vector<std::pair<char, Attribute>> Legend;
    int CursorColumn = 0, CursorRow = 0;
};

std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte gives the number of following bytes and the top bits. ▄ is E2 96 84: two
        // more bytes and 2 from the lead, then 2 x 64 + 16h = 96h, then 96h x 64 + 4 = 2584h.
        int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
        char32_t u = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        ++i;
        for (int k = 0; k < extra && i < s.size(); ++k, ++i) u = (u << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        out += u;
    }
    return out;
}


std::string_view Inside(std::string_view line) {
    std::size_t first = line.find('|');
    std::size_t last = line.rfind('|');
    // The outermost bars count, so |a|b| gives a|b, and a line with a single bar gives an empty
    // row.
    if (first == std::string_view::npos || last == first) return {};
    return line.substr(first + 1, last - first - 1);
}

bool Parse(std::string_view source, Fixture& f, std::string& error) {
    std::istringstream in{std::string(source)};
    std::string line;
    std::vector<std::string> textRows, colourRows;
    // Bar lines go to whichever of the two lists was named last; before the first heading they are
    // ignored.
    std::vector<std::string>* section = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line.rfind("legend:", 0) == 0) {
            std::istringstream entries(line.substr(7));
            std::string entry;
            while (entries >> entry) {
                int fg = 0, bg = 0;
                if (entry.size() < 3 || entry[1] != '=' || std::sscanf(entry.c_str() + 2, "%d/%d", &fg, &bg) != 2) {
                    error = "bad legend entry " + entry;
                    return false;
                }
                // R=132/0 gives foreground 132 & 15 = 4, background 0 and, as 132 is at least 128,
                // blinking.
                f.Legend.push_back({entry[0], MakeAttribute(fg & 15, bg, fg >= 128)});
            }
        } else if (line.rfind("cursor:", 0) == 0) {
            std::sscanf(line.c_str() + 7, "%d,%d", &f.CursorColumn, &f.CursorRow);
        } else if (line.rfind("text:", 0) == 0) {
            section = &textRows;
        } else if (line.rfind("colours:", 0) == 0) {
            section = &colourRows;
        } else if (section != nullptr && line.find('|') != std::string::npos) {
            section->push_back(std::string(Inside(line)));
        }
    }
    // The first legend letter fills up short colour rows, so at least one entry is needed.
    if (f.Legend.empty()) { error = "fixture has no legend"; return false; }
    if (textRows.size() > ScreenRows || colourRows.size() > ScreenRows) { error = "more than 25 rows"; return false; }
    for (int r = 0; r < ScreenRows; ++r) {
        std::u32string text = r < static_cast<int>(textRows.size()) ? DecodeUtf8(textRows[r]) : U"";
        std::string colours = r < static_cast<int>(colourRows.size()) ? colourRows[r] : "";
        // Text is measured after decoding, in characters: 80 of ▄ take 240 bytes but fit the row.
        if (text.size() > ScreenColumns || colours.size() > ScreenColumns) {
            error = "row " + std::to_string(r + 1) + " is longer than 80 cells";
            return false;
        }
        for (int c = 0; c < ScreenColumns; ++c) {
            f.Text[r][c] = c < static_cast<int>(text.size()) ? text[c] : U' ';
            f.Colour[r][c] = c < static_cast<int>(colours.size()) ? colours[c] : f.Legend[0].first;
        }
    }
    return true;
}

// The first match wins, so each attribute needs a single letter, or a matching cell would be
// compared under the wrong one. The ? stands for colours outside the legend.
char LetterFor(const Fixture& f, Attribute a) {
    for (auto& [letter, attr] : f.Legend)
        if (attr == a) return letter;
    return '?';
}

Attribute AttributeOf(const Fixture& f, char letter) {
    for (auto& [l, attr] : f.Legend)
        if (l == letter) return attr;
    return 0;
}

std::string Describe(Attribute a) {
    return std::to_string(ForegroundOf(a) + (BlinksOf(a) ? 128 : 0)) + "/" + std::to_string(BackgroundOf(a));
}

}  // namespace

std::string EncodeUtf8(char32_t u) {
    std::string out;
    if (u < 0x80) out += static_cast<char>(u);
    else if (u < 0x800) { out += static_cast<char>(0xC0 | (u >> 6)); out += static_cast<char>(0x80 | (u & 0x3F)); }
    else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
    return out;
}

std::string LoadFixture(const std::string& name) {
    std::ifstream in(std::string(FIXTURE_DIR) + "/" + name);
    std::stringstream text;
    // A file that cannot be opened gives an empty text, which Parse then rejects for want of a
    // legend.
    text << in.rdbuf();
    return text.str();
}

std::string ScreenRowText(const Screen& screen, int row) {
    std::string out;
    // Rows count from 1 here, while Cells counts from 0; character code 0 is shown as a blank.
    for (const Cell& cell : screen.Cells[row - 1]) out += EncodeUtf8(cell.Char == 0 ? U' ' : Cp437ToUnicode[cell.Char]);
    return out;
}

namespace {

::testing::AssertionResult Compare(const Screen& actual, std::string_view fixture, bool blanksByBackground) {
    static Fixture f;
    // The static object outlives the call and Parse appends to Legend, so without this reset the
    // entries of the previous fixture would still match.
    f = Fixture{};
    std::string error;
    if (!Parse(fixture, f, error)) return ::testing::AssertionFailure() << "fixture: " << error;
    std::ostringstream report;
    int differences = 0;
    for (int r = 0; r < ScreenRows; ++r) {
        bool rowDiffers = false;
        std::string wantText, haveText, wantColours, haveColours, marks;
        for (int c = 0; c < ScreenColumns; ++c) {
            const Cell& cell = actual.Cells[r][c];
            char32_t have = cell.Char == 0 ? U' ' : Cp437ToUnicode[cell.Char];
            char haveLetter = LetterFor(f, cell.Colours);
            // If the fixture wants B=1/7 and the cell is a blank with 15/7, the backgrounds agree
            // and the cell takes the letter B, so it passes.
            if (blanksByBackground && have == U' ' && f.Text[r][c] == U' ' &&
                BackgroundOf(cell.Colours) == BackgroundOf(AttributeOf(f, f.Colour[r][c])))
                haveLetter = f.Colour[r][c];
            bool differs = have != f.Text[r][c] || haveLetter != f.Colour[r][c];
            if (differs) {
                rowDiffers = true;
                ++differences;
                // Only cells among the first three differences get this line, which keeps the
                // report of a wholly wrong screen short.
                if (haveLetter == '?' && differences < 4)
                    report << "  cell " << c + 1 << "," << r + 1 << " has colours " << Describe(cell.Colours)
                           << ", not in the legend\n";
            }
            wantText += EncodeUtf8(f.Text[r][c]);
            haveText += EncodeUtf8(have);
            wantColours += f.Colour[r][c];
            haveColours += haveLetter;
            marks += differs ? '^' : ' ';
        }
        if (rowDiffers)
            report << "row " << r + 1 << ":\n  want |" << wantText << "|\n  have |" << haveText << "|\n  want |"
                   << wantColours << "|\n  have |" << haveColours << "|\n       " << marks << "\n";
    }
    if (f.CursorRow != 0 && (actual.CursorColumn != f.CursorColumn || actual.CursorRow != f.CursorRow)) {
        ++differences;
        report << "cursor: want " << f.CursorColumn << "," << f.CursorRow << " have " << actual.CursorColumn << ","
               << actual.CursorRow << "\n";
    }
    if (differences == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differences << " differences\n" << report.str();
}

}  // namespace

::testing::AssertionResult ScreenMatches(const Screen& actual, std::string_view fixture) {
    return Compare(actual, fixture, false);
}

::testing::AssertionResult TerminalMatches(const Screen& shown, std::string_view fixture) {
    return Compare(shown, fixture, true);
}

std::string ScreenDifferences(const Screen& want, const Screen& have) {
    std::string report;
    for (int row = 1; row <= ScreenRows; ++row) {
        // Characters and colours are compared as raw bytes, so a row may be listed although its
        // two texts look alike, as when only colours differ or one cell holds 0 and the other a
        // space.
        if (std::memcmp(want.Cells[row - 1], have.Cells[row - 1], sizeof want.Cells[0]) == 0) continue;
        report += "row " + std::to_string(row) + ":\n  want |" + ScreenRowText(want, row) + "|\n  have |" +
                  ScreenRowText(have, row) + "|  (or colours differ)\n";
    }
    if (want.CursorColumn != have.CursorColumn || want.CursorRow != have.CursorRow)
        report += "cursor: want " + std::to_string(want.CursorColumn) + "," + std::to_string(want.CursorRow) +
                  " have " + std::to_string(have.CursorColumn) + "," + std::to_string(have.CursorRow) + "\n";
    if (want.Colours != have.Colours) report += "colours in effect differ\n";
    return report;
}
