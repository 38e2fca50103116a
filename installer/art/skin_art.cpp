// Draws the installer wizard's pictures: the background (whose magenta pixels are cut out of the
// window's shape), the push-button, close-box and check-box bitmaps, and the program icon.
// Run at build time: skin-art <output folder>.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Channels run from 0 to 255 but stay fractional, so that layers blended over each other lose
// nothing; they become bytes only in WriteBmp and IconImage.
struct Colour {
    double r, g, b;
};

// The clamp lets gradients run past their ends: beyond them the end colour simply continues.
Colour Mix(Colour a, Colour b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

constexpr Colour kMagenta{255, 0, 255};
constexpr Colour kPanel{71, 93, 173};  // also the check box's own fill
constexpr Colour kBand{44, 60, 120};   // behind the push buttons
constexpr Colour kNavy{26, 36, 82};
constexpr Colour kWhite{255, 255, 255};

// A canvas stored row by row from the top. at() does not check its coordinates, blend() does, so
// shapes may reach over the edge. Later paints cover earlier ones.
class Image {
public:
    Image(int width, int height, Colour fill) : width_(width), height_(height), pixels_(width * height, fill) {}
    int width() const { return width_; }
    int height() const { return height_; }
    Colour& at(int x, int y) { return pixels_[y * width_ + x]; }
    Colour at(int x, int y) const { return pixels_[y * width_ + x]; }
    void blend(int x, int y, Colour c, double alpha)
    {
        if (x < 0 || y < 0 || x >= width_ || y >= height_ || alpha <= 0)
            return;
        at(x, y) = Mix(at(x, y), c, alpha);
    }
    // Paints every pixel with the colour the shader gives it and the coverage of the shape.
    template <typename Coverage, typename Shader>
    void paint(Coverage coverage, Shader shader)
    {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x) {
                // Shapes are measured at the pixel's centre, hence the half: a rectangle from 0 to
                // 20 covers pixels 0 to 19 fully.
                const double a = coverage(x + 0.5, y + 0.5);
                if (a > 0)
                    blend(x, y, shader(x + 0.5, y + 0.5), a);
            }
    }

private:
    int width_, height_;
    std::vector<Colour> pixels_;
};

// Signed distance to a rounded rectangle (negative inside).
double RoundedRectDistance(double x, double y, double left, double top, double right, double bottom, double radius)
{
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    // Taking the radius off each half size leaves a smaller, sharp-cornered box. The distance to
    // that box, less the radius, is the distance to the rounded outline.
    const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const double dx = std::abs(x - cx) - hx, dy = std::abs(y - cy) - hy;
    const double outside = std::hypot(std::max(dx, 0.0), std::max(dy, 0.0));
    // Outside the inner box the first term counts, inside it the second. For a 20 x 10 rectangle
    // with radius 2, the centre has dx = -8 and dy = -3, which gives 0 - 3 - 2 = -5, the distance
    // to the nearest long side.
    return outside + std::min(std::max(dx, dy), 0.0) - radius;
}

// Projects the point onto the line and holds the result between the two ends, which gives strokes
// round caps. The ends must differ, as the squared length is the divisor.
double SegmentDistance(double x, double y, double x0, double y0, double x1, double y1)
{
    const double vx = x1 - x0, vy = y1 - y0;
    const double t = std::clamp(((x - x0) * vx + (y - y0) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
    return std::hypot(x - (x0 + t * vx), y - (y0 + t * vy));
}

// A pixel centre right on the edge gets 0.5; half a pixel inside gives 1, half a pixel outside
// gives 0.
double Coverage(double distance)  // one pixel of antialiasing across the edge
{
    return std::clamp(0.5 - distance, 0.0, 1.0);
}

// Returns a function for Image::paint. It holds copies of the numbers, so it stays valid after
// this call.
auto RoundedRect(double l, double t, double r, double b, double radius)
{
    return [=](double x, double y) { return Coverage(RoundedRectDistance(x, y, l, t, r, b, radius)); };
}

auto Stroke(double x0, double y0, double x1, double y1, double width)
{
    return [=](double x, double y) { return Coverage(SegmentDistance(x, y, x0, y0, x1, y1) - width / 2); };
}

auto Flat(Colour c)
{
    return [=](double, double) { return c; };
}

// The gradient follows the given rows and not the shape painted with it, so a small shape can show
// just a slice of a larger gradient; top and bottom must differ.
auto Vertical(double top, double bottom, Colour from, Colour to)
{
    return [=](double, double y) { return Mix(from, to, (y - top) / (bottom - top)); };
}

// Writes an uncompressed 24-bit bitmap: a 14-byte file header, a 40-byte info header, then the
// rows.
void WriteBmp(const Image& image, const std::string& path)
{
    // Bitmap rows are padded to a multiple of 4 bytes: a 111-pixel button needs 333 bytes and gets
    // 336.
    const int stride = (image.width() * 3 + 3) & ~3;
    const uint32_t dataSize = stride * image.height();
    // Filled with zeros, which is also the right value for the row padding and for the header
    // fields not set below, such as the compression.
    std::vector<uint8_t> file(54 + dataSize, 0);
    auto put16 = [&](int at, uint16_t v) { file[at] = v & 0xFF; file[at + 1] = v >> 8; };
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) file[at + i] = (v >> (8 * i)) & 0xFF; };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, 54 + dataSize);
    put32(10, 54);
    put32(14, 40);
    put32(18, image.width());
    put32(22, image.height());
    put16(26, 1);
    put16(28, 24);
    put32(34, dataSize);
    put32(38, 2835);
    put32(42, 2835);
    for (int y = 0; y < image.height(); ++y) {
        // A positive height in the header means that the bottom row is stored first, so row 0
        // lands at the end of the file.
        uint8_t* row = &file[54 + (image.height() - 1 - y) * stride];
        for (int x = 0; x < image.width(); ++x) {
            const Colour c = image.at(x, y);
            // The format wants blue, green, red.
            row[3 * x] = static_cast<uint8_t>(std::lround(std::clamp(c.b, 0.0, 255.0)));
            row[3 * x + 1] = static_cast<uint8_t>(std::lround(std::clamp(c.g, 0.0, 255.0)));
            row[3 * x + 2] = static_cast<uint8_t>(std::lround(std::clamp(c.r, 0.0, 255.0)));
        }
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

// ---- the background, 584 x 411 ----

constexpr int kWidth = 584, kHeight = 411;
constexpr int kTitleBottom = 40, kBandTop = 366;
constexpr double kCornerRadius = 16;

// Takes y from the top of the window. CloseBox uses it too, so that its corners match the title
// bar behind it.
Colour TitleColour(double y)
{
    return Mix(Colour{238, 242, 250}, Colour{204, 214, 236}, y / kTitleBottom);
}

Colour BodyColour(double y)
{
    if (y < kTitleBottom)
        return TitleColour(y);
    if (y < 110)
        return Mix(Colour{50, 68, 138}, kPanel, (y - kTitleBottom) / (110.0 - kTitleBottom));
    if (y < kBandTop)
        return kPanel;
    return kBand;
}

// Painted from back to front: shadow, body, dark label, four slits, light. At a width of 134 the
// last slit is centred 91.12 + 21 = 112.12 from the left, clear of the light, which begins at 122
// - 3.5 = 118.5.
void DrawDrive(Image& image, double left, double top, double width, double height, Colour led)
{
    image.paint(RoundedRect(left + 2, top + 3, left + width + 2, top + height + 3, 7), Flat(Colour{30, 40, 90}));
    image.paint(RoundedRect(left, top, left + width, top + height, 7),
                Vertical(top, top + height, Colour{226, 230, 238}, Colour{148, 156, 176}));
    // The gradient spans the whole drive, so the label shows only its middle part.
    image.paint(RoundedRect(left + 10, top + height * 0.32, left + width * 0.62, top + height * 0.68, 3),
                Vertical(top, top + height, Colour{60, 70, 100}, Colour{34, 42, 70}));
    for (int i = 0; i < 4; ++i) {
        const double x = left + width * 0.68 + i * 7;
        image.paint(Stroke(x, top + height * 0.3, x, top + height * 0.7, 2), Flat(Colour{120, 128, 150}));
    }
    const double cx = left + width - 12, cy = top + height / 2;
    image.paint([=](double x, double y) { return Coverage(std::hypot(x - cx, y - cy) - 3.5); }, Flat(led));
}

Image Background()
{
    Image image(kWidth, kHeight, kMagenta);
    // The shape: a rounded rectangle with a hard edge, since every pixel that is not exactly
    // magenta belongs to the window.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double d = RoundedRectDistance(x + 0.5, y + 0.5, 0, 0, kWidth, kHeight, kCornerRadius);
            // On the straight sides the outermost pixel centre has distance -0.5 and the next one
            // exactly -1.5, so the navy outline is one pixel wide there.
            if (d <= 0)
                image.at(x, y) = d > -1.5 ? kNavy : BodyColour(y + 0.5);
        }
    // The exact opposite of the outline test above: the dividing rows stop at the outline and
    // never colour a magenta pixel.
    const auto inside = [](int x, int y) {
        return RoundedRectDistance(x + 0.5, y + 0.5, 0, 0, kWidth, kHeight, kCornerRadius) <= -1.5;
    };
    for (int x = 0; x < kWidth; ++x) {
        if (inside(x, kTitleBottom))
            image.at(x, kTitleBottom) = Colour{150, 166, 204};
        if (inside(x, kBandTop))
            image.at(x, kBandTop) = Colour{104, 124, 194};
        if (inside(x, kBandTop + 1))
            image.at(x, kBandTop + 1) = Colour{34, 46, 96};
    }
    // A fine rule under the main text.
    image.paint(Stroke(35, 100.5, kWidth - 35, 100.5, 1), [](double, double) { return Colour{140, 158, 220}; });
    // The picture at the left: a soft light behind two mirrored drives.
    image.paint([](double x, double y) {
        // The strength falls with the square of the distance, from 0.35 at the centre through
        // 0.0875 halfway to 0 at 95 pixels, so no rim shows.
        const double d = std::hypot(x - 105, y - 238) / 95;
        return d < 1 ? 0.35 * (1 - d) * (1 - d) : 0.0;
    }, Flat(Colour{170, 190, 250}));
    DrawDrive(image, 38, 168, 134, 44, Colour{90, 220, 120});
    DrawDrive(image, 38, 262, 134, 44, Colour{90, 220, 120});
    // The shafts stand in the gap between the drives, which runs from y 212 to 262.
    for (double x : {88.0, 122.0}) {
        image.paint(Stroke(x, 220, x, 254, 3), Flat(Colour{210, 228, 255}));
    }
    // Two short strokes meeting at a shaft's end form each arrowhead: up at x 88, down at x 122.
    image.paint(Stroke(88, 219, 82, 226, 3), Flat(Colour{210, 228, 255}));
    image.paint(Stroke(88, 219, 94, 226, 3), Flat(Colour{210, 228, 255}));
    image.paint(Stroke(122, 255, 116, 248, 3), Flat(Colour{210, 228, 255}));
    image.paint(Stroke(122, 255, 128, 248, 3), Flat(Colour{210, 228, 255}));
    return image;
}

// ---- the small bitmaps, drawn over the background colour they sit on ----

Image PushButton(Colour top, Colour bottom, Colour border)
{
    // Starts from the band's colour, since the antialiased corners blend with whatever lies
    // beneath them.
    Image image(111, 22, kBand);
    image.paint(RoundedRect(0, 0, 111, 22, 5), Flat(border));
    // Inset by one pixel on each side, which leaves the border visible as a one-pixel line.
    image.paint(RoundedRect(1, 1, 110, 21, 4), Vertical(1, 21, top, bottom));
    // A soft highlight over the upper half.
    const auto upper = RoundedRect(2, 1.5, 109, 10.5, 3);
    image.paint([&](double x, double y) { return 0.2 * upper(x, y); }, Flat(kWhite));
    return image;
}

Image CloseBox(Colour top, Colour bottom, Colour cross)
{
    const int topRow = 11;  // where the close box sits on the title bar
    Image image(20, 17, kMagenta);
    // Replaces every magenta pixel, so none is left to mix into the soft corners.
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 20; ++x)
            image.at(x, y) = TitleColour(topRow + y + 0.5);
    image.paint(RoundedRect(0, 0, 20, 17, 4), Flat(Colour{110, 40, 40}));
    image.paint(RoundedRect(1, 1, 19, 16, 3), Vertical(1, 16, top, bottom));
    // Both strokes cross at (10, 8.5), the middle of the 20 x 17 box.
    image.paint(Stroke(6.5, 5, 13.5, 12, 2), Flat(cross));
    image.paint(Stroke(13.5, 5, 6.5, 12, 2), Flat(cross));
    return image;
}

Image CheckBox(bool checked)
{
    Image image(21, 24, kPanel);
    image.paint(RoundedRect(2, 4, 19, 21, 3), Flat(kNavy));
    image.paint(RoundedRect(3, 5, 18, 20, 2), Vertical(5, 20, Colour{252, 252, 255}, Colour{212, 220, 240}));
    if (checked) {
        // The two strokes share the point (9.5, 16), where their round caps join without a notch.
        image.paint(Stroke(6, 12.5, 9.5, 16, 2.6), Flat(Colour{30, 130, 60}));
        image.paint(Stroke(9.5, 16, 16, 7.5, 2.6), Flat(Colour{30, 130, 60}));
    }
    return image;
}

// ---- the icon: 32 x 32 and 16 x 16, 32-bit with alpha ----

std::vector<uint8_t> IconImage(int size)
{
    // Shapes are laid out on a 32-pixel grid and scaled: at size 16 a coordinate of 26 becomes 13.
    const double s = size / 32.0;
    // Kept apart because Image holds colour only. The outer plate alone sets it, so whatever is
    // painted later has to lie within the plate.
    std::vector<double> alpha(size * size, 0);
    Image image(size, size, kPanel);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            const double a = Coverage(RoundedRectDistance(px, py, 1 * s, 1 * s, 31 * s, 31 * s, 6 * s) / 1.0);
            alpha[y * size + x] = a;
            // Transparent pixels get the gradient too, so the plate's soft edge carries its own
            // colour.
            image.at(x, y) = Mix(Colour{96, 124, 214}, Colour{40, 58, 128}, py / size);
        }
    for (double top : {7.0, 18.0}) {
        image.paint(RoundedRect(6 * s, top * s, 26 * s, (top + 7) * s, 2 * s), Flat(Colour{228, 232, 242}));
        image.paint([=](double x, double y) { return Coverage(std::hypot(x - 22.5 * s, y - (top + 3.5) * s) - 1.2 * s); },
                    Flat(Colour{60, 200, 100}));
    }
    // The mask has one bit per pixel, its rows padded to 4 bytes: both 32 and 16 pixels take 4.
    const int stride = ((size + 31) / 32) * 4;
    std::vector<uint8_t> out(40 + size * size * 4 + stride * size, 0);
    auto put16 = [&](int at, uint16_t v) { out[at] = v & 0xFF; out[at + 1] = v >> 8; };
    auto put32 = [&](int at, uint32_t v) { for (int i = 0; i < 4; ++i) out[at + i] = (v >> (8 * i)) & 0xFF; };
    put32(0, 40);
    put32(4, size);
    // In an icon the height counts the colour rows and the mask rows together.
    put32(8, size * 2);
    put16(12, 1);
    put16(14, 32);
    put32(20, size * size * 4 + stride * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const Colour c = image.at(x, y);
            uint8_t* p = &out[40 + ((size - 1 - y) * size + x) * 4];
            p[0] = static_cast<uint8_t>(std::lround(c.b));
            p[1] = static_cast<uint8_t>(std::lround(c.g));
            p[2] = static_cast<uint8_t>(std::lround(c.r));
            p[3] = static_cast<uint8_t>(std::lround(alpha[y * size + x] * 255));
            // A set mask bit means transparent, for readers that ignore alpha. The leftmost pixel
            // is the highest bit: x = 10 is 0x20 in the row's second byte.
            if (alpha[y * size + x] < 0.5)
                out[40 + size * size * 4 + (size - 1 - y) * stride + x / 8] |= 0x80 >> (x % 8);
        }
    return out;
}

// Writes a 6-byte header, a 16-byte directory entry per picture, then the pictures.
void WriteIcon(const std::string& path)
{
    const std::vector<uint8_t> images[] = {IconImage(32), IconImage(16)};
    // Must stay in the order of `images`, as entries and data are matched by index.
    const int sizes[] = {32, 16};
    std::vector<uint8_t> file(6 + 16 * 2, 0);
    file[2] = 1;
    file[4] = 2;
    // The first picture follows the directory at byte 38; it takes 40 + 4096 + 128 = 4264 bytes,
    // so the second starts at 4302.
    uint32_t offset = static_cast<uint32_t>(file.size());
    for (int i = 0; i < 2; ++i) {
        uint8_t* entry = &file[6 + 16 * i];
        entry[0] = static_cast<uint8_t>(sizes[i]);
        entry[1] = static_cast<uint8_t>(sizes[i]);
        entry[4] = 1;
        entry[6] = 32;
        const uint32_t bytes = static_cast<uint32_t>(images[i].size());
        for (int b = 0; b < 4; ++b) {
            entry[8 + b] = (bytes >> (8 * b)) & 0xFF;
            entry[12 + b] = (offset >> (8 * b)) & 0xFF;
        }
        offset += bytes;
    }
    for (const auto& image : images)
        file.insert(file.end(), image.begin(), image.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: skin-art <output folder>\n");
        return 2;
    }
    // The folder must exist already: the streams create files, not folders.
    const std::string out = std::string(argv[1]) + "/";
    WriteBmp(Background(), out + "background.bmp");
    WriteBmp(PushButton(Colour{122, 148, 224}, Colour{62, 84, 166}, Colour{22, 32, 76}), out + "button_normal.bmp");
    // Dark at the top and lighter below, the reverse of the normal button, which makes it look
    // pushed in.
    WriteBmp(PushButton(Colour{52, 70, 146}, Colour{92, 116, 198}, Colour{22, 32, 76}), out + "button_pressed.bmp");
    WriteBmp(PushButton(Colour{150, 176, 242}, Colour{84, 108, 194}, Colour{22, 32, 76}), out + "button_hover.bmp");
    WriteBmp(CloseBox(Colour{214, 84, 76}, Colour{164, 36, 32}, kWhite), out + "close_normal.bmp");
    WriteBmp(CloseBox(Colour{240, 112, 100}, Colour{196, 52, 44}, kWhite), out + "close_hover.bmp");
    WriteBmp(CloseBox(Colour{186, 188, 198}, Colour{150, 152, 164}, Colour{226, 228, 234}), out + "close_disabled.bmp");
    WriteBmp(CheckBox(false), out + "check_normal.bmp");
    WriteBmp(CheckBox(true), out + "check_checked.bmp");
    WriteIcon(out + "setup.ico");
    return 0;
}
