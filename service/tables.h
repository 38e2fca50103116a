// The program's shared constant tables: display names of the codes the
// controller records carry, the disk charts' colours and a few further texts.
#pragma once

#include <QColor>
#include <QString>

extern const QString raidLevelNames[8];
extern const QString raidStateNames[6];
extern const QString eventTypeNames[3];
extern const QColor chartColors[5];
extern const QColor unusedSpaceColor;
extern const QString errorEventTexts[3];
extern const QString warningEventTexts[5];
extern const QString infoEventTexts[4];
extern const QString smartAttributeNames[16];
extern const QString passwordCharacters;
