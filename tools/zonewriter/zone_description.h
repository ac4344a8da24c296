#pragma once
// The zone description the zonewriter program reads: one asset per line.
//   rawfile <name> <file on disk>
//   localize <name> <value...>
//   stringtable <name> <comma-separated file on disk> (one row a line; every row as wide as the first)
//   image <name> <width> <height> <file of width x height 32-bit texels>
//   pictures <picture description> (every picture it paints, in the image writer's language)
//   material <name> <image name> [<technique set> <state word 0> <state word 1> [<sampler state>]]
//     (the image, declared by an earlier line, as its colour map; with a technique set and the
//     render state in hexadecimal (the sampler state 62 when not given) the material is made by
//     the renderer's loose loaders, which the program must have set up: SetLooseMaterialMaker)
// Files are read relative to the working folder; lines starting with '#' are comments.
#include <cstdint>
#include <functional>
#include <istream>
#include <string>

#include "zonewriter/zone_writer.h"
#include "zonewriter/zone_writer_gfx.h"

namespace zonewriter {

// Makes a material of a technique set and render state with a colour map named `image`: the
// description with its texture entry, to which the reader gives the image. False with `why`.
using LooseMaterialMaker =
    std::function<bool(const std::string &name, const std::string &techset, uint32_t state0, uint32_t state1,
                       uint8_t samplerState, const std::string &image, MaterialDesc *out, std::string *why)>;
// Without a maker a technique set on a material line is an error.
void SetLooseMaterialMaker(LooseMaterialMaker maker);

// Adds every asset the description names to the writer; false with "label:line: reason" in `error`
// on the first bad line (the writer then holds the assets before it).
bool ReadZoneDescription(std::istream &description, const std::string &label, ZoneWriter *writer,
                         std::string *error);

}  // namespace zonewriter
