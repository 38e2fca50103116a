// The fixed texts of the configuration page.
#pragma once

#include <QString>

// The Information box's texts: 0 the page's help text, 1-4 the descriptions
// of Performance, Safe, Big and Normal mode.
extern const QString pageInfoTexts[5];

// The confirmations asked before a configuration is applied, by index 1-5
// (entry 0 is empty and never asked).
extern const QString confirmTexts[6];
