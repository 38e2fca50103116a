// The images compiled into the program: every listed image is there under
// ":/Images/" with its format and size, with nothing else beside them, and
// the mask bitmaps cut the shapes that their windows and buttons need.
// The program links the widget kit only: no set-up call registers the images.
// The pictures baked into the program ready to draw are those of the files.

#include "skinimagelist.h"
#include "skinpixmaps.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QtEndian>
#include <QtTest>

// QTest runs each slot on its own, and a slot named with "_data" fills the table of rows for the
// slot it is named after. The class holds no state: every test reads the resources again.
class SkinImagesTest : public QObject
{
    Q_OBJECT

private slots:
    void listedImageLoads_data();
    void listedImageLoads();
    void nothingElseIsCompiledIn();
    void iconFileHoldsEverySize();
    void masksCutTheirShapes_data();
    void masksCutTheirShapes();
    void bakedPictureIsTheFile_data();
    void bakedPictureIsTheFile();
    void unbakedPathsReadTheResource();
};

namespace {

QString resourcePath(const char *name)
{
    return QString::fromLatin1(skin::resourcePrefix) + QString::fromLatin1(name);
}

QByteArray formatName(skin::ImageFormat format)
{
    // These are the names that QImageReader::format() reports, so a row can be compared with the
    // reader directly. Leaving out a default case lets the compiler warn when a format is added to
    // the enumeration and not here.
    switch (format) {
    case skin::ImageFormat::Bmp:
        return "bmp";
    case skin::ImageFormat::Png:
        return "png";
    case skin::ImageFormat::Ico:
        return "ico";
    }
    return {};
}

} // namespace

void SkinImagesTest::listedImageLoads_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    for (const skin::ImageSpec &spec : skin::imageList)
        QTest::newRow(spec.name) << resourcePath(spec.name) << formatName(spec.format)
                                 << QSize(spec.width, spec.height);
}

void SkinImagesTest::listedImageLoads()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);

    QImageReader reader(path);
    // The reader was given no format, so it reports the one it detects. For a missing or
    // unreadable file that is an empty name, which fails here before any decoding.
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);

    if (format == "bmp") {
        // The window layouts rely on plain 24-bit bitmaps.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Thirty bytes are just enough: the bit depth is a little-endian 16-bit number at offset
        // 28, so it takes up bytes 28 and 29.
        const QByteArray header = file.read(30);
        QCOMPARE(header.left(2), QByteArray("BM"));
        QCOMPARE(qFromLittleEndian<quint16>(header.constData() + 28), quint16(24));
    }
    if (format == "png")
        QVERIFY(image.hasAlphaChannel());
}

void SkinImagesTest::nothingElseIsCompiledIn()
{
    QStringList listed;
    for (const skin::ImageSpec &spec : skin::imageList)
        listed << QString::fromLatin1(spec.name);
    // Both lists are sorted because only their contents matter. Comparing whole lists finds a file
    // that is not listed, a listed file that is absent and a name listed twice.
    listed.sort();
    QStringList present = QDir(QStringLiteral(":/Images")).entryList(QDir::Files);
    present.sort();
    QCOMPARE(present, listed);
    // The fixed count also fails when an image is added to or removed from both the list and the
    // resources, so it has to be changed along with them.
    QCOMPARE(present.size(), 73);
}

void SkinImagesTest::iconFileHoldsEverySize()
{
    QImageReader reader(resourcePath("Raidlogo.ico"));
    const int count = int(std::size(skin::iconFileSizes));
    QCOMPARE(reader.imageCount(), count);
    // The sizes are matched by position: entry i of iconFileSizes must be the side of picture i in
    // the file, so reordering either one breaks the test.
    for (int i = 0; i < count; ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage picture = reader.read();
        const int side = skin::iconFileSizes[i];
        QCOMPARE(picture.size(), QSize(side, side));
        QVERIFY(picture.hasAlphaChannel());
        // Transparent around the rounded tile, opaque in its middle.
        QCOMPARE(qAlpha(picture.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(picture.pixel(side / 2, side / 2)), 255);
    }
}

// Points are in picture pixels. A point outside the picture also counts as cut, so the kept points
// on the far edges, such as 787,263 and 394,526, are what prove that the mask reaches that far.
// Pairs such as 2,2 cut and 14,14 kept hold the rounding of a corner between two bounds.
void SkinImagesTest::masksCutTheirShapes_data()
{
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QList<QPoint>>("cut");
    QTest::addColumn<QList<QPoint>>("kept");

    QTest::newRow("main window: rounded corners")
        << resourcePath("RaidGUI_mask.bmp")
        << QList<QPoint>{{0, 0}, {787, 0}, {0, 526}, {787, 526}, {2, 2}}
        << QList<QPoint>{{394, 0}, {0, 263}, {787, 263}, {394, 526}, {394, 263}, {14, 14}};
    QTest::newRow("message window: rounded corners")
        << resourcePath("message_mask.bmp")
        << QList<QPoint>{{0, 0}, {447, 0}, {0, 298}, {447, 298}}
        << QList<QPoint>{{224, 0}, {0, 150}, {447, 150}, {224, 298}, {224, 150}};
    QTest::newRow("tab: rounded left, gap above and below, open to the page")
        << resourcePath("TabButton_mask.bmp")
        << QList<QPoint>{{0, 3}, {0, 62}, {50, 0}, {50, 65}, {100, 1}}
        << QList<QPoint>{{50, 33}, {0, 33}, {100, 3}, {100, 62}};
    QTest::newRow("mode button: rounded card, last row unused")
        << resourcePath("Raid_mask.bmp")
        << QList<QPoint>{{1, 1}, {94, 1}, {1, 64}, {94, 64}, {48, 0}, {48, 66}, {0, 33}, {95, 33}}
        << QList<QPoint>{{48, 1}, {48, 64}, {1, 33}, {94, 33}, {48, 33}};
}

void SkinImagesTest::masksCutTheirShapes()
{
    QFETCH(QString, mask);
    QFETCH(QList<QPoint>, cut);
    QFETCH(QList<QPoint>, kept);

    // Masks are pure black (kept) and white (cut), so that the bitmap made
    // from them is exact.
    const QImage picture(mask);
    // A mask that fails to load has no rows, so this loop passes over it; the kept points further
    // down then fail, because its region is empty.
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            // The top byte of a QRgb is alpha. With it removed, black is 0 and white is 0xffffff,
            // whatever the alpha.
            const QRgb pixel = picture.pixel(x, y) & 0xffffff;
            QVERIFY2(pixel == 0 || pixel == 0xffffff,
                     qPrintable(QStringLiteral("grey pixel at %1,%2").arg(x).arg(y)));
        }

    // Black pixels become the set bits of the bitmap, and QRegion takes the set bits as the inside
    // of the shape.
    const QRegion shape(QBitmap::fromPixmap(QPixmap(mask)));
    for (const QPoint &point : cut)
        QVERIFY2(!shape.contains(point),
                 qPrintable(QStringLiteral("%1,%2 is not cut").arg(point.x()).arg(point.y())));
    for (const QPoint &point : kept)
        QVERIFY2(shape.contains(point),
                 qPrintable(QStringLiteral("%1,%2 is cut").arg(point.x()).arg(point.y())));
}

void SkinImagesTest::bakedPictureIsTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("mask");
    // The icon is left out because it has no baked picture; unbakedPathsReadTheResource covers it.
    // Masks are told apart by the end of their name alone, so a new mask must keep that ending to
    // be compared as a bitmap.
    for (const skin::ImageSpec &spec : skin::imageList)
        if (spec.format != skin::ImageFormat::Ico)
            QTest::newRow(spec.name) << resourcePath(spec.name) << QByteArray(spec.name).endsWith("_mask.bmp");
}

void SkinImagesTest::bakedPictureIsTheFile()
{
    QFETCH(QString, path);
    QFETCH(bool, mask);

    const QImage baked = skin::bakedImage(path);
    QVERIFY(!baked.isNull());
    const QPixmap decoded(path);
    QCOMPARE(skin::pixmap(path).size(), decoded.size());
    // A mask is baked as a one-bit picture, so the expected value is the decoded file turned into
    // a bitmap. The image, bitmap, region and pixmap calls must all agree with it, and the colour
    // formats below do not apply.
    if (mask) {
        const QBitmap bitmap = QBitmap::fromPixmap(decoded);
        QCOMPARE(skin::maskBitmap(path).toImage(), bitmap.toImage());
        QCOMPARE(baked, bitmap.toImage());
        QCOMPARE(skin::maskRegion(path), QRegion(bitmap));
        QCOMPARE(skin::pixmap(path).toImage(), bitmap.toImage());
        return;
    }
    // As drawn: opaque bitmaps in RGB32, PNG pictures premultiplied.
    const QImage drawn = decoded.toImage();
    QCOMPARE(baked.format(), drawn.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    QCOMPARE(baked, drawn.convertToFormat(baked.format()));
    // A pixmap may hold its pixels in another format than the baked image, and QImage compares
    // unequal when formats differ, hence the conversion first.
    QCOMPARE(skin::pixmap(path).toImage().convertToFormat(baked.format()), baked);
}

void SkinImagesTest::unbakedPathsReadTheResource()
{
    const QString icon = resourcePath("Raidlogo.ico");
    QVERIFY(skin::bakedImage(icon).isNull());
    QCOMPARE(skin::pixmap(icon).toImage(), QPixmap(icon).toImage());
    // Two null images compare equal, so this check is what shows that the comparison above was
    // made on a real picture.
    QVERIFY(!skin::pixmap(icon).isNull());
    QVERIFY(skin::pixmap(QStringLiteral(":/Images/nothing.bmp")).isNull());
    QVERIFY(skin::maskRegion(QStringLiteral(":/Images/nothing.bmp")).isEmpty());
}

// The generated main() also creates the application object, which QPixmap needs before it can be
// used.
QTEST_MAIN(SkinImagesTest)
#include "tst_skinimages.moc"
