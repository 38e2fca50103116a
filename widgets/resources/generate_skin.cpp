// Draws the images of the program's skin into a folder, together with the
// resource collection file that compiles them in under ":/Images/", and a
// source file that holds the same pictures ready to draw (bakedskin.h).
//
//   duovault-skin-gen OUTDIR

#include "bakedskin.h"
#include "icofile.h"
#include "skinimagelist.h"
#include "skinparts.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QRegion>
#include <QSaveFile>
#include <QSet>

#include <cstdio>

namespace {

// Returns false so that a caller can report and give up in one statement, `return fail(...)`. The
// false travels up through generate() and becomes exit code 1.
bool fail(const QString &message)
{
    std::fprintf(stderr, "duovault-skin-gen: %s\n", qPrintable(message));
    return false;
}

bool writeBytes(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file and puts it in place of `path` at commit(), so a failed
    // run leaves an earlier file as it was.
    QSaveFile file(path);
    // The order matters: a short write ends the test before commit(), and the destructor then
    // discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return true;
}

bool writeImage(const QString &path, const QImage &image, const char *format)
{
    // The format is passed explicitly, so the encoder follows the list entry's format and not the
    // file name's ending.
    QImageWriter writer(path, format);
    if (!writer.write(image))
        return fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
    return true;
}

// Writes one listed image in its format, after checking its size.
bool writeListed(const QDir &dir, const skin::ImageSpec &spec, const skin::SkinImages &images)
{
    const QString name = QString::fromLatin1(spec.name);
    const QString path = dir.filePath(name);
    // The icon's pictures are kept in `iconPictures`, not in `files`, so this branch has to come
    // before the lookup by name.
    if (spec.format == skin::ImageFormat::Ico) {
        QString error;
        const QByteArray bytes = skin::icoFileData(images.iconPictures, &error);
        if (bytes.isEmpty())
            return fail(QStringLiteral("%1: %2").arg(name, error));
        // The listed size describes the first picture alone. first() is valid here because
        // icoFileData() returns no bytes for an empty list.
        if (images.iconPictures.first().size() != QSize(spec.width, spec.height))
            return fail(QStringLiteral("%1: the first picture has the wrong size").arg(name));
        return writeBytes(path, bytes);
    }
    // value() gives a null image for an unknown name, which is how a listed picture that no
    // painter drew is caught.
    const QImage image = images.files.value(name);
    if (image.isNull())
        return fail(QStringLiteral("%1 was not drawn").arg(name));
    if (image.size() != QSize(spec.width, spec.height))
        return fail(QStringLiteral("%1 is %2 x %3, not %4 x %5")
                        .arg(name)
                        .arg(image.width())
                        .arg(image.height())
                        .arg(spec.width)
                        .arg(spec.height));
    if (spec.format == skin::ImageFormat::Bmp)
        // RGB32 pictures are written as 24-bit bitmaps.
        return writeImage(path, image.convertToFormat(QImage::Format_RGB32), "bmp");
    // PNG stores colours that are not multiplied by their alpha, which is what Format_ARGB32
    // holds.
    return writeImage(path, image.convertToFormat(QImage::Format_ARGB32), "png");
}

bool isMask(const skin::ImageSpec &spec)
{
    // The name's ending alone decides, as in "Raid_mask.bmp". Callers test this before the bitmap
    // format, so that a mask is not baked as an ordinary opaque picture.
    return QByteArray(spec.name).endsWith("_mask.bmp");
}

// The picture as the program draws it once the file under ":/Images/" is
// read: bitmaps are opaque, PNG pictures premultiplied, and a mask is the
// bitmap that QBitmap::fromPixmap makes of its file.
QImage drawnForm(const skin::ImageSpec &spec, const QImage &drawn)
{
    // This is the same conversion writeListed() makes before saving a bitmap, so the baked pixels
    // agree with the file's.
    const QImage opaque = drawn.convertToFormat(QImage::Format_RGB32);
    // The last conversion fixes the bit order to least significant first, as BakedFormat::Mask
    // promises, whatever order the QBitmap used.
    if (isMask(spec))
        return QBitmap::fromImage(opaque).toImage().convertToFormat(QImage::Format_MonoLSB);
    if (spec.format == skin::ImageFormat::Bmp)
        return opaque;
    // The detour through ARGB32 repeats what saving to PNG does. Premultiplying from there gives
    // the rounding that loading the file would give.
    return drawn.convertToFormat(QImage::Format_ARGB32).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void appendBytes(QByteArray &out, const uchar *bytes, qsizetype size)
{
    // Every byte becomes a \x escape, even printable ones. A hex escape takes in all hex digits
    // that follow it, so a plain "a" after one would be swallowed; here the next character is a
    // backslash or the closing quote.
    static const char hex[] = "0123456789abcdef";
    for (qsizetype i = 0; i < size; ++i) {
        // Starts a new literal after 32 bytes; the compiler joins the pieces. The opening quote is
        // written at i == 0, so `size` must be at least 1.
        if (i % 32 == 0)
            out += i ? "\"\n    \"" : "    \"";
        out += "\\x";
        out += hex[bytes[i] >> 4];
        out += hex[bytes[i] & 15];
    }
    out += "\"";
}

// The source file of bakedskin.h's table. The pixels are written in this
// machine's byte order, which the program checks it shares.
QByteArray bakedSource(const skin::SkinImages &images)
{
    // `data` gathers the arrays and `table` the rows that point to them. Both grow in one pass and
    // share `index`, which names the arrays and ends as the number of rows, since the skipped icon
    // takes none.
    QByteArray data;
    QByteArray table;
    int index = 0;
    for (const skin::ImageSpec &spec : skin::imageList) {
        if (spec.format == skin::ImageFormat::Ico)
            continue;
        // generate() has already passed every listed image through writeListed(), so the lookup
        // finds a picture here.
        const QImage image = drawnForm(spec, images.files.value(QString::fromLatin1(spec.name)));
        const QByteArray pixels = "pixels" + QByteArray::number(index);
        data += "alignas(16) const char " + pixels + "[] =\n";
        // Whole scan lines are written, padding included, to match bytesPerLine. A 96 x 67 Rgb32
        // picture takes 67 * 384 = 25728 bytes. The literal's closing zero makes the array one
        // byte longer than that.
        appendBytes(data, image.constBits(), image.sizeInBytes());
        data += ";\n";
        QByteArray rects = "nullptr";
        qsizetype rectCount = 0;
        if (isMask(spec)) {
            // Turns the set bits into rectangles once, at build time, so that the program can set
            // up the region without scanning the mask.
            const QRegion region(QBitmap::fromImage(image));
            rects = "rects" + QByteArray::number(index);
            data += "const int " + rects + "[] = {\n";
            for (const QRect &r : region) {
                data += "    " + QByteArray::number(r.x()) + ", " + QByteArray::number(r.y()) + ", " +
                        QByteArray::number(r.width()) + ", " + QByteArray::number(r.height()) + ",\n";
                ++rectCount;
            }
            data += "};\n";
        }
        const char *format = isMask(spec) ? "Mask"
                             : spec.format == skin::ImageFormat::Bmp ? "Rgb32"
                                                                      : "Argb32Premultiplied";
        // The values are matched to BakedImage's fields by position, so a change in the order of
        // the fields has to be repeated here.
        table += QByteArray("    {\"") + spec.name + "\", BakedFormat::" + format + ", " +
                 QByteArray::number(image.width()) + ", " + QByteArray::number(image.height()) + ", " +
                 QByteArray::number(image.bytesPerLine()) + ", " + pixels + ", " + rects + ", " +
                 QByteArray::number(rectCount) + "},\n";
        ++index;
    }
    // The name Q_BYTE_ORDER inside the literal is evaluated when the written file is compiled, the
    // number beside it comes from this machine. On a little-endian machine the line reads "#if
    // Q_BYTE_ORDER != 1234".
    return "// Written by duovault-skin-gen: the skin's pictures ready to draw.\n"
           "#include \"bakedskin.h\"\n\n#include <QtGlobal>\n\n"
           "#if Q_BYTE_ORDER != " + QByteArray::number(Q_BYTE_ORDER) + "\n"
           "#error \"the skin's pixels were written in another byte order\"\n#endif\n\n"
           "namespace skin {\nnamespace {\n\n" + data + "\n} // namespace\n\n"
           "const BakedImage bakedImages[] = {\n" + table + "};\n"
           "const int bakedImageCount = " + QByteArray::number(index) + ";\n\n} // namespace skin\n";
}

QByteArray resourceCollection()
{
    // The file names are relative, so skin.qrc has to lie in the same folder as the pictures. The
    // icon is listed here too, although it has no row in the baked table.
    QByteArray qrc = "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/Images\">\n";
    for (const skin::ImageSpec &spec : skin::imageList)
        qrc += QByteArray("  <file>") + spec.name + "</file>\n";
    qrc += "</qresource>\n</RCC>\n";
    return qrc;
}

bool generate(const QString &outDir)
{
    QDir dir(outDir);
    // Creating "." makes the folder itself along with missing parents, and succeeds if it is
    // already there.
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("cannot create %1").arg(outDir));

    skin::SkinImages images;
    skin::paintWindowSkin(images);
    skin::paintMessageSkin(images);
    skin::paintModeButtons(images);
    skin::paintIcons(images);

    // The list and the painters are checked against each other both ways: writeListed() fails for
    // a listed picture that was not drawn, the loop below for a drawn one that is not listed.
    QSet<QString> listed;
    for (const skin::ImageSpec &spec : skin::imageList) {
        listed.insert(QString::fromLatin1(spec.name));
        if (!writeListed(dir, spec, images))
            return false;
    }
    for (auto it = images.files.cbegin(); it != images.files.cend(); ++it)
        if (!listed.contains(it.key()))
            return fail(QStringLiteral("%1 is drawn but not in the image list").arg(it.key()));
    // These come last because they refer to the whole list, which has passed both checks by now.
    // If the collection cannot be written, the baked source is not attempted.
    return writeBytes(dir.filePath(QStringLiteral("skin.qrc")), resourceCollection()) &&
           writeBytes(dir.filePath(QStringLiteral("bakedskin.cpp")), bakedSource(images));
}

} // namespace

int main(int argc, char **argv)
{
    // Drawing needs fonts but no screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Must exist before generate() runs, because Qt needs the application object for fonts and for
    // QBitmap.
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // The first argument is the program's own name. Exit code 2 marks wrong usage, 1 a failed run.
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: duovault-skin-gen OUTDIR\n");
        return 2;
    }
    return generate(args.at(1)) ? 0 : 1;
}
