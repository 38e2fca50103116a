// The painters of the skin, one per group of images. Each adds its images to
// `out` under their file names.
#pragma once

#include "skinpaint.h"

namespace skin {

// Main window: background and mask, page background, title, caption
// buttons, page tabs and their mask, page splitter, company mark.
void paintWindowSkin(SkinImages &out);
// Message windows: background and mask, title images, push buttons.
void paintMessageSkin(SkinImages &out);
// The setup-mode buttons of the configuration page and their mask.
void paintModeButtons(SkinImages &out);
// Icons: tray states and menu, tree and chart icons, message icons, logo.
void paintIcons(SkinImages &out);

} // namespace skin
