// Loading through the loose files: technique sets and techniques with real shaders, shader
// arguments, the shader cache, raw material files, default copies and the material sort.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "fixtures/drop_error.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_water.h"
#include "gfx/r_water_maps.h"

namespace {
// Feeds the material loader text shaders, techniques, technique sets and raw materials held in the
// inherited files map, then checks what it builds and what it logs. A case writes its files first,
// calls a register, parse or compile function, and then reads the returned structure, the log
// through Logged, the reads map or a compile counter. A refused technique set or technique comes
// back null, while a refused material comes back as a copy of "$default", so cases with refused
// materials register that one first. Cases that look for one message clear the log beforehand, so
// an earlier message cannot satisfy the check.
class MaterialLoad : public MaterialFiles {
 protected:
  void SetUp() override {
    MaterialFiles::SetUp();
    AddSimpleTechniqueFiles(files, "colorTint = material.colorTint;\n");
    // Labels stack: "unlit" has no technique of its own and takes the one that follows "lit". The
    // last label names a technique with no file, so a loader that tried to read it would show up
    // in the reads map.
    files["techsets/simple.techset"] = "\"unlit\":\n\"lit\":\n  simple;\n\"fakelight normal\": never_read;\n";
  }
  static std::string Technique(const std::string &pixelArgs) { return SimpleTechnique(pixelArgs); }
  // The colorTint constant is the one the simple pixel shader takes from the material. A material
  // without it is refused, which the "bare" case below relies on.
  RawMaterial Simple() {
    RawMaterial m;
    m.constants.push_back({"colorTint", {1, 0, 0, 1}});
    return m;
  }
  // The bytes are built at the time of the call, so changes made to m afterwards do not reach the
  // stored file.
  void AddMaterial(const std::string &file, const RawMaterial &m) { files["materials/" + file] = m.Build(); }
};

TEST_F(MaterialLoad, TechniqueSetLabelsAndTheTechniqueLoadedOnce) {
  techset_t *set = Material_RegisterTechniqueSet("simple");
  ASSERT_NE(set, nullptr) << LogText();
  ASSERT_NE(set->techniques[TECHNIQUE_UNLIT], nullptr);
  // One technique object serves both labels, so the pointers are compared and not the contents.
  EXPECT_EQ(set->techniques[TECHNIQUE_UNLIT], set->techniques[TECHNIQUE_LIT]);
  EXPECT_EQ(set->techniques[TECHNIQUE_FAKELIGHT_NORMAL], nullptr);
  // count is used here because operator[] would insert an entry for the very file that must not
  // have been read.
  EXPECT_EQ(reads.count("techniques/never_read.tech"), 0u);
  EXPECT_EQ(reads["techniques/simple.tech"], 1);
  // Until a remap picks a variant, a set stands for itself.
  EXPECT_EQ(set->remappedTechniqueSet, set);
  // The row-major matrix is bound by default (per primitive), the material constant explicitly.
  const material_pass_t &pass = set->techniques[TECHNIQUE_LIT]->passes[0];
  // The argument list starts with the per-primitive records, so with one of them args[0] is the
  // matrix and the stable colorTint record comes after it.
  EXPECT_EQ(pass.perPrimArgCount, 1);
  EXPECT_EQ(pass.stableArgCount, 1);
  // 125 is the index for the row_major matrix. The column-major declaration in the argument test
  // further down gets 127 instead.
  EXPECT_EQ(CodeConstIndex(pass.args[0].u.value), 125);
}

// Technique sets fill their table's 4096 slots; one more is a drop error. The search for a free
// slot went round the full table without end.
TEST_F(MaterialLoad, TechniqueSetsPastTheTablesSlotsAreADropError) {
  // The loop runs to 4096 inclusive, which makes 4097 files. The last set therefore has a readable
  // file, and its refusal can come only from the full table.
  for (int i = 0; i <= 4096; ++i) files["techsets/many" + std::to_string(i) + ".techset"] = "\"unlit\":\n  simple;\n";
  for (int i = 0; i < 4096; ++i)
    ASSERT_NE(Material_RegisterTechniqueSet(("many" + std::to_string(i)).c_str()), nullptr) << i << LogText();
  EXPECT_NE(Material_FindTechniqueSet("many4095"), nullptr);
  // With every slot taken there is no empty slot to stop a lookup, so a search for an absent name
  // has to end by itself.
  EXPECT_EQ(Material_FindTechniqueSet("many4096"), nullptr);
  EXPECT_EQ(DropError([] { Material_RegisterTechniqueSet("many4096"); }), "More than 4096 technique sets in use");
  // All 4096 sets name the same technique, and it is still read from its file once.
  EXPECT_EQ(reads["techniques/simple.tech"], 1);
}

TEST_F(MaterialLoad, TechniqueSetMessages) {
  struct Case {
    const char *text, *message;
  };
  // The third text lacks quotes, so its first word is taken as a label, and the message prints the
  // label as it was written: 'simple' bare, but '"glowing"' with its quotes.
  const Case cases[] = {
      {"\"unlit\" simple;", "MatchToken: got 'simple', expected ':'"},
      {"\"glowing\": simple;", "Unknown technique type '\"glowing\"'"},
      {"simple;", "Unknown technique type 'simple'"},
      {"\"unlit\": missing;", "Couldn't register technique 'missing'"},
  };
  int n = 0;
  for (const Case &c : cases) {
    R_ClearMaterialLog();
    // Each text gets a name of its own, bad0 to bad3, so no case can be answered by a set or file
    // of an earlier one.
    const std::string name = "bad" + std::to_string(n++);
    files["techsets/" + name + ".techset"] = c.text;
    EXPECT_EQ(Material_RegisterTechniqueSet(name.c_str()), nullptr) << c.text;
    EXPECT_TRUE(Logged(c.message)) << LogText();
  }
  R_ClearMaterialLog();
  // No file was added under this name, so the failure comes from opening the file and not from its
  // text.
  EXPECT_EQ(Material_RegisterTechniqueSet("absent"), nullptr);
  EXPECT_TRUE(Logged("Couldn't open techniqueSet 'techsets/absent.techset'"));
}

TEST_F(MaterialLoad, TechniqueMessages) {
  struct Case {
    std::string text;
    const char *message;
  };
  // Each text is a technique that goes wrong at one place. In the repeated colorTint case, the
  // float2 literal has taken index 0 by the time the second assignment arrives. In the last case a
  // mat4 needs four rows, while sun.position supplies one.
  const Case cases[] = {
      {"", "Technique 'bad' has no passes.  The technique should be left blank in the techniqueset instead."},
      {"pass {", "expected '{' but found 'pass'"},
      {"{ stateMap ; }", "missing stateMap filename"},
      {Technique("colorTint = material.colorTint;\n").substr(0, 60), "Error loading pass for dx9 technique 'bad'"},
      {"{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = material.colorTint; }"
       " vertex.position = code.position; }",
       "vertex input 'color[0]' is not specified."},
      {"{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = material.colorTint; }"
       " vertex.texcoord[9] = code.position; }",
       "index '9' is not in the range [0, 7]"},
      {"{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = material.colorTint; }"
       " vertex.normal = code.normal; }",
       "vertex shader doesn't use input 'normal'."},
      {"{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { } }",
       "Undefined shader parameter(s) in bad"},
      {"{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = float2( 1, 2 ) ; "
       "colorTint = material.x; } }",
       "parameter colorTint index 0 already assigned"},
      {"{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = constant.nothing; } }",
       "unknown constant source 'nothing'"},
      {"{ stateMap default; vertexShader 3.0 simple_vs { worldViewProjectionMatrix = constant.sun.position; } }",
       "The destination needs 4 entries, but the source provides 1"},
  };
  for (const Case &c : cases) {
    R_ClearMaterialLog();
    // A refusal has two parts, the null result and the reason in the log. Checking the result
    // alone would let a text fail for some other reason unnoticed.
    EXPECT_EQ(Material_ParseTechnique(1, "bad", c.text.c_str()), nullptr) << c.text;
    EXPECT_TRUE(Logged(c.message)) << c.message << "\n" << LogText();
  }
}

TEST_F(MaterialLoad, ArgumentRefusals) {
  // taps has three entries, so its valid indices are 0 to 2 and an assignment to the whole array
  // needs a source of three rows. The cases below are built around that size.
  files["shaders/arr_vs"] = R"(
layout(std140, binding = 0) uniform VertexConsts { layout(row_major) mat4 worldViewProjectionMatrix; vec4 taps[3]; };
layout(location = 0) in vec4 position;
void vs_main() { gl_Position = position * worldViewProjectionMatrix + taps[0] + taps[1] + taps[2]; }
)";
  files["shaders/samp_ps"] = R"(
layout(binding = 1) uniform sampler2D colorMap;
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = texture(colorMap, vec2(0)); }
)";
  // Wraps the given vertex arguments in an otherwise complete technique, so the refusal comes from
  // those arguments.
  auto vertex = [](const std::string &args) {
    return "{ stateMap default; vertexShader 3.0 arr_vs { " + args +
           " } pixelShader 3.0 samp_ps { colorMap = "
           "material.colorMap; } vertex.position = code.position; }";
  };
  // The counterpart for pixel arguments. It gives taps the three rows 0 to 2 of filterTap, so the
  // vertex side is complete and parsing reaches the pixel arguments.
  auto pixel = [](const std::string &args) {
    return "{ stateMap default; vertexShader 3.0 arr_vs { taps = constant.filterTap[0,2]; } pixelShader 3.0 samp_ps { " +
           args + " } vertex.position = code.position; }";
  };
  struct Case {
    std::string text;
    const char *message;
  };
  // An index pair is first and last, both included. For taps[1,0] the end must lie between the
  // start 1 and the last index 2, so 0 is refused. filterTap[0,1] offers two rows where three are
  // needed. The last text stops inside the vertex arguments, so the parser has to notice the end
  // of the input there.
  const Case cases[] = {
      {vertex("taps[5] = float1( 1 );"), "index 5 is not in the range [0, 2]"},
      {vertex("taps[1,0] = float1( 1 );"), "ending index 0 is not in the range [1, 2]"},
      {vertex("taps = float1( 1 );"), "Must assign literals to a constant one row at a time"},
      {vertex("taps = material.x;"), "Must assign material values one at a time"},
      {vertex("taps = constant.filterTap[0,1];"), "The destination needs 3 entries, but the source provides 2"},
      {vertex("taps = constant.codeMeshArg;"), "The destination needs 3 entries, but the source can only provide 2"},
      {vertex("taps = bogus;"), "expected 'float1' to 'float4', 'constant' or 'material', found 'bogus' instead"},
      {vertex("taps = constant.sun.nowhere;"), "unknown constant source 'sun.nowhere'"},
      {pixel("colorMap = constant.filterTap;"), "expected 'sampler' or 'material', found 'constant' instead"},
      {pixel("colorMap = sampler.nothing;"), "unknown sampler source 'nothing'"},
      {pixel("colorMap = sampler.lightmap.tertiary;"), "unknown sampler source 'lightmap'"},
      {"{ stateMap default; vertexShader 3.0 arr_vs { taps = constant.filterTap[0,2];", "unexpected end-of-file"},
  };
  for (const Case &c : cases) {
    R_ClearMaterialLog();
    EXPECT_EQ(Material_ParseTechnique(1, "bad", c.text.c_str()), nullptr) << c.text;
    EXPECT_TRUE(Logged(c.message)) << c.message << "\n" << LogText();
  }
  // An explicit sampler binding of the resolved scene sets the technique flag.
  material_technique_t *t = Material_ParseTechnique(1, "flags", pixel("colorMap = sampler.resolvedScene;").c_str());
  // This text must load, unlike the ones above, because the flag sits on the technique and a null
  // result has nowhere to carry it.
  ASSERT_NE(t, nullptr) << LogText();
  EXPECT_TRUE(t->flags & TECH_FLAG_RESOLVED_SCENE);
}

TEST_F(MaterialLoad, DeclarationsAndVertexDefSkippedOnlyAsTheNextStatement) {
  const std::string body = Technique("colorTint = material.colorTint;\n");
  // Cuts off the technique's last closing brace, so a statement added after this text still lies
  // inside the technique. Each case then supplies the brace again.
  const std::string pass = body.substr(0, body.rfind('}'));
  // A "vertexDef" statement right after the mappings is skipped up to its ";".
  EXPECT_NE(Material_ParseTechnique(1, "def", (pass + "  vertexDef anything at all ;\n}\n").c_str()), nullptr)
      << LogText();
  // Here the skipped part is a braced block with no semicolon, so it has to end at its closing
  // brace for the technique's own brace to be matched.
  EXPECT_NE(Material_ParseTechnique(1, "types", (pass + "  declTypes { a b c }\n}\n").c_str()), nullptr) << LogText();
  // Elsewhere the word skips nothing: here it is an unexpected token where the pass should end.
  R_ClearMaterialLog();
  // The unknown word comes before vertexDef. A parser that searched ahead for vertexDef would
  // swallow the word and load the technique.
  EXPECT_EQ(Material_ParseTechnique(1, "late", (pass + "  stray vertexDef ;\n}\n").c_str()), nullptr);
  EXPECT_TRUE(Logged("MatchToken: got 'stray', expected '}'")) << LogText();
}

// A shader version is any float the file gives; one far outside the int range only names another
// target, held at the range's ends, and the pass still loads.
TEST_F(MaterialLoad, ShaderVersionsOutsideTheIntRangeStillLoad) {
  // 1e30 and 4e9 lie above the largest int, 2147483647, and nan compares false with every bound.
  // Converting such a float straight to int is undefined in C++, so the value has to be held in
  // range before the conversion.
  for (const char *version : {"1e30", "4e9", "nan"}) {
    const std::string text = std::string("{ stateMap default; vertexShader ") + version +
                             " simple_vs { } pixelShader " + version +
                             " simple_ps { colorTint = material.colorTint; } vertex.position = code.position;" +
                             " vertex.color[0] = code.color; }";
    R_ClearMaterialLog();
    // The version is part of the technique name, so each pass through the loop parses a technique
    // of its own.
    EXPECT_NE(Material_ParseTechnique(0, (std::string("version_") + version).c_str(), text.c_str()), nullptr)
        << version << "\n"
        << LogText();
  }
}

TEST_F(MaterialLoad, PixelRegistersAreRangeChecked) {
  // Each vec4 takes one register: pad fills 0 to 223, and far, declared after it, lands on 224.
  files["shaders/far_ps"] = R"(
layout(std140, set = 1, binding = 0) uniform PixelConsts { vec4 pad[224]; vec4 far; };
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = far + pad[0]; }
)";
  R_ClearMaterialLog();
  EXPECT_EQ(Material_ParseTechnique(1, "far",
                                    "{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 far_ps "
                                    "{ far = float1( 1 ); pad = constant.filterTap; } }"),
            nullptr);
  // The index in the message is the register computed from the block's layout, which shows that
  // the offset is divided into registers before the range check.
  EXPECT_TRUE(Logged("Invalid pixel register index 224 in 'far' for 'far'")) << LogText();
}

TEST_F(MaterialLoad, IncludesNestOnlySoDeep) {
  // Builds a chain in which each file includes the next. With a limit of 16 the files l0 to l17
  // include onward and l18 ends the chain. It is finite, complete and has no cycle, so depth is
  // the one reason left to refuse it.
  std::vector<std::pair<std::string, std::string>> lib;
  for (int i = 0; i < R_SHADER_MAX_INCLUDE_DEPTH + 2; ++i)
    lib.push_back({"lib/l" + std::to_string(i) + ".glsl", "#include \"l" + std::to_string(i + 1) + ".glsl\"\n"});
  lib.push_back({"lib/l" + std::to_string(R_SHADER_MAX_INCLUDE_DEPTH + 2) + ".glsl", "// end\n"});
  Material_SetShaderLibrary(lib);
  shader_text_t text;
  EXPECT_FALSE(Material_ExpandShaderText("deep", "#include \"lib/l0.glsl\"\n", &text));
  // The 16 is written out in the expected text, while the chain is sized from the constant. A
  // change to R_SHADER_MAX_INCLUDE_DEPTH needs this string changed too.
  EXPECT_TRUE(Logged("Shader includes nested more than 16 deep in shader deep")) << LogText();
}

TEST_F(MaterialLoad, ArgumentsExplicitDefaultColumnMajorAndLiterals) {
  // The registers follow the block's order: the matrix takes 0 to 3, taps 4 to 6, __unbound 7 and
  // __characterCharredAmount 8. The lookups below use these numbers as destinations.
  files["shaders/args_vs"] = R"(
layout(std140, binding = 0) uniform VertexConsts {
  mat4 worldViewProjectionMatrix;   // column-major: bound to its transpose
  vec4 taps[3];
  vec4 __unbound;
  vec4 __characterCharredAmount;
};
layout(location = 0) in vec4 position;
void vs_main() { gl_Position = worldViewProjectionMatrix * position + taps[1] + __unbound + __characterCharredAmount; }
)";
  // In this block tint is register 0 and lit is register 1. A sampler's stage is its binding less
  // one, so colorMap at binding 1 is stage 0 and shadowmapSamplerSun at binding 2 is stage 1.
  files["shaders/args_ps"] = R"(
layout(std140, binding = 0) uniform PixelConsts { vec4 tint; vec4 lit; };
layout(binding = 1) uniform sampler2D colorMap;
layout(binding = 2) uniform sampler2D shadowmapSamplerSun;
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = tint * lit * texture(colorMap, vec2(0)) * texture(shadowmapSamplerSun, vec2(0)); }
)";
  // The assignment to unknownParam has no semicolon and names nothing in the shader. The technique
  // still has to load, so the parser must get past it and find the closing brace on the next line.
  const char *text =
      "{ stateMap default;\n vertexShader 2.0 args_vs { taps[1] = constant.filterTap[4]; taps[0] = float1( 1 ); "
      "taps[2] = float1( 1 ); unknownParam = whatever goes here\n }\n"
      " pixelShader 2.0 args_ps { tint = material.tint; lit = float4( 1, 0, 0, 2 ); colorMap = material.colorMap; }\n"
      " vertex.position = code.position; }";
  material_technique_t *t = Material_ParseTechnique(0, "args", text);
  ASSERT_NE(t, nullptr) << LogText();
  const material_pass_t &pass = t->passes[0];
  // The three groups lie one after another in args, so the sum of their counts is the length of
  // the whole list.
  const int count = pass.perPrimArgCount + pass.perObjArgCount + pass.stableArgCount;
  // Keying by type and destination frees the checks from the order in which the records are
  // sorted. A missing record makes at() throw, which fails the test instead of comparing a default
  // value.
  std::map<std::pair<int, int>, material_shader_argument_t> byTypeDest;
  for (int i = 0; i < count; ++i) byTypeDest[{pass.args[i].type, pass.args[i].dest}] = pass.args[i];
  // The whole matrix is one merged record of four rows of constant 127 (the transpose of 125).
  const material_shader_argument_t wvp = byTypeDest.at({MTL_ARG_CODE_VERTEX_CONST, 0});
  EXPECT_EQ(CodeConstIndex(wvp.u.value), 127);
  // The row count is packed in the same value as the index, so one record can cover registers 0 to
  // 3.
  EXPECT_EQ(CodeConstRowCount(wvp.u.value), 4);
  EXPECT_EQ(pass.perPrimArgCount, 1);
  EXPECT_EQ(CodeConstIndex(byTypeDest.at({MTL_ARG_CODE_VERTEX_CONST, 5}).u.value), 26);  // filterTap row 4
  // The text never mentions this uniform. It is bound by its own name to code constant 98, much as
  // the matrix is.
  EXPECT_EQ(CodeConstIndex(byTypeDest.at({MTL_ARG_CODE_VERTEX_CONST, 8}).u.value), 98);
  // __unbound is neither assigned nor known by name, so it gets a literal of zeros at register 7
  // and the shader does not read whatever was left there.
  const float *zero = byTypeDest.at({MTL_ARG_LITERAL_VERTEX_CONST, 7}).u.literalConst;
  EXPECT_EQ(zero[0] + zero[1] + zero[2] + zero[3], 0.0f);
  // The same literal in two places is stored once.
  EXPECT_EQ(byTypeDest.at({MTL_ARG_LITERAL_VERTEX_CONST, 4}).u.literalConst,
            byTypeDest.at({MTL_ARG_LITERAL_VERTEX_CONST, 6}).u.literalConst);
  // A material argument stores the hash of the constant's name, not an index, because the
  // technique is shared by materials whose tables differ.
  EXPECT_EQ(byTypeDest.at({MTL_ARG_MATERIAL_PIXEL_CONST, 0}).u.value, R_HashString("tint"));
  EXPECT_EQ(byTypeDest.at({MTL_ARG_LITERAL_PIXEL_CONST, 1}).u.literalConst[3], 2.0f);
  EXPECT_EQ(byTypeDest.at({MTL_ARG_MATERIAL_PIXEL_SAMPLER, 0}).u.value, R_HashString("colorMap"));
  // shadowmapSamplerSun is not assigned in the text either. Its name selects code sampler 7.
  EXPECT_EQ(byTypeDest.at({MTL_ARG_CODE_PIXEL_SAMPLER, 1}).u.value, 7u);
  // Parsing also recorded the string for the hash, so messages can print a name where the argument
  // holds a number.
  EXPECT_STREQ(Material_StringForHash(R_HashString("tint")), "tint");
}

TEST_F(MaterialLoad, VertexRegisterCollisionAndSamplerStageRange) {
  // Under std140 two floats in a row are packed into one 16-byte slot: a at byte 0 and b at byte
  // 4. Both therefore fall in register 0, and assigning each of them a register of its own
  // collides.
  files["shaders/collide_vs"] = R"(
layout(std140, binding = 0) uniform VertexConsts { float a; float b; };
layout(location = 0) in vec4 position;
void vs_main() { gl_Position = position * a * b; }
)";
  // Binding 20 gives stage 19 by the less-one rule, which is the index the message has to show.
  files["shaders/stage_ps"] = R"(
layout(binding = 20) uniform sampler2D far;
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = texture(far, vec2(0)); }
)";
  R_ClearMaterialLog();
  EXPECT_EQ(Material_ParseTechnique(1, "collide",
                                    "{ stateMap default; vertexShader 3.0 collide_vs { a = float1( 1 ); "
                                    "b = float1( 2 ); } }"),
            nullptr);
  EXPECT_TRUE(Logged("Vertex register collision at index 0 in 'collide' between 'a' and 'b'")) << LogText();
  R_ClearMaterialLog();
  EXPECT_EQ(Material_ParseTechnique(1, "stage",
                                    "{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 "
                                    "stage_ps { far = sampler.white; } }"),
            nullptr);
  EXPECT_TRUE(Logged("Invalid sampler index 19 in 'stage' for 'far'")) << LogText();
}

TEST_F(MaterialLoad, ShaderExpansionIncludesAndLineMapping) {
  // Inside the library an include names its neighbour without the "lib/" prefix, as a.glsl does
  // for b.glsl. bad.glsl uses the prefix and loop.glsl includes itself, and both are refused
  // further down.
  Material_SetShaderLibrary({{"lib/a.glsl", "// a\n#include \"b.glsl\"\nvec4 fromA() { return fromB(); }\n"},
                             {"lib/b.glsl", "vec4 fromB() { return vec4(1); }\n"},
                             {"lib/bad.glsl", "#include \"lib/b.glsl\"\n"},
                             {"lib/loop.glsl", "#include \"loop.glsl\"\n"}});
  shader_text_t text;
  ASSERT_TRUE(Material_ExpandShaderText("top", "#include \"lib/a.glsl\"\nline3 #include \"x\"\n/* c */ z\n", &text))
      << LogText();
  // b.glsl is reached through a.glsl and not from the top text, so finding its function shows that
  // includes inside includes are expanded.
  EXPECT_NE(text.text.find("vec4 fromB()"), std::string::npos);
  EXPECT_NE(text.text.find("line3 #include \"x\""), std::string::npos);  // not at the start of the line
  ASSERT_GE(text.includes.size(), 4u);
  // A line inside b maps back to b's first line.
  const int bLine = text.includes[1].textLine;
  int line = bLine;
  std::string file;
  // The number in parentheses is a line of the expanded text. The function turns it into the file
  // and line the text came from, which is what someone reading a compiler message needs.
  Material_FileIncludeFileAndLineNumber(("x(" + std::to_string(bLine) + "): error").c_str(), &line, text, &file);
  EXPECT_EQ(file, "lib/b.glsl");
  EXPECT_EQ(line, 1);
  // Without a number in parentheses there is nothing to map, so the line becomes 0 and the file
  // name is replaced by a notice.
  Material_FileIncludeFileAndLineNumber("no parentheses", &line, text, &file);
  EXPECT_EQ(line, 0);
  EXPECT_EQ(file, "Message format changed.  Update Material_FileIncludeFileAndLineNumber.");

  struct Case {
    const char *source, *message;
  };
  // The rule for the prefix depends on the place: a shader must write "lib/", and a library file
  // must leave it out. The first two cases break it from each side.
  const Case refusals[] = {{"#include \"a.glsl\"\n", "Shader is trying to include 'a.glsl' instead of 'lib/a.glsl'"},
                           {"#include \"lib/bad.glsl\"\n", "shouldn't include the library directory"},
                           {"#include \"lib/none.glsl\"\n", "Didn't preload shader file 'lib/none.glsl'"},
                           {"#include \"lib/loop.glsl\"\n", "Shader include cycle"},
                           {"/* open", "Unterminated comment"}};
  for (const Case &c : refusals) {
    R_ClearMaterialLog();
    shader_text_t t;
    EXPECT_FALSE(Material_ExpandShaderText("top", c.source, &t)) << c.source;
    EXPECT_TRUE(Logged(c.message)) << LogText();
  }
  shader_text_t t;
  // With its prefix the name is over 300 characters long, so the expansion has to refuse it and
  // not cut it short.
  const std::string longName = "#include \"lib/" + std::string(300, 'n') + "\"\n";
  EXPECT_FALSE(Material_ExpandShaderText("top", longName.c_str(), &t));
  shader_text_t small;
  // The text has 30 characters and the buffer holds 16. The overflowed flag tells this failure
  // apart from a bad include.
  small.capacity = 16;
  EXPECT_FALSE(Material_ExpandShaderText("top", "a long enough text to overflow", &small));
  EXPECT_TRUE(small.overflowed);
}

TEST_F(MaterialLoad, CacheHitSkipsTheCompilerAndLibraryChangesTheName) {
  Material_SetShaderLibrary({{"lib/c.glsl", "vec4 libColor() { return vec4(1); }\n"}});
  files["shaders/lib_ps"] =
      "#include \"lib/c.glsl\"\nlayout(location = 0) out vec4 fragColor;\nvoid ps_main() { fragColor = libColor(); }\n";
  std::vector<uint32_t> first, second;
  // The counter keeps running between requests, so each check looks at the rise from this starting
  // value.
  const int before = Material_ShaderCompileCount();
  // The first request finds no entry in the cache, so it compiles and stores the program.
  ASSERT_TRUE(Material_CompileShader("lib_ps", true, "ps_main", "ps_3_0", &first)) << LogText();
  EXPECT_EQ(Material_ShaderCompileCount(), before + 1);
  ASSERT_TRUE(Material_CompileShader("lib_ps", true, "ps_main", "ps_3_0", &second));
  EXPECT_EQ(Material_ShaderCompileCount(), before + 1);  // the cache hit did not compile
  EXPECT_EQ(first, second);
  // A changed library file changes the expanded text and so the cache name: a compile.
  Material_SetShaderLibrary({{"lib/c.glsl", "vec4 libColor() { return vec4(0.5); }\n"}});
  // The shader's own file is the same as before and only the included text differs, so the cache
  // name has to come from the expanded text.
  ASSERT_TRUE(Material_CompileShader("lib_ps", true, "ps_main", "ps_3_0", &second));
  EXPECT_EQ(Material_ShaderCompileCount(), before + 2);
  // A cache entry whose program is damaged is a miss, and the shader is compiled again.
  const std::string folder = Material_ShaderCacheFolder(2);
  DIR *dir = opendir(folder.c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> names;
  // Skips names that start with a dot, which includes the "." and ".." entries that readdir
  // returns.
  while (dirent *e = readdir(dir))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(dir);
  // One entry for each expanded text, the library with vec4(1) and the one with vec4(0.5). The new
  // entry did not replace the old one.
  EXPECT_EQ(names.size(), 2u);
  // Both entries are damaged because their names do not tell the test which one the next request
  // will open.
  for (const std::string &n : names) {
    const std::string path = folder + "/" + n;
    std::string bytes = vkfixture::ReadWholeFile(path);
    // An exclusive or with a non-zero value is sure to change the byte. It lies eight bytes before
    // the end, so the length and the start of the file stay as they were.
    bytes[bytes.size() - 8] ^= 0x5A;
    vkfixture::WriteFile(path, bytes);
  }
  ASSERT_TRUE(Material_CompileShader("lib_ps", true, "ps_main", "ps_3_0", &second));
  EXPECT_EQ(Material_ShaderCompileCount(), before + 3);
}

// A compile into a vector that still holds a program replaces it: the cached entry is the new
// program alone, so it validates and the next request is a hit.
TEST_F(MaterialLoad, CompileReplacesTheCallersProgram) {
  files["shaders/plain_ps"] = "layout(location = 0) out vec4 fragColor;\nvoid ps_main() { fragColor = vec4(1); }\n";
  files["shaders/other_ps"] = "layout(location = 0) out vec4 fragColor;\nvoid ps_main() { fragColor = vec4(0); }\n";
  std::vector<uint32_t> fresh, reused;
  // Leaves the vector holding the program of another shader. If the next compile added to it, the
  // stored entry would be two programs in a row.
  ASSERT_TRUE(Material_CompileShader("other_ps", true, "ps_main", "ps_3_0", &reused)) << LogText();
  const int before = Material_ShaderCompileCount();
  ASSERT_TRUE(Material_CompileShader("plain_ps", true, "ps_main", "ps_3_0", &reused)) << LogText();
  EXPECT_EQ(Material_ShaderCompileCount(), before + 1);
  ASSERT_TRUE(Material_CompileShader("plain_ps", true, "ps_main", "ps_3_0", &fresh));
  EXPECT_EQ(Material_ShaderCompileCount(), before + 1);  // the entry validated: a hit
  // fresh started empty and was filled from the cache, so equality shows that the reused vector
  // holds nothing of other_ps.
  EXPECT_EQ(reused, fresh);
  // Drops what this process remembers of validated programs, so the next request has to judge the
  // entry by what is on disk.
  Material_ForgetValidatedShaders();
  ASSERT_TRUE(Material_CompileShader("plain_ps", true, "ps_main", "ps_3_0", &fresh));
  EXPECT_EQ(Material_ShaderCompileCount(), before + 1);  // validated again from the file: still a hit
}

// The record of validated programs lets a later run use a cached program without the validator,
// but only while the program's bytes hash to a recorded digest.
TEST_F(MaterialLoad, TheValidatedRecordVouchesOnlyForTheSameBytes) {
  files["shaders/rec_ps"] = "layout(location = 0) out vec4 fragColor;\nvoid ps_main() { fragColor = vec4(1); }\n";
  std::vector<uint32_t> program;
  const int compiles = Material_ShaderCompileCount();
  ASSERT_TRUE(Material_CompileShader("rec_ps", true, "ps_main", "ps_3_0", &program)) << LogText();
  const std::string record = Material_ShaderValidatedRecordPath();
  ASSERT_TRUE(vkfixture::FileExists(record));
  // The file is 40 bytes long: 8 of header, then one digest of 32.
  EXPECT_EQ(vkfixture::ReadWholeFile(record).size(), 8u + 32u) << "the magic, the version, one digest";
  // Requests the same shader as a new run would and expects a cache hit with the same program. The
  // argument says whether the validator has to run for it. The rise in the counter is compared
  // with exactly 1 or 0, so validating twice fails as well.
  const auto hit = [&](bool validates) {
    const int before = Material_ShaderValidationCount();
    Material_ForgetValidatedShaders();  // a new run
    std::vector<uint32_t> again;
    EXPECT_TRUE(Material_CompileShader("rec_ps", true, "ps_main", "ps_3_0", &again));
    EXPECT_EQ(again, program);
    EXPECT_EQ(Material_ShaderValidationCount() - before, validates ? 1 : 0);
  };
  hit(false);  // the compile recorded the program it made
  EXPECT_EQ(Material_ShaderCompileCount(), compiles + 1);
  // Takes away the record while the cached program stays, so the bytes have nothing to vouch for
  // them and need the validator once.
  Material_ForgetValidatedRecord();
  hit(true);  // no record: validated, and recorded again
  hit(false);
  // A damaged record vouches for nothing; the program is validated and the record starts over.
  std::string bytes = vkfixture::ReadWholeFile(record);
  // Byte 20 lies inside the digest, which covers bytes 8 to 39. The header stays intact, so a
  // check of the header alone would not notice the change.
  bytes[20] ^= 1;
  vkfixture::WriteFile(record, bytes);
  hit(true);
  // Seven bytes are fewer than the 8-byte header, so a reader has to check the length before it
  // looks at the fields.
  vkfixture::WriteFile(record, "garbage");
  hit(true);
  // Back to one digest: the bad content was replaced and not added to.
  EXPECT_EQ(vkfixture::ReadWholeFile(record).size(), 8u + 32u);
  hit(false);
  EXPECT_EQ(Material_ShaderCompileCount(), compiles + 1) << "every request after the first was a hit";
}

TEST_F(MaterialLoad, PurgeDeletesOnlyOldCacheNames) {
  // Two cache folders with different numbers under one root. The purge removes the first as a
  // whole and goes through the second file by file.
  const std::string v1 = cacheDir + "/shadercache1", v2 = cacheDir + "/shadercache2";
  vkfixture::WriteFile(v1 + "/vs_main_vs_3_0_0123abcd", "x");
  vkfixture::WriteFile(v2 + "/vs_main_vs_3_0_00000001", "old");
  vkfixture::WriteFile(v2 + "/notes.txt", "keep");
  vkfixture::WriteFile(v2 + "/ps_main_ps_3_0_00000002", "new");
  // The access time is what counts here. It has to be set after the files are written, since
  // writing gives them the current time.
  struct timespec times[2] = {{1, 0}, {1, 0}};  // accessed in 1970
  utimensat(AT_FDCWD, (v2 + "/vs_main_vs_3_0_00000001").c_str(), times, 0);
  // notes.txt is made as old as the cache entry beside it, so its name is the one thing that can
  // save it.
  utimensat(AT_FDCWD, (v2 + "/notes.txt").c_str(), times, 0);
  // The purge works below this root, so it has to be set before the call.
  Material_SetShaderCacheRoot(cacheDir);
  Material_PurgeShaderCache();
  // The file in this folder was written a moment ago, so the folder goes because of its number and
  // not because of its age.
  EXPECT_FALSE(vkfixture::FileExists(v1));
  EXPECT_FALSE(vkfixture::FileExists(v2 + "/vs_main_vs_3_0_00000001"));
  EXPECT_TRUE(vkfixture::FileExists(v2 + "/notes.txt"));
  EXPECT_TRUE(vkfixture::FileExists(v2 + "/ps_main_ps_3_0_00000002"));
}

// A water texture of a loose file names a water definition, not an image. One whose grid the image
// rebuild cannot take (here 30583 cells a side) holds no water map, says so, and never holds an
// image that the binding would read as one.
TEST_F(MaterialLoad, ALooseWaterTextureHoldsNoImage) {
  // Water maps outlive a single material, and the count at the end of this case has to start from
  // zero.
  R_ClearWaterMaps();
  RawMaterial raw = Simple();
  raw.textures.push_back({"colorMap", "pool", 0x0A, 2});
  // The definition's 28 bytes lie where an image name would: any 28 bytes do.
  raw.textures.push_back({"waterMap", std::string(40, 'w'), 0x0A, TEXTURE_SEMANTIC_WATER_MAP});
  raw.name = "pool";
  AddMaterial("pool", raw);
  material_t *m = Material_Register("pool", 0);
  ASSERT_NE(m, nullptr);
  ASSERT_STREQ(m->name, "pool") << LogText();
  ASSERT_EQ(m->textureCount, 2);
  int waterTextures = 0;
  // The entries are ordered by the hash of their names and not as they were added, so the loop
  // goes by the semantic to tell the water texture from the image.
  for (int i = 0; i < m->textureCount; ++i) {
    const material_texture_t &t = m->textureTable[i];
    if (t.semantic != TEXTURE_SEMANTIC_WATER_MAP) {
      EXPECT_NE(t.u.image, nullptr);
      continue;
    }
    ++waterTextures;
    // A null here lets later code tell that there is no water, while the material itself still
    // loads.
    EXPECT_EQ(t.u.water, nullptr);
  }
  EXPECT_EQ(waterTextures, 1);
  // A loader that took the definition for an image name would try to load it and leave this
  // message.
  EXPECT_FALSE(Logged("couldn't load image")) << LogText();
  // The size is the definition's first two bytes. Both are 'w', 0x77, and 0x7777 is 30583.
  EXPECT_TRUE(Logged("has a 30583-cell water grid")) << LogText();
  EXPECT_EQ(R_WaterMapCount(), 0);
}

// A description's water line writes its size and six floats as the 28-byte definition the entry
// points at; the loader takes it as the material's water texture. A short line is refused.
TEST_F(MaterialLoad, TheWriterWritesAWaterDefinitionTheLoaderReadsAsAWaterTexture) {
  R_ClearWaterMaps();
  std::vector<materialwriter::Material> parsed;
  std::string error;
  // The line gives the entry name, the grid size, six floats and the sampler state in hex, so 0b
  // becomes 0x0B.
  ASSERT_TRUE(materialwriter::Parse("material pool simple\n"
                                    "constant colorTint 1 0 0 1\n"
                                    "water waterMap 64 1.5 2 3 4 5 6 0b\n",
                                    &parsed, &error))
      << error;
  ASSERT_EQ(parsed.size(), 1u);
  ASSERT_EQ(parsed[0].textures.size(), 1u);
  EXPECT_EQ(parsed[0].textures[0].semantic, TEXTURE_SEMANTIC_WATER_MAP);
  EXPECT_EQ(parsed[0].textures[0].samplerState, 0x0B);
  const std::string file = materialwriter::Build(parsed[0]);
  uint32_t table = 0, definition = 0;
  // The header holds the texture table's offset at byte 56. The entry's third word, at byte 8 of
  // the entry, is the offset of the definition. Both count from the start of the file.
  memcpy(&table, file.data() + 56, 4);
  memcpy(&definition, file.data() + table + 8, 4);
  // Asserted before the copies below, because an offset beyond the end would make them read
  // outside the string.
  ASSERT_LE(definition + 28u, file.size());
  uint16_t size = 0;
  float values[6] = {};
  // The layout is a 16-bit size at byte 0 and the floats from byte 4: 4 + 6 * 4 = 28 bytes.
  memcpy(&size, file.data() + definition, 2);
  memcpy(values, file.data() + definition + 4, sizeof(values));
  EXPECT_EQ(size, 64);
  const float expected[6] = {1.5f, 2, 3, 4, 5, 6};
  // The inputs can all be represented exactly as floats, so they are compared without a tolerance.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(values[i], expected[i]) << i;

  files["materials/pool"] = file;
  material_t *m = Material_Register("pool", 0);
  ASSERT_NE(m, nullptr);
  ASSERT_STREQ(m->name, "pool") << LogText();
  ASSERT_EQ(m->textureCount, 1);
  EXPECT_EQ(m->textureTable[0].semantic, TEXTURE_SEMANTIC_WATER_MAP);
  // The definition's floats become the water map's: patch sizes, amplitude, wind, wind speed; the
  // gravity is the fixed constant and the grid is square.
  const material_water_t *water = m->textureTable[0].u.water;
  ASSERT_NE(water, nullptr);
  // Goes from the record in the material back to the water map that owns it, where the parsed
  // definition is kept.
  const water_spectrum_t *map = R_WaterMapOfRecord(water);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->def.M, 64);
  EXPECT_EQ(map->def.N, 64);
  EXPECT_EQ(map->def.P1, 1.5f);
  EXPECT_EQ(map->def.P2, 2.0f);
  EXPECT_EQ(map->def.amplitude, 3.0f);
  EXPECT_EQ(map->def.windDir[0], 4.0f);
  EXPECT_EQ(map->def.windDir[1], 5.0f);
  EXPECT_EQ(map->def.windSpeed, 6.0f);
  EXPECT_EQ(map->def.gravity, WATER_GRAVITY);
  EXPECT_EQ(water->gridM, 64);
  EXPECT_EQ(water->gridN, 64);
  ASSERT_NE(water->image, nullptr);
  // The number in the name is the map's index, and it is 0 because the maps were cleared at the
  // start.
  EXPECT_STREQ(water->image->name, "watersetup0");

  for (const char *bad : {"water waterMap\n", "water waterMap 64 1 2 3 4 5\n", "water waterMap 0 1 2 3 4 5 6\n"}) {
    std::vector<materialwriter::Material> out;
    EXPECT_FALSE(materialwriter::Parse(std::string("material pool simple\n") + bad, &out, &error)) << bad;
    EXPECT_NE(error.find("line 2"), std::string::npos) << error;
  }
}

// The grid size shifts down by r_picmip_water but stays at least 4 cells a side.
TEST(WaterDefinition, TheGridFollowsThePicmipDownToFour) {
  uint8_t definition[WATER_DEF_BYTES] = {};
  // 8 >> 1 is 4 and stands as it is. 4 >> 1 is 2 and is raised to 4. A size of 2 is raised even
  // without a shift.
  const struct {
    int size, shift, side;
  } cases[] = {{64, 0, 64}, {64, 1, 32}, {8, 1, 4}, {4, 1, 4}, {2, 0, 4}};
  for (const auto &c : cases) {
    // The size is stored low byte first. All the sizes here fit in one byte, so the high byte is
    // zero.
    definition[0] = static_cast<uint8_t>(c.size), definition[1] = 0;
    const water_def_t def = R_WaterDefFromMaterial(definition, c.shift);
    EXPECT_EQ(def.M, c.side) << c.size << " >> " << c.shift;
    EXPECT_EQ(def.N, c.side) << c.size << " >> " << c.shift;
  }
}

// A loose material's water texture is rebuilt when the back end binds it at a new time: the "water"
// command fills every level of the map's L8 image with what the rebuild makes of its spectrum at
// that time; the same time again, or a bind with r_drawWater off, queues nothing. Materials with
// one definition share the map.
TEST_F(MaterialLoad, ALooseWaterTextureIsRebuiltForTheTimeItIsBoundAt) {
  R_ClearWaterMaps();
  // Declared before the restore object on purpose. Locals are destroyed in reverse order, so the
  // image is released while this device still exists.
  r_recording_texture_device_t device;
  // The image system's device and the worker switch go back to what they were, and the water image
  // leaves this device.
  struct Restore {
    // Both members take the current values when the object is made, so the object has to come
    // before the lines that change the device and the worker switch.
    r_texture_device_t *saved = imageGlobals.device;
    bool smpWorker = Dvar_GetBoolByName("r_smp_worker");
    // A destructor does this so that it also runs when an ASSERT leaves the test early. The order
    // matters: the images are released while the recording device is still current, then the old
    // device returns, and the maps are cleared last because the loop reads them.
    ~Restore() {
      Dvar_SetBoolByName("r_smp_worker", smpWorker);
      for (int i = 0; i < R_WaterMapCount(); ++i)
        if (gfx_image_t *image = Image_FromRecord(&R_WaterMapAt(i)->image)) Image_Release(image);
      imageGlobals.device = saved;
      R_ClearWaterMaps();
    }
  } restore;
  imageGlobals.device = &device;
  // No worker runs here: the rebuild runs on the binding thread, whatever an earlier case set.
  Dvar_SetBoolByName("r_smp_worker", false);
  // The two water lines are the same to the last value, which is the condition for pool and pond
  // to share one map. They leave out the sampler state, which the line allows.
  std::vector<materialwriter::Material> parsed;
  std::string error;
  ASSERT_TRUE(materialwriter::Parse("material pool simple\nconstant colorTint 1 0 0 1\nwater waterMap 8 10 20 1 1 0.25 20\n"
                                    "material pond simple\nconstant colorTint 1 0 0 1\nwater waterMap 8 10 20 1 1 0.25 20\n",
                                    &parsed, &error))
      << error;
  ASSERT_EQ(parsed.size(), 2u);
  files["materials/pool"] = materialwriter::Build(parsed[0]);
  files["materials/pond"] = materialwriter::Build(parsed[1]);
  material_t *pool = Material_Register("pool", 0);
  material_t *pond = Material_Register("pond", 0);
  ASSERT_TRUE(pool && pond) << LogText();
  material_water_t *water = pool->textureTable[0].u.water;
  ASSERT_NE(water, nullptr) << LogText();
  // The same pointer and not just equal contents, so a rebuild for one material serves the other
  // too.
  EXPECT_EQ(pond->textureTable[0].u.water, water);
  EXPECT_EQ(R_WaterMapCount(), 1);
  const water_spectrum_t *map = R_WaterMapOfRecord(water);
  ASSERT_NE(map, nullptr);
  gfx_image_t *image = Image_FromRecord(water->image);
  ASSERT_NE(image, nullptr);
  const auto *texture = device.Find(image->texture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 8);
  EXPECT_EQ(texture->format, static_cast<uint32_t>(R_FMT_L8));

  // What the rebuild makes of the spectrum at a time, level by level.
  static std::vector<std::vector<uint8_t>> expected;
  // Runs the rebuild straight from the map's spectrum, without the binding or the device, to get
  // bytes to compare with. It returns a copy, so a result that was kept survives the clear in the
  // next call.
  const auto expect = [&](float time) {
    expected.clear();
    const water_map_t direct = {time, map->amplitudes.data(), map->frequencies.data(), 8, 8, nullptr};
    // The callback captures nothing. It can reach expected because that is a static. A level has
    // size * size bytes, one for each texel of the L8 format.
    R_UpdateWaterImage(&direct, [](void *, int, const uint8_t *bytes, int size) {
      expected.emplace_back(bytes, bytes + size * size);
    }, nullptr);
    return expected;
  };
  // Collects what the device received for the four levels of an 8 by 8 image. A level that was not
  // written gives an empty vector, so the comparison fails and nothing is read through a missing
  // entry.
  const auto levels = [&]() {
    std::vector<std::vector<uint8_t>> out;
    for (int level = 0; level < 4; ++level) {
      auto it = texture->data.find({0, level});
      out.push_back(it == texture->data.end() ? std::vector<uint8_t>() : it->second);
    }
    return out;
  };
  // Adds up the locks over all levels. An unchanged sum shows that a bind wrote nothing, which
  // comparing the bytes could not show, since the same time gives the same bytes.
  const auto locks = [&]() {
    int n = 0;
    for (const auto &entry : texture->locks) n += entry.second;
    return n;
  };
  const dvar_t *drawWater = Dvar_FindVar("r_drawWater");
  ASSERT_NE(drawWater, nullptr);
  Dvar_SetBool(drawWater, true);

  EXPECT_TRUE(R_BindWaterTexture(water, 1.5f));
  const auto first = expect(1.5f);
  ASSERT_EQ(first.size(), 4u) << "levels 8, 4, 2 and 1";
  EXPECT_EQ(levels(), first);
  // The top level has 8 * 8 = 64 texels. If all of them were zero, every comparison here could
  // pass with an image that shows nothing.
  EXPECT_NE(std::count(first[0].begin(), first[0].end(), 0), 64) << "the waves show";
  const int afterFirst = locks();
  EXPECT_FALSE(R_BindWaterTexture(water, 1.5f)) << "the same time";
  EXPECT_EQ(locks(), afterFirst);
  EXPECT_TRUE(R_BindWaterTexture(water, 2.25f));
  const auto second = expect(2.25f);
  EXPECT_NE(second[0], first[0]) << "the waves moved";
  EXPECT_EQ(levels(), second);

  Dvar_SetBool(drawWater, false);
  // The bind reports no rebuild but still stores the time 3.0. That is why the call at 3.0 after
  // switching on again finds nothing new, and the image is next filled at 4.0.
  EXPECT_FALSE(R_BindWaterTexture(water, 3.0f));
  EXPECT_EQ(map->boundTime.load(), 3.0f) << "the time is stored with water drawing off";
  Dvar_SetBool(drawWater, true);
  const int whileOff = locks();
  EXPECT_FALSE(R_BindWaterTexture(water, 3.0f)) << "turned on again, the same time waits for a change";
  EXPECT_EQ(locks(), whileOff);
  EXPECT_TRUE(R_BindWaterTexture(water, 4.0f));
  EXPECT_EQ(levels(), expect(4.0f));

  // A record the water maps did not make, with no grid or image to rebuild, is left alone.
  material_water_t other{};
  EXPECT_FALSE(R_BindWaterTexture(&other, 5.0f));
}

TEST_F(MaterialLoad, RawMaterialLoadsAndValidates) {
  // The "w/" prefix belongs to the registered name. The material comes from materials/brick, and
  // its technique set name gets "w_" in front, so simple is looked up as w_simple.
  files["techsets/w_simple.techset"] = files["techsets/simple.techset"];
  RawMaterial raw = Simple();
  // The surface type 3 sits in the file flags from bit 20 up. It comes back below as bit 3 - 1 = 2
  // of the surface mask and as the low bits of the layer types.
  raw.fileFlags = 3u << 20;
  raw.flags = MTL_FLAG_WORLD;
  raw.sortKey = 4;
  raw.textures.push_back({"colorMap", "brick_mature", 0x0A, 2});
  raw.textures.push_back({"detailMap", "brick_d_mature", 0x0A, 1});
  raw.name = "brick";
  AddMaterial("brick", raw);
  material_t *m = Material_Register("w/brick", 0);
  ASSERT_STREQ(m->name, "w/brick") << LogText();
  ASSERT_EQ(m->textureCount, 2);
  // The table is kept in ascending order of the name hash, whatever order the file has.
  EXPECT_LT(Texture_NameHash(m->textureTable[0]), Texture_NameHash(m->textureTable[1]));
  for (int i = 0; i < 2; ++i) {
    const material_texture_t &t = m->textureTable[i];
    // Which of the two comes first depends on the hashes, so the entry is recognised by its hash
    // and not by its position.
    if (Texture_NameHash(t) == R_HashString("colorMap")) {
      EXPECT_EQ(t.raw[6], 0x12);  // world material of sort key 4: trilinear becomes blended
      EXPECT_EQ(t.raw[8], 1);     // mature
    } else {
      EXPECT_EQ(t.raw[8], 0);  // semantic 1 is never mature
    }
  }
  EXPECT_EQ(Raw_Get32(m->raw, MTL_RAW_SURFACE_MASK), 1u << 2);
  // The top three bits count the layers: 0x20000000 is 1 << 29, a single layer, and the 3 is its
  // surface type.
  EXPECT_EQ(Raw_Get32(m->raw, MTL_RAW_LAYER_TYPES), 3u | 0x20000000u);
  EXPECT_TRUE(Material_Flags(m) & MTL_FLAG_WORLD);
  // Both types use the same technique and so the same state entry. 255, checked next, marks a type
  // that the set has no technique for.
  EXPECT_EQ(Material_StateIndex(m, TECHNIQUE_LIT), Material_StateIndex(m, TECHNIQUE_UNLIT));
  EXPECT_EQ(Material_StateIndex(m, TECHNIQUE_EMISSIVE), 255);
  EXPECT_EQ(m->stateBitsCount, 1);
  EXPECT_EQ(Material_LightingClass(m), 0);
  EXPECT_EQ(Material_Find("w/brick"), m);

  // A material that lacks the constant its technique reads fails and becomes a default copy.
  RawMaterial bare;
  // No constants are added, so the colorTint that the technique reads is missing. That is found
  // when the material is checked against its technique set, not when its file is read.
  bare.name = "bare";
  AddMaterial("bare", bare);
  AddMaterial("$default", Simple());
  // Has to be loaded before a material fails, because the failed one is filled from it.
  material_t *def = Material_Register("$default", 0);
  ASSERT_NE(def, nullptr);
  R_ClearMaterialLog();
  material_t *copy = Material_Register("bare", 0);
  EXPECT_STREQ(copy->name, "bare");
  EXPECT_EQ(copy->techniqueSet, def->techniqueSet);
  EXPECT_TRUE(Logged("material 'bare' using technique 'simple' from techniqueSet 'simple' doesn't expose a "
                     "'colorTint' constant"))
      << LogText();
  EXPECT_TRUE(Logged("WARNING: Could not find material 'bare'"));
  // An empty name gives the default itself and not a copy under another name.
  EXPECT_EQ(Material_Register("", 0), def);
  EXPECT_EQ(Material_Register("bare", 0), copy);  // later lookups find the copy
}

TEST_F(MaterialLoad, CorruptRawFilesFailTheMaterial) {
  AddMaterial("$default", Simple());
  ASSERT_NE(Material_Register("$default", 0), nullptr);
  const std::string good = Simple().Build();
  struct Case {
    const char *name;
    std::string bytes;
  };
  // Writes four bytes at a header offset into a copy, so good stays whole for the next case.
  auto patch = [&](size_t at, uint32_t v) {
    std::string b = good;
    memcpy(&b[at], &v, 4);
    return b;
  };
  // The first case ends inside the header, since fields at 52 and 60 are read. An offset equal to
  // the size points just past the last byte. The constant table four bytes before the end starts
  // inside the file, but an entry does not fit there. Dropping the final byte takes the terminator
  // from the last string.
  const Case cases[] = {
      {"short", good.substr(0, 40)},
      {"name offset outside", patch(0, 0xFFFFFF00u)},
      {"techset offset outside", patch(52, static_cast<uint32_t>(good.size()))},
      {"constant table outside", patch(60, static_cast<uint32_t>(good.size() - 4))},
      {"unterminated name", good.substr(0, good.size() - 1)},
  };
  for (const Case &c : cases) {
    files[std::string("materials/") + c.name] = c.bytes;
    R_ClearMaterialLog();
    material_t *m = Material_Register(c.name, 0);
    // The copy keeps the name that was asked for, so a later lookup of that name finds it and does
    // not load the bad file again.
    EXPECT_STREQ(m->name, c.name);
    EXPECT_TRUE(Logged("Could not find material")) << c.name << LogText();
  }
  // A file without content is told apart from a missing one and gets a message of its own.
  files["materials/empty"] = "";
  R_ClearMaterialLog();
  Material_Register("empty", 0);
  EXPECT_TRUE(Logged("material 'empty' has zero length"));
}

TEST_F(MaterialLoad, SortOrdersByCriteriaAndWritesKeys) {
  files["techsets/emissive.techset"] = "\"emissive\": simple;\n";
  std::vector<material_t *> list;
  // The name check catches a material whose load put it under another name. An ASSERT inside a
  // lambda ends the lambda and not the test, so the size of the list is asserted again after the
  // sort.
  auto add = [&](const char *name, const char *set, uint8_t sortKey) {
    RawMaterial raw = Simple();
    raw.name = name;
    raw.techset = set;
    raw.sortKey = sortKey;
    AddMaterial(name, raw);
    list.push_back(Material_Register(name, 0));
    ASSERT_STREQ(list.back()->name, name) << LogText();
  };
  // b_lit is added before a_lit, so the order by name below cannot come from the order of adding.
  add("b_lit", "simple", 64);
  add("a_lit", "simple", 64);
  add("c_lit_low", "simple", 3);
  // It has the lowest sort key of all and still ends up last, so a criterion ahead of the sort key
  // separates it from the materials with a lit technique.
  add("d_emissive", "emissive", 1);
  Material_SortAndAssignKeys(list.data(), static_cast<int>(list.size()));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_STREQ(list[0]->name, "c_lit_low");
  EXPECT_STREQ(list[1]->name, "a_lit");  // equal in every criterion: by name
  EXPECT_STREQ(list[2]->name, "b_lit");
  EXPECT_STREQ(list[3]->name, "d_emissive");
  // Bits 33 to 43 of the key hold the place in the sorted list, 11 bits wide, so comparing keys
  // follows the order of the sort.
  for (int i = 0; i < 4; ++i) EXPECT_EQ((Material_KeyTemplate(list[i]) >> 33) & 0x7FF, static_cast<uint64_t>(i));
  // 64 is binary 1000000, so its low six bits are zero, while the key 3 passes through unchanged.
  // The list itself was still ordered by the full values, as 3 comes before 64.
  EXPECT_EQ(Material_KeyTemplate(list[1]) >> 58, 0u);  // sort key 64 keeps only its low six bits
  EXPECT_EQ(Material_KeyTemplate(list[0]) >> 58, 3u);
  EXPECT_EQ((Material_KeyTemplate(list[0]) >> 44) & 3, 3u);  // no depth prepass, no floatz: class 3
}

TEST_F(MaterialLoad, LayeredMaterialsMergeLayers) {
  // A layer is loaded by itself as a "wc/" material and needs the set with the "wc_" prefix. The
  // merged material uses the combined name, in which the second layer's b0c0n0 becomes b1c1n1.
  for (const char *set : {"wc_l_sm_a0c0", "l_sm_a0c0_b1c1n1"})
    files[std::string("techsets/") + set + ".techset"] = "\"lit\": simple;\n";
  // The second layer's technique reads no constant, so that layer has none of its own.
  files["shaders/plain_ps"] = "layout(location = 2) in vec4 inColor;\nlayout(location = 0) out vec4 fragColor;\n"
                              "void ps_main() { fragColor = inColor; }\n";
  files["techniques/plain.tech"] = "{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 plain_ps { }\n"
                                   "  vertex.position = code.position; vertex.color[0] = code.color; }\n";
  files["techsets/wc_l_sm_b0c0n0.techset"] = "\"lit\": plain;\n";
  RawMaterial rock = Simple();
  rock.name = "rock";
  rock.techset = "l_sm_a0c0";
  // Type 4 for rock and type 9 for grass differ, so the packed values checked below show which
  // layer each one came from.
  rock.fileFlags = 4u << 20;
  rock.textures.push_back({"colorMap", "rock_c", 0x0A, 2});
  AddMaterial("rock", rock);
  RawMaterial grass;
  grass.name = "grass";
  grass.techset = "l_sm_b0c0n0";
  grass.fileFlags = 9u << 20;
  grass.textures.push_back({"normalMap", "grass_n", 0x09, 5});
  grass.textures.push_back({"colorMap", "grass_c", 0x0A, 2});
  AddMaterial("grass", grass);
  AddMaterial("$default", Simple());
  ASSERT_NE(Material_Register("$default", 0), nullptr);
  Material_SetWorldMaterials({"rock", "grass"}, 14);

  // The numbers are places in the world material table, so this is rock with grass on top. The n
  // after the 1 says that this layer has a normal map. The space after each layer is part of the
  // name.
  material_t *m = Material_Register("*0 1n ", 9);
  ASSERT_STREQ(m->techniqueSet->name, "l_sm_a0c0_b1c1n1") << LogText();
  EXPECT_EQ(m->techniqueSet->worldVertFormat, 1u);
  // One texture from rock and two from grass. Names from the second layer get a 1 at the end, so
  // the two colorMaps do not clash.
  EXPECT_EQ(m->textureCount, 3);
  bool sawNormal1 = false;
  for (int i = 0; i < m->textureCount; ++i) {
    if (Texture_NameHash(m->textureTable[i]) == R_HashString("normalMap1")) {
      sawNormal1 = true;
      EXPECT_EQ(m->textureTable[i].raw[5], '1');
    }
    // The name without a number would be the first layer's normal map, and rock has none.
    EXPECT_NE(Texture_NameHash(m->textureTable[i]), R_HashString("normalMap"));
  }
  EXPECT_TRUE(sawNormal1);
  ASSERT_EQ(m->constantCount, 2);  // rock's colorTint and the (1, 1, 1, 1) tint made for grass
  bool sawTint1 = false;
  for (int i = 0; i < m->constantCount; ++i) {
    // The constants are plain bytes in steps of MTL_CONSTANT_SIZE: the name hash in the first four
    // bytes, then the name text, then the literal.
    const uint8_t *c = m->constantTable + i * MTL_CONSTANT_SIZE;
    if (Constant_NameHash(c) == R_HashString("colorTint1")) {
      sawTint1 = true;
      EXPECT_STREQ(reinterpret_cast<const char *>(c + 4), "colorTint1");
      EXPECT_EQ(Constant_Literal(c)[0], 1.0f);
    }
  }
  EXPECT_TRUE(sawTint1);
  // Each layer's surface type has five bits, the first layer lowest: 4, then 9 << 5 = 288. The
  // layer count 2 is in the top three bits.
  EXPECT_EQ(Raw_Get32(m->raw, MTL_RAW_LAYER_TYPES), 4u | 9u << 5 | 2u << 29);
  // Each type sets the bit one below its number: 4 gives bit 3 and 9 gives bit 8.
  EXPECT_EQ(Raw_Get32(m->raw, MTL_RAW_SURFACE_MASK), 1u << 3 | 1u << 8);

  struct Case {
    const char *name, *message;
  };
  // The first two names contradict the layer's real normal map, once in each direction. The third
  // has six layers. The fourth has valid layers, but there is no technique set for the three
  // together.
  const Case refusals[] = {
      {"*0n 1n ", "expected material 'wc/rock' without a normal map to have one"},
      {"*0 1 ", "expected material 'wc/grass' with a normal map to not have one"},
      {"*0 0 0 0 0 0 ", "has more than 5 layers"},
      {"*0 1n 0 ", "Cannot create technique set. The offending 3-layer combination is:"},
  };
  for (const Case &c : refusals) {
    R_ClearMaterialLog();
    material_t *copy = Material_Register(c.name, 9);
    EXPECT_STREQ(copy->name, c.name);
    EXPECT_TRUE(Logged(c.message)) << c.name << "\n" << LogText();
    EXPECT_TRUE(Logged("Could not find material"));
  }
}

// A map's table whose layered materials name layered materials as their layers, in a cycle or a
// long chain: each is refused, and the load ends, as the default copy.
TEST_F(MaterialLoad, LayeredMaterialsNamingLayeredLayersEndAsTheDefault) {
  AddMaterial("$default", Simple());
  ASSERT_NE(Material_Register("$default", 0), nullptr);
  std::vector<std::string> chain;
  // Entry i names entry i + 1, so no entry repeats and a check for cycles alone would not stop it.
  // Loading layer inside layer would go nearly 200000 calls deep and use up the stack.
  for (int i = 0; i < 200000; ++i) chain.push_back("*" + std::to_string(i + 1) + " ");
  struct Case {
    const char *what;
    std::vector<std::string> table;
    const char *name;
  };
  // In the second table entry 0 is made of entry 1, and entry 1 of entries 0 and 1, so the cycle
  // is entered from its second member.
  const Case cases[] = {
      {"itself", {"*0 "}, "*0 "},
      {"each other", {"*1 ", "*0 1 "}, "*0 1 "},
      {"a long chain", chain, "*2 "},
  };
  for (const Case &c : cases) {
    Material_SetWorldMaterials(c.table, 14);
    R_ClearMaterialLog();
    material_t *m = Material_Register(c.name, 9);
    ASSERT_NE(m, nullptr) << c.what;
    EXPECT_STREQ(m->name, c.name) << c.what;
    EXPECT_TRUE(Logged("Could not find material")) << c.what;
  }
}

TEST_F(MaterialLoad, RemapFollowsSettingsAndRestores) {
  // The four names differ in two ways, with or without s0 at the end and sm or hsm near the front,
  // so each setting has a variant to switch to.
  for (const char *set : {"l_sm_a0c0s0", "l_sm_a0c0", "l_hsm_a0c0s0", "l_hsm_a0c0"})
    files[std::string("techsets/") + set + ".techset"] = "\"lit\": simple;\n";
  techset_t *set = Material_RegisterTechniqueSet("l_sm_a0c0s0");
  ASSERT_NE(set, nullptr);
  // The variants were loaded with it.
  techset_t *noSpecular = Material_FindTechniqueSet("l_sm_a0c0");
  techset_t *hardware = Material_FindTechniqueSet("l_hsm_a0c0s0");
  ASSERT_NE(noSpecular, nullptr);
  ASSERT_NE(hardware, nullptr);
  gfxMetrics.hasHardwareShadowmap = false;
  Material_RemapTechniqueSets();
  // Specular is on and hardware shadow maps are off, which the set's own name already matches, so
  // it maps to itself.
  EXPECT_EQ(set->remappedTechniqueSet, set);
  Dvar_SetBoolByName("r_specular", false);
  Material_RemapTechniqueSets();
  EXPECT_EQ(set->remappedTechniqueSet, noSpecular);
  // The change of mapping is reported, so that anything worked out from the old sets can be
  // redone.
  EXPECT_TRUE(Material_MaterialsChanged());
  // Puts specular back before the other setting changes, so the next result depends on the shadow
  // map setting alone.
  Dvar_SetBoolByName("r_specular", true);
  gfxMetrics.hasHardwareShadowmap = true;
  Material_RemapTechniqueSets();
  EXPECT_EQ(set->remappedTechniqueSet, hardware);
  gfxMetrics.hasHardwareShadowmap = false;
  Material_RemapTechniqueSets();
  // A remap starts from the set itself and not from its last target, so going back to the old
  // settings gives back the old mapping.
  EXPECT_EQ(set->remappedTechniqueSet, set);
  EXPECT_EQ(noSpecular->remappedTechniqueSet, noSpecular);
}

TEST_F(MaterialLoad, LostDeviceReleasesAndRecreatesPassObjects) {
  // Set before the set is registered, because the shader objects and the vertex declaration are
  // made during loading when a device exists.
  rendererDeviceExists = 1;
  rendererShaderPath = 1;
  techset_t *set = Material_RegisterTechniqueSet("simple");
  ASSERT_NE(set, nullptr);
  const material_pass_t &pass = set->techniques[TECHNIQUE_LIT]->passes[0];
  EXPECT_NE(pass.vertexShader->prog, nullptr);
  EXPECT_NE(pass.pixelShader->prog, nullptr);
  // Byte 2 of the declaration reads 1 while it is in its created state and 0 after a release.
  EXPECT_EQ(pass.vertexDecl->raw[2], 1);
  // Releases the objects of the device but not the passes, so the reference taken above stays
  // valid for the checks that follow.
  Material_ReleaseAllTechniqueSets();
  EXPECT_EQ(pass.vertexShader->prog, nullptr);
  EXPECT_EQ(pass.pixelShader->prog, nullptr);
  EXPECT_EQ(pass.vertexDecl->raw[2], 0);
  const int compiles = Material_ShaderCompileCount();
  // Needs neither the shader files nor the compiler, as the programs were kept with the shaders.
  // The compile count taken just before proves it.
  Material_RecreateTechniqueSetResources(set);
  EXPECT_NE(pass.vertexShader->prog, nullptr);
  EXPECT_NE(pass.pixelShader->prog, nullptr);
  EXPECT_EQ(pass.vertexDecl->raw[2], 1);
  EXPECT_EQ(Material_ShaderCompileCount(), compiles);  // from the stored programs
  // The flag is global, so it is cleared again for the tests that run without a device.
  rendererDeviceExists = 0;
}
}  // namespace
