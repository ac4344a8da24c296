#pragma once
// The compass picture of a map: a top view of its world brushes and terrain, painted over the
// rectangle that the map script gives setminimap. The picture's top edge runs along the upper-left
// corner's x and its left edge along that corner's y, the way the compass lays the map out when
// north is +x.
#include <string>

#include "mapwriter/mapwriter.h"
#include "vkiwriter/pictures.h"

namespace mapwriter {

// Paints the compass picture; false with the reason in `error` (a rectangle of no width or
// height, a side outside 1-1024).
bool PaintCompassPicture(const MapDescription &desc, const CompassPicture &compass, vkiwriter::Picture *out,
                         std::string *error);

}  // namespace mapwriter
