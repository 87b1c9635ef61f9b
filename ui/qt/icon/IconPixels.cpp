// Writes the window icon's images as C++ pixel arrays, so that the window sets its icon without
// decoding PNG while it starts: Qt's image reader first reads the metadata of every image format
// plugin installed, and with the decoding that is most of a millisecond before the window shows.
//
//   tarnik-icon-pixels OUTPUT.cpp IMAGE.png...
//
// Each image is square; the pixels are Qt's own reading of it, non-premultiplied ARGB.
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: tarnik-icon-pixels OUTPUT.cpp IMAGE.png...\n");
        return 2;
    }
    QByteArray out = "// Made by tarnik-icon-pixels from the window icon's PNG images.\n"
                     "#include \"ui/qt/WindowIcon.h\"\n\nnamespace tarnik::WindowIcon {\n\nnamespace {\n\n";
    QByteArray list;
    for (int i = 2; i < argc; ++i) {
        QImageReader reader(QFile::decodeName(argv[i]), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull() || image.width() != image.height()) {
            std::fprintf(stderr, "tarnik-icon-pixels: %s: %s\n", argv[i],
                image.isNull() ? qPrintable(reader.errorString()) : "the image is not square");
            return 1;
        }
        const QByteArray name = "Pixels" + QByteArray::number(i - 2);
        out += "const unsigned int " + name + "[] = {";
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                out += (x % 8 == 0 ? "\n    0x" : " 0x") + QByteArray::number(line[x], 16).rightJustified(8, '0') + ',';
        }
        out += "\n};\n\n";
        list += "    {" + QByteArray::number(image.width()) + ", " + name + "},\n";
    }
    out += "} // namespace\n\nconst Image Images[] = {\n" + list + "};\n\nconst std::size_t ImageCount = "
        + QByteArray::number(argc - 2) + ";\n\n} // namespace tarnik::WindowIcon\n";
    QFile file(QFile::decodeName(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size() || !file.flush()) {
        std::fprintf(stderr, "tarnik-icon-pixels: %s: %s\n", argv[1], qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
