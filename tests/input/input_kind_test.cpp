// Which first bytes make a text grid or plainly no text map, so that GDAL is
// asked about nothing else.
#include "input/input_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace sinkmark {
namespace {

// A head counts as a text grid when a word is followed by a number and the number is seen to end.
// "ncols 3" with nothing after it is refused, since more digits could follow beyond the head.
TEST(InputKind, AGridWhoseFirstItemIsAKeywordAndANumberIsText) {
  const struct {
    const char* name;
    // The GeoTIFF heads are built with an explicit length, as a plain literal would end at its
    // first zero byte and leave only "II*".
    std::string head;
    bool text;
  } rows[] = {
      {"the usual header", "ncols 3\nnrows 2\n", true},
      {"one line, as GDAL's DOQ1 driver would claim", "ncols 51 nrows 55 xllcorner 20\n", true},
      {"a number as keyword", "1 3\n2 2\n", true},
      {"any word as keyword", "breite -3\n", true},
      {"a size that is no whole number, for the reader to refuse", "ncols 3.5\n", true},
      {"CRLF and blank lines first", "\r\n\r\nncols\t3\r\n", true},
      {"a VRT", "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n", false},
      {"a GeoTIFF", std::string("II*\0\x08\0\0\0 12\n", 13), false},
      {"a keyword without a value", "ncols\n", false},
      {"a word for a value", "ncols three\n", false},
      {"a value cut by the end of the head", "ncols 3", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(begins_as_text_grid(row.head), row.text);
  }
}

// This check leans the other way: a head passes unless something in it rules text out. A control
// byte does so even on a later line, and so does a "<" after leading blanks, while tabs, form
// feeds and UTF-8 letters do not.
TEST(InputKind, AStreamMapIsTextUnlessItsFirstBytesArePlainlyNot) {
  const struct {
    const char* name;
    std::string head;
    // True means refused, the opposite sense of the flag in the test above.
    bool not_text;
  } rows[] = {
      {"a header and records", "col row\n2590 1\n5768 1\n", false},
      {"records alone, with tabs, CRLF and form feeds", "1\t2\r\n\f3 4\n", false},
      {"a text grid", "ncols 3\nnrows 2\n", false},
      {"UTF-8 in a header line", "colonne rangée\n1 2\n", false},
      {"a VRT", "  <VRTDataset rasterXSize=\"3\">\n", true},
      {"a GeoTIFF", std::string("II*\0\x08\0\0\0", 8), true},
      {"gzip", "\x1f\x8b\x08", true},
      {"a control byte after the first line", "col row\n1 2\x01\n", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(plainly_not_text_map(row.head), row.not_text);
  }
}

}  // namespace
}  // namespace sinkmark
