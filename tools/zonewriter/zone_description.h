#pragma once
// The zone description the zonewriter program reads: one asset per line.
//   rawfile <name> <file on disk>
//   localize <name> <value...>
//   stringtable <name> <comma-separated file on disk> (one row a line; every row as wide as the first)
//   image <name> <width> <height> <file of width x height 32-bit texels>
//   pictures <picture description> (every picture it paints, in the image writer's language)
//   material <name> <image name> (the image, declared by an earlier line, as its colour map)
// Files are read relative to the working folder; lines starting with '#' are comments.
#include <istream>
#include <string>

#include "zonewriter/zone_writer.h"

namespace zonewriter {

// Adds every asset the description names to the writer; false with "label:line: reason" in `error`
// on the first bad line (the writer then holds the assets before it).
bool ReadZoneDescription(std::istream &description, const std::string &label, ZoneWriter *writer,
                         std::string *error);

}  // namespace zonewriter
