// Picture boxes: pictures are scaled into their box, anything else empties it.

#include <QBuffer>
#include <QImage>
#include <QLabel>

#include "gui_test_support.h"
#include "picture_view.h"

namespace beanpod::gui {
namespace {

// Fills an RGB32 image with red and encodes it in the given format into a byte string. If Qt
// cannot write the format, the bytes stay empty.
Bytes encoded(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return Bytes(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

class PictureViewTest : public ::testing::Test {
protected:
    void SetUp() override { testing::ensure_application(); }
};

// A 300×300 picture in the 161×111 box is limited by the height, so it becomes 111×111. The 80×40
// picture fits and is not enlarged.
TEST_F(PictureViewTest, PicturesAreScaledIntoTheirBoxKeepingTheirShape) {
    QLabel box;
    box.resize(161, 111);  // the QR code's box
    ASSERT_TRUE(show_picture(&box, encoded(300, 300, "PNG")));
    EXPECT_EQ(box.pixmap().size(), QSize(111, 111));
    ASSERT_TRUE(show_picture(&box, encoded(80, 40, "JPG")));
    EXPECT_EQ(box.pixmap().size(), QSize(80, 40)) << "a small picture keeps its size";
    EXPECT_EQ(decode_image(encoded(80, 40, "PNG")).pixelColor(3, 3), QColor(Qt::red));
}

TEST_F(PictureViewTest, BytesThatAreNoPictureEmptyTheBox) {
    QLabel box;
    box.resize(117, 40);
    ASSERT_TRUE(show_picture(&box, encoded(117, 40, "PNG")));
    EXPECT_FALSE(show_picture(&box, "<html>captcha error</html>"));
    EXPECT_TRUE(box.pixmap().isNull());
    // A real BMP picture is also refused, and it empties the box just like the HTML text.
    EXPECT_FALSE(show_picture(&box, encoded(10, 10, "BMP")));
    EXPECT_TRUE(box.pixmap().isNull());
}

}  // namespace
}  // namespace beanpod::gui
