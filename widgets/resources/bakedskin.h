// The skin's pictures in the form the screen takes them, written by the skin
// generator into a source file of the program: drawing one needs no decoding.
// The listed bitmaps and PNG pictures are here beside their files under
// ":/Images/", with the same pixels; the masks also as the region they cut.
#pragma once

namespace skin {

enum class BakedFormat {
    Rgb32,                  // 0xffRRGGBB, an opaque picture
    Argb32Premultiplied,    // a picture with transparency
    Mask,                   // one bit a pixel, least significant first; 1 keeps
};

struct BakedImage
{
    const char *name;       // the file name under ":/Images/"
    BakedFormat format;
    int width;
    int height;
    int bytesPerLine;
    const void *pixels;     // height * bytesPerLine bytes, 16-byte aligned
    const int *rects;       // a mask's region: x, y, width, height of each band
    int rectCount;
};

extern const BakedImage bakedImages[];
extern const int bakedImageCount;

} // namespace skin
