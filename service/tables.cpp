/*
 * Builds the lookup tables that other code reads by position, so an entry's index is its code and
 * reordering entries changes what is shown. The header must be included here: its extern
 * declarations give these const objects external linkage, which namespace-scope constants
 * otherwise lack.
 */
#include "tables.h"

const QString raidLevelNames[8] = {
    QStringLiteral("Performance mode"), QStringLiteral("Safe mode"), QStringLiteral("Big mode"),
    QStringLiteral("RAID 3"),           QStringLiteral("CLONE"),     QStringLiteral("RAID 5"),
    QStringLiteral("RAID 10"),          QStringLiteral("Normal mode"),
};

const QString raidStateNames[6] = {
    QStringLiteral("Broken"), QStringLiteral("Degrade"),   QStringLiteral("Rebuilding"),
    QStringLiteral("Normal"), QStringLiteral("Expansion"), QStringLiteral("Backup"),
};

// The event log page shows a severity above 2 as entry 2, so 7 reads "Error".
const QString eventTypeNames[3] = {
    QStringLiteral("Info"),
    QStringLiteral("Warning"),
    QStringLiteral("Error"),
};

// Names are parsed at run time; a misspelt one compiles but gives an invalid colour.
const QColor chartColors[5] = {
    QColor(QStringLiteral("orange")),       QColor(QStringLiteral("lightpink")),
    QColor(QStringLiteral("mediumslateblue")), QColor(QStringLiteral("lightskyblue")),
    QColor(QStringLiteral("orchid")),
};

// Opaque, and the same grey as the event table's #D9D9D9 background.
const QColor unusedSpaceColor(217, 217, 217, 255);

// Each severity's texts count from 0, so index 1 means a different event in each of the three
// tables.
const QString errorEventTexts[3] = {
    QStringLiteral("RAID in broken mode"),
    QStringLiteral("Rebuilding process fails"),
    QStringLiteral("Data Read/write fails"),
};

const QString warningEventTexts[5] = {
    QStringLiteral("RAID in degrade mode"), QStringLiteral("Temperature is too high"),
    QStringLiteral("Controller unplugged"), QStringLiteral("Disk unplugged"),
    QStringLiteral("A RAID is deleted"),
};

const QString infoEventTexts[4] = {
    QStringLiteral("Disk Inserted"),
    QStringLiteral("Controller Inserted"),
    QStringLiteral("Rebuilding process finishes"),
    QStringLiteral("A new RAID is created"),
};

// With the size fixed at 16, a dropped entry still compiles, shifting later names and leaving the
// last one empty.
const QString smartAttributeNames[16] = {
    QStringLiteral("Raw Read Error Rate"),
    QStringLiteral("Spin up Time"),
    QStringLiteral("Start/Stop Count"),
    QStringLiteral("Reallocated sectors Count"),
    QStringLiteral("Seek Error Rate"),
    QStringLiteral("Power-On Hours"),
    QStringLiteral("Spin Retry Count"),
    QStringLiteral("Device Power Cycle Count"),
    QStringLiteral("Airflow Temperature"),
    QStringLiteral("Temperature"),
    QStringLiteral("Hardware ECC recovered"),
    QStringLiteral("Current Pending Sector Count"),
    QStringLiteral("Uncorrectable Sector Count"),
    QStringLiteral("UltraDMA CRC Error Count"),
    QStringLiteral("Write Error Rate (Multi Zone Error Rate)"),
    QStringLiteral("Data Address Mark Errors"),
};

// The 94 printable ASCII characters other than space; the escaped backslash and quote count once
// each.
const QString passwordCharacters = QStringLiteral(
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz`-=[]\\;',./~!@#$%^&*()_+{}|:\"<>?");
