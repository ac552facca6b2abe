/*
 * Decodes picture bytes with app::decode_picture into an RGBA image and shows it in a QLabel, or
 * clears the label when the bytes do not decode.
 */
#include "picture_view.h"

#include <QLabel>
#include <QPixmap>

#include "app/picture.h"

namespace beanpod::gui {

QImage decode_image(const Bytes& bytes) {
    app::Picture picture = app::decode_picture(bytes);
    if (picture.empty()) return {};
    QImage image(picture.width, picture.height, QImage::Format_RGBA8888);
    // Rows are packed at four bytes per pixel, so a 100-pixel-wide picture gives 400-byte rows,
    // each copied into its own scanLine.
    const std::size_t stride = static_cast<std::size_t>(picture.width) * 4;
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.rgba.data() + stride * static_cast<std::size_t>(y), stride,
                    image.scanLine(y));
    return image;
}

bool show_picture(QLabel* box, const Bytes& bytes) {
    const QImage image = decode_image(bytes);
    if (image.isNull()) {
        clear_picture(box);
        return false;
    }
    // The picture is only ever shrunk: a 300 x 100 picture in a 150 x 150 box becomes 150 x 50,
    // while a 50 x 50 picture keeps its size.
    const QImage scaled =
        image.size().width() > box->width() || image.size().height() > box->height()
            ? image.scaled(box->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
    box->setPixmap(QPixmap::fromImage(scaled));
    return true;
}

void clear_picture(QLabel* box) { box->setPixmap(QPixmap()); }

}  // namespace beanpod::gui
