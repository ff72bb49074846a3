#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <map>

namespace
{
// The coverage an edge table gives each pixel of one row.
struct RowLevels
{
    int row = 0;
    int y = -1;
    std::map<int, int> levels;

    void setEdgeTableYPos (int newY) { y = newY; }
    void handleEdgeTablePixel (int x, int alpha) { put (x, 1, alpha); }
    void handleEdgeTablePixelFull (int x) { put (x, 1, 255); }
    void handleEdgeTableLine (int x, int width, int alpha) { put (x, width, alpha); }
    void handleEdgeTableLineFull (int x, int width) { put (x, width, 255); }
    void handleEdgeTableRectangle (int x, int, int width, int, int alpha) { put (x, width, alpha); }
    void handleEdgeTableRectangleFull (int x, int, int width, int) { put (x, width, 255); }

    void put (int x, int width, int alpha)
    {
        if (y == row)
            for (int i = 0; i < width; ++i)
                levels[x + i] = alpha;
    }
};

// Painting a shape under a clip that excludes opaque children cuts rectangles out of its edge
// table. Cutting the table's last row when that row holds as many edges as a row can copied it
// onto the table's spare row with an overlapping memcpy (AddressSanitizer stops there); the build
// compiles a patched EdgeTable that copies with memmove.
TEST (JuceEdgeTable, CuttingAFullLastRowKeepsItsCoverage)
{
    // Four bars of half coverage in row 9: a row as full as the table allows.
    juce::RectangleList<float> bars;
    for (int i = 0; i < 4; ++i)
        bars.addWithoutMerging ({ (float)i * 10.0f, 0.0f, 5.0f, 9.5f });
    juce::EdgeTable table (bars);
    table.clipToRectangle ({ 0, 0, 35, 10 }); // row 9 is now the last
    ASSERT_EQ (table.getMaximumBounds().getBottom(), 10);

    table.excludeRectangle ({ 2, 9, 20, 1 });

    RowLevels last;
    last.row = 9;
    table.iterate (last);
    EXPECT_EQ (last.levels[0], 128);
    EXPECT_EQ (last.levels[1], 128);
    EXPECT_EQ (last.levels.count (2) + last.levels.count (12) + last.levels.count (21), 0u) << "cut out";
    EXPECT_EQ (last.levels[22], 128);
    EXPECT_EQ (last.levels[34], 128);
}
} // namespace
