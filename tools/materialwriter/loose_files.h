#pragma once
// The smallest set of loose files a material needs, served to the renderer's loaders from memory
// (for benchmarks and fuzz targets): a pass-through state map "default", the shaders "simple_vs"
// and "simple_ps", the technique and technique set "simple" (a material constant "colorTint" and a
// texture "colorMap"), and a shader cache in a temporary folder removed at exit.
#include <map>
#include <string>

namespace materialwriter {

std::map<std::string, std::string> &LooseFiles();
// Fills LooseFiles() with the set above and points the loaders and the shader cache at it.
void ServeLooseFiles();
// The engine core a loader needs (main thread, parser, dvars, commands, common dvars with fast
// files off), then ServeLooseFiles.
void StartLooseMaterials();
// A raw material file of the set: technique set "simple", its constant and texture.
std::string SimpleMaterial(const std::string &name, unsigned sortKey = 0);

}  // namespace materialwriter
