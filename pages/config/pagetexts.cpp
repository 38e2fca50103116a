/*
 * Holds the wording for the configuration page: descriptions to display, and questions that ask
 * for consent before disks are erased. Both tables are picked from by position, so reordering
 * entries changes which text appears. They are filled during static initialization, so static
 * initializers in other files must not rely on them.
 */
#include "pagetexts.h"

// Index 0 is the general help; 1 to 4 follow the mode numbers of showModeInfo, so mode 3 gives the
// Big text.
const QString pageInfoTexts[5] = {
    QStringLiteral("In this page, you could either configure Duovault by pressing one of the buttons shown in the "
                   "left sub-window or simply press the <Change Password> button to change the password for the "
                   "current setup.\n\nThe following table and disk chart show the current Duovault setup and disk "
                   "status."),
    QStringLiteral("Performance mode allows two hard disks to access data simultaneously. The dual channel design "
                   "can largely enhance hard disk transfer rate."),
    QStringLiteral("Safe mode allows one hard disk to back up the other hard disk automatically. The special design "
                   "can save your vital data even if one hard disk damaged."),
    QStringLiteral("Big mode allows you to combine the disk space of two hard disks to a big hard disk. The special "
                   "design can make two hard disks shown as a big hard disk and the big space could be used on the "
                   "fly."),
    QStringLiteral("Normal mode allows you to use the SATA_E1 (port 0) and SATA_E2 (port 1) SATA connectors as "
                   "normal SATA connectors."),
};

namespace {
// Must stay above confirmTexts, which copies it: objects within one file are initialized top to
// bottom.
const QString kEraseBoth =
    QStringLiteral("This setup will erase all original data in the both hard disks. Ensure to back up all data in "
                   "the hard disks before using this setup.\nDo you want to continue it?");
}  // namespace

// Entry 0 holds no question. Entry 2 warns only about the disk on port 1, while 1, 3, 4 and 5 warn
// about both.
const QString confirmTexts[6] = {
    QString(),
    kEraseBoth,
    QStringLiteral("This setup will erase all original data in the hard disk connected to the SATA_E2 (port 1) "
                   "connector. Ensure to back up all data in the hard disk before using this setup.\nDo you want "
                   "to continue it?"),
    kEraseBoth,
    kEraseBoth,
    kEraseBoth,
};
