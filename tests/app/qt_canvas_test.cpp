#include "app/qt_canvas.h"

#include <gtest/gtest.h>

#include <QImage>

namespace lq {
namespace {

// The Qt canvas keeps the same geometry rules as the recording one: [left, right) rectangles,
// text placed by its top edge and alignment.
TEST(QtCanvas, PaintsPrimitivesWhereTheModelSays) {
    QImage img(100, 60, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter p(&img);
        QtCanvas c(p);
        c.fillRect({10, 10, 20, 20}, Color{255, 0, 0});
        c.setPen({Color{0, 255, 0}, 1, PenStyle::Solid});
        c.line({0, 40}, {99, 40});
        c.pixel({50, 5}, Color{0, 0, 255});
        c.setTextColor(Color{255, 255, 255});
        EXPECT_GT(c.textWidth("MACD"), 0);
        EXPECT_GT(c.textWidth("均线"), c.textWidth("M"));
        c.setClip({0, 0, 50, 60});
        c.line({0, 50}, {99, 50});
        c.clearClip();
    }
    EXPECT_EQ(img.pixelColor(10, 10), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(19, 19), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(20, 20), QColor(0, 0, 0)) << "right and bottom edges are outside";
    EXPECT_EQ(img.pixelColor(70, 40), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(50, 5), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(20, 50), QColor(0, 255, 0));
    EXPECT_EQ(img.pixelColor(70, 50), QColor(0, 0, 0)) << "clipped";
}

}  // namespace
}  // namespace lq
