// The images compiled into the program under ":/Images/": file name, format
// and pixel size. The skin generator draws exactly these, and the window
// layouts depend on the sizes.
#pragma once

namespace skin {

// Ties each image name to its encoding and pixel size in a compile-time table; nothing here runs.
// A full resource path is the prefix followed by a name from the table, and the row count is
// derived from the table and checked during the build. The painters in windowskin.cpp write the
// same names and sizes as their own constants, so a change has to be made on both sides: the 788
// by 527 row for "RaidGUI.bmp" matches windowWidth and windowHeight there.
enum class ImageFormat { Bmp, Png, Ico };

// Rows fill these fields by position. Width comes before height, and both are plain ints, so the
// compiler would accept a swapped pair.
struct ImageSpec
{
    // The name without the prefix, with its extension. It has the same spelling as the key a
    // painter uses in SkinImages::files, and that map compares case-sensitively.
    const char *name;
    // Written separately from the extension in `name`, so the two have to be kept in step by hand.
    ImageFormat format;
    int width;
    int height;
};

// The icon file holds one square picture of each of these sizes, largest
// first; its entry in the list gives the first one.
inline constexpr int iconFileSizes[] = {48, 32, 24, 16};

// Ends in a slash so that a name can be appended directly: ":/Images/" and "Exit.png" give
// ":/Images/Exit.png". The leading colon marks a Qt resource path.
inline constexpr const char resourcePrefix[] = ":/Images/";

// The normal, click and rollover pictures of a button share one size, so swapping them on a state
// change moves nothing: the three "close" rows are all 29 by 37.
inline constexpr ImageSpec imageList[] = {
    // Main window
    {"RaidGUI.bmp", ImageFormat::Bmp, 788, 527},
    {"RaidGUI_mask.bmp", ImageFormat::Bmp, 788, 527},
    {"subpage_bg.bmp", ImageFormat::Bmp, 609, 391},
    {"RaidAPTitle.bmp", ImageFormat::Bmp, 370, 45},
    {"about_normal.bmp", ImageFormat::Bmp, 29, 37},
    {"about_click.bmp", ImageFormat::Bmp, 29, 37},
    {"about_rollover.bmp", ImageFormat::Bmp, 29, 37},
    {"mini_normal.bmp", ImageFormat::Bmp, 28, 37},
    {"mini_click.bmp", ImageFormat::Bmp, 28, 37},
    {"mini_rollover.bmp", ImageFormat::Bmp, 28, 37},
    {"close_normal.bmp", ImageFormat::Bmp, 29, 37},
    {"close_click.bmp", ImageFormat::Bmp, 29, 37},
    {"close_rollover.bmp", ImageFormat::Bmp, 29, 37},
    {"RaidST_normal.bmp", ImageFormat::Bmp, 101, 66},
    {"RaidST_click.bmp", ImageFormat::Bmp, 101, 66},
    {"RaidST_rollover.bmp", ImageFormat::Bmp, 101, 66},
    {"Event_normal.bmp", ImageFormat::Bmp, 101, 66},
    {"Event_click.bmp", ImageFormat::Bmp, 101, 66},
    {"Event_rollover.bmp", ImageFormat::Bmp, 101, 66},
    {"Config_normal.bmp", ImageFormat::Bmp, 101, 66},
    {"Config_click.bmp", ImageFormat::Bmp, 101, 66},
    {"Config_rollover.bmp", ImageFormat::Bmp, 101, 66},
    {"TabButton_mask.bmp", ImageFormat::Bmp, 101, 66},
    {"Raidlogo.png", ImageFormat::Png, 16, 16},
    {"Raidlogo.ico", ImageFormat::Ico, 48, 48},
    {"Company.bmp", ImageFormat::Bmp, 200, 32},
    // Tray icon and menu
    {"port_ready.png", ImageFormat::Png, 16, 16},
    {"port01_error.png", ImageFormat::Png, 16, 16},
    {"port0_error.png", ImageFormat::Png, 16, 16},
    {"port1_error.png", ImageFormat::Png, 16, 16},
    {"rebuild.png", ImageFormat::Png, 16, 16},
    {"port_disable.png", ImageFormat::Png, 16, 16},
    {"tray_about.png", ImageFormat::Png, 16, 16},
    {"tray_show.png", ImageFormat::Png, 16, 16},
    {"tray_close.png", ImageFormat::Png, 16, 16},
    {"Exit.png", ImageFormat::Png, 32, 32},
    // Message windows and dialogs
    {"message.bmp", ImageFormat::Bmp, 448, 299},
    {"message_mask.bmp", ImageFormat::Bmp, 448, 299},
    {"button_normal.bmp", ImageFormat::Bmp, 59, 20},
    {"button_click.bmp", ImageFormat::Bmp, 59, 20},
    {"button_rollover.bmp", ImageFormat::Bmp, 59, 20},
    {"title_info.bmp", ImageFormat::Bmp, 195, 27},
    {"title_warning.bmp", ImageFormat::Bmp, 195, 27},
    {"title_error.bmp", ImageFormat::Bmp, 195, 27},
    {"title_about.bmp", ImageFormat::Bmp, 195, 27},
    {"Info.png", ImageFormat::Png, 32, 32},
    {"Warning.png", ImageFormat::Png, 32, 32},
    {"Error.png", ImageFormat::Png, 32, 32},
    {"Delete.png", ImageFormat::Png, 32, 32},
    // Configuration page
    {"Raid0_normal.bmp", ImageFormat::Bmp, 96, 67},
    {"Raid0_click.bmp", ImageFormat::Bmp, 96, 67},
    {"Raid0_rollover.bmp", ImageFormat::Bmp, 96, 67},
    {"Raid1_normal.bmp", ImageFormat::Bmp, 96, 67},
    {"Raid1_click.bmp", ImageFormat::Bmp, 96, 67},
    {"Raid1_rollover.bmp", ImageFormat::Bmp, 96, 67},
    {"JBOD_normal.bmp", ImageFormat::Bmp, 96, 67},
    {"JBOD_click.bmp", ImageFormat::Bmp, 96, 67},
    {"JBOD_rollover.bmp", ImageFormat::Bmp, 96, 67},
    {"Backup_normal.bmp", ImageFormat::Bmp, 96, 67},
    {"Backup_click.bmp", ImageFormat::Bmp, 96, 67},
    {"Backup_rollover.bmp", ImageFormat::Bmp, 96, 67},
    {"NonRaid_normal.bmp", ImageFormat::Bmp, 96, 66},
    {"NonRaid_click.bmp", ImageFormat::Bmp, 96, 66},
    {"NonRaid_rollover.bmp", ImageFormat::Bmp, 96, 66},
    {"Raid_mask.bmp", ImageFormat::Bmp, 96, 67},
    {"Lbutton_normal.bmp", ImageFormat::Bmp, 144, 20},
    {"Lbutton_click.bmp", ImageFormat::Bmp, 144, 20},
    {"Lbutton_rollover.bmp", ImageFormat::Bmp, 144, 20},
    // Both RAID pages
    {"Controller.png", ImageFormat::Png, 32, 32},
    {"NormalDisk.png", ImageFormat::Png, 32, 32},
    {"NormalRaid.png", ImageFormat::Png, 32, 32},
    {"AbnormalRaid.png", ImageFormat::Png, 32, 32},
    {"splitter.bmp", ImageFormat::Bmp, 9, 334},
};

inline constexpr int imageCount = int(sizeof imageList / sizeof imageList[0]);
// Stops the build when a row is added or dropped without updating the number. Replacing one row by
// another keeps the count at 73 and passes.
static_assert(imageCount == 73, "the program compiles in 73 images");

} // namespace skin
