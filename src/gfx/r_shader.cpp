// Shaders: the library of included files, text expansion with its preamble, compilation of GLSL to
// SPIR-V through glslang (its reflection gives the parameter lists), and the CRC-keyed cache of
// compiled programs in the per-user folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <tomcrypt.h>
#include <spirv-tools/libspirv.hpp>

#include "gfx/gfx_public.h"
#include "gfx/r_material.h"

namespace {
// This number ends the cache folder's name, so raising it makes lookups and writes start in a new
// folder. The purge empties only version 1's folder outright; in the current one it goes by age.
constexpr int SHADER_CACHE_VERSION = 2;
// Both table sizes must stay powers of two, because RegisterShader wraps its probes with slots - 1
// as a mask.
constexpr int VERTEX_SHADER_SLOTS = 2048;
constexpr int PIXEL_SHADER_SLOTS = 8192;

using program_digest_t = std::array<uint8_t, 32>;

// State shared by the whole module. The two shader tables are open-addressed hash tables whose
// first index is 0 for renderer path 0 and 1 for any other path.
struct shader_registry_t {
  std::vector<std::pair<std::string, std::string>> library;  // sorted by name ignoring case
  std::unique_ptr<loose_shader_t> vertex[2][VERTEX_SHADER_SLOTS];
  std::unique_ptr<loose_shader_t> pixel[2][PIXEL_SHADER_SLOTS];
  int vertexCount = 0;
  int pixelCount = 0;
  // Counts compile attempts, failed ones included; a program taken from the disk cache does not
  // raise it.
  int compileCount = 0;
  bool purged = false;
  // While empty, CacheRoot falls back to the per-user folder.
  std::string cacheRoot;
  // Digests of the programs the validator passed (or the compiler made), read once per run from the
  // cache folder's record and added to as programs pass.
  std::set<program_digest_t> validated;
  bool recordLoaded = false;
  // Counts real validator runs only; a program recognised by its digest leaves it unchanged.
  int validationCount = 0;
};
shader_registry_t &Registry() {
  static shader_registry_t *registry = new shader_registry_t;  // shaders are pointed to until exit
  return *registry;
}

// These lines become part of the expanded text, and the cache is keyed on that text, so editing
// any of them makes every shader miss the cache and compile again. The #version line has to stay
// first, as GLSL allows nothing but comments and white space before it.
const char *const kPreamble[] = {
    "#version 450\n",
    "#define SET_TARGET 1\n",
    "#define viewProj\t\t\t\tviewProjectionMatrix\n",
    "#define worldIT  \t\t\t\tworldMatrix\n",
    "#define world\t\t\t\t\tworldMatrix\n",
    "#define view \t\t\t\t\tviewMatrix\n",
    "#define viewInverse  \t\t\tinverseViewMatrix\n",
    "#define Projection  \t\t\tprojectionMatrix\n",
    "#define PC\n",
    "#define NGL_PC 1\n",
    "#define CONFIG_RELATIVE_WORLD  1\n",
};

bool StartsWithNoCase(const std::string &s, const char *prefix) {
  return !strncasecmp(s.c_str(), prefix, strlen(prefix));
}

// Binary search that needs the library sorted by the same case-blind comparison. The pointer it
// returns lasts only until Material_SetShaderLibrary replaces the list.
const std::string *FindLibraryFile(const std::string &name) {
  const auto &lib = Registry().library;
  auto it = std::lower_bound(lib.begin(), lib.end(), name,
                             [](const std::pair<std::string, std::string> &a, const std::string &b) {
                               return strcasecmp(a.first.c_str(), b.c_str()) < 0;
                             });
  // lower_bound gives the first name not below the wanted one, which may be a different name, so
  // equality is tested separately.
  if (it == lib.end() || strcasecmp(it->first.c_str(), name.c_str())) return nullptr;
  return &it->second;
}

// Flattens a source and its includes into one text while recording in out->includes which file and
// line each stretch came from, so that compiler messages can be mapped back.
struct expander_t {
  shader_text_t *out;
  const char *shaderName;
  std::vector<std::string> stack;  // names of the files being expanded, outermost first

  // All output goes through here, so the capacity limit and the line count hold for preamble,
  // source and appended code alike. Once the text is full, further characters are dropped and not
  // counted, and the message is printed only the first time.
  void Emit(char c) {
    if (static_cast<int>(out->text.size()) >= out->capacity) {
      if (!out->overflowed)
        Material_Print(8, "^1ERROR: Shader text overflowed. You may need to increase R_SHADER_TEXT_SIZE_LIMIT.\n");
      out->overflowed = true;
      return;
    }
    out->text.push_back(c);
    if (c == '\n') ++out->lineCount;
  }
  // Marks that the text from the current output line on belongs to `name`, starting at its line
  // `fileLine`. When the table is full the mark is dropped with a message and expansion goes on.
  void AddInclude(int fileLine, const std::string &name) {
    if (static_cast<int>(out->includes.size()) >= R_SHADER_MAX_INCLUDE_FILES) {
      Material_Print(8, "^1ERROR: Max shader include files exceeded.  Increase R_SHADER_MAX_INCLUDE_FILES.\n");
      return;
    }
    out->includes.push_back({fileLine, out->lineCount, name});
  }
  int CurrentFileLine() const {
    if (out->includes.empty()) return out->lineCount;
    const shader_include_entry_t &last = out->includes.back();
    return last.fileLine - last.textLine + out->lineCount;
  }

  // Resolves one include and expands it recursively; false stops the whole expansion. A shader
  // must write "lib/a.glsl", while a library file names its neighbour as "b.glsl", which is looked
  // up as "lib/b.glsl".
  bool Include(const std::string &path, bool nested) {
    std::string resolved = path;
    if (!nested) {
      if (!StartsWithNoCase(path, "lib/")) {
        Material_Print(8, "^1ERROR: Shader is trying to include '%s' instead of 'lib/%s'\n", path.c_str(),
                       path.c_str());
        return false;
      }
    } else {
      if (StartsWithNoCase(path, "lib/")) {
        Material_Print(8,
                       "^1ERROR: Shaders in the shader library folder shouldn't include the library directory when "
                       "including other shaders: %s\n",
                       path.c_str());
        return false;
      }
      resolved = "lib/" + path;
    }
    const std::string *text = FindLibraryFile(resolved);
    if (!text) {
      Material_Print(8, "^1ERROR: Didn't preload shader file '%s'\n", resolved.c_str());
      return false;
    }
    // The stack holds only files still open, so including the same file twice in a row is allowed
    // and only a file that reaches itself is refused. The comparison ignores case because the
    // library lookup does too.
    for (const std::string &open : stack) {
      if (!strcasecmp(open.c_str(), resolved.c_str())) {
        Material_Print(8, "^1ERROR: Shader include cycle through '%s' in shader %s\n", resolved.c_str(), shaderName);
        return false;
      }
    }
    if (static_cast<int>(stack.size()) > R_SHADER_MAX_INCLUDE_DEPTH) {
      Material_Print(8, "^1ERROR: Shader includes nested more than %i deep in shader %s\n", R_SHADER_MAX_INCLUDE_DEPTH,
                     shaderName);
      return false;
    }
    stack.push_back(resolved);
    const bool ok = Expand(text->c_str(), true);
    stack.pop_back();
    return ok;
  }

  // Copies the text character by character, removing comments and replacing include lines.
  // Comments are tested first, so an #include inside one is never followed.
  bool Expand(const char *text, bool nested) {
    bool atLineStart = true;
    const char *p = text;
    while (*p) {
      if (p[0] == '/' && p[1] == '*') {
        // The single space keeps the tokens on either side of the comment apart. atLineStart is
        // left as it was, so a directive behind a leading comment is still recognised.
        Emit(' ');
        const char *end = strstr(p + 2, "*/");
        if (!end) {
          Material_Print(8, "^1ERROR: Unterminated comment in shader %s\n", shaderName);
          return false;
        }
        p = end + 2;
        continue;
      }
      if (p[0] == '/' && p[1] == '/') {
        // The newline that ends the comment is emitted here and skipped in the source below, so
        // the line count stays in step.
        Emit('\n');
        while (*p && *p != '\n') ++p;
        if (*p) ++p;
        atLineStart = true;
        continue;
      }
      // A directive counts only with nothing but white space before it on its line and white space
      // right after the word; anything else is copied through unchanged.
      if (atLineStart && !strncmp(p, "#include", 8) && p[8] && isspace(static_cast<unsigned char>(p[8]))) {
        const char *q = p + 8;
        while (*q == ' ' || *q == '\t') ++q;
        // At the end of the text a space is printed in place of the terminator. The scan below
        // starts one past the quote and so relies on this error not returning.
        if (*q != '"')
          Com_Error(ERR_DROP, "Found '%c' instead of '\"' in #include for shader %s\n", *q ? *q : ' ', shaderName);
        const char *nameStart = ++q;
        while (*q && *q != '"' && *q != '\n') ++q;
        if (*q != '"') Com_Error(ERR_DROP, "Missing ending '\"' in #include for shader %s\n", shaderName);
        const std::string name(nameStart, q);
        if (name.size() > 255) {
          Material_Print(8, "^1ERROR: Include name longer than 255 characters in shader %s\n", shaderName);
          return false;
        }
        // This has to be read before AddInclude, which appends a new last mark that
        // CurrentFileLine would then use.
        const int including = CurrentFileLine();
        const std::string includingName = stack.empty() ? shaderName : stack.back();
        AddInclude(1, nested ? "lib/" + name : name);
        if (!Include(name, nested)) return false;
        AddInclude(including, includingName);
        Emit('\n');
        while (*q && *q != '\n') ++q;
        p = *q ? q + 1 : q;
        atLineStart = true;
        continue;
      }
      const char c = *p++;
      if (c == '\n') atLineStart = true;
      else if (!isspace(static_cast<unsigned char>(c))) atLineStart = false;
      Emit(c);
    }
    (void)nested;
    return true;
  }
};

// A root set by hand wins; otherwise the user folder is asked for on each call and the answer is
// not stored.
std::string CacheRoot() {
  shader_registry_t &reg = Registry();
  if (!reg.cacheRoot.empty()) return reg.cacheRoot;
  char folder[1024];
  if (!FS_GetUserDataFolder(0, folder)) return std::string();
  return std::string(folder) + "/pc";
}

// The record of validated programs, beside the cache folder: "VKSV", a version word, then 32-byte
// digests.
constexpr char kRecordMagic[4] = {'V', 'K', 'S', 'V'};
constexpr uint32_t kRecordVersion = 1;
// At 32 bytes each, the digests of a full record take 2,097,152 bytes, plus 8 for the header.
constexpr size_t kRecordMaxDigests = 65536;  // then it starts over

// The record lies next to the cache folder and not in it, so clearing cache entries leaves it
// alone.
std::string RecordPath() { return Material_ShaderCacheFolder(SHADER_CACHE_VERSION) + ".validated"; }

// A 256-bit BLAKE2b digest of the program, tagged with what it was validated for: a digest can only
// vouch for the very bytes it was made from (a checksum could be matched by other bytes on purpose).
// BLAKE2b rather than SHA-256: it is computed on every cache hit and is about twice as fast here.
program_digest_t ProgramDigest(const std::vector<uint32_t> &words) {
  // The tag is hashed ahead of the program without its terminating zero. Changing it gives every
  // program a new digest, so all recorded ones stop matching and the programs are validated
  // afresh.
  static const char kTag[] = "spirv-val vulkan1.0 ";
  hash_state md;
  program_digest_t out;
  blake2b_init(&md, out.size(), nullptr, 0);
  blake2b_process(&md, reinterpret_cast<const unsigned char *>(kTag), sizeof(kTag) - 1);
  blake2b_process(&md, reinterpret_cast<const unsigned char *>(words.data()),
                  static_cast<unsigned long>(words.size() * 4));
  blake2b_done(&md, out.data());
  return out;
}

void LoadValidatedRecord() {
  shader_registry_t &reg = Registry();
  if (reg.recordLoaded) return;
  // Set before the file is opened, so a missing or unsuitable record is not tried again at each
  // check; programs are then simply validated as they come.
  reg.recordLoaded = true;
  FILE *f = fopen(RecordPath().c_str(), "rb");
  if (!f) return;
  char magic[4];
  uint32_t version = 0;
  if (fread(magic, 1, 4, f) == 4 && !memcmp(magic, kRecordMagic, 4) && fread(&version, 4, 1, f) == 1 &&
      version == kRecordVersion) {
    program_digest_t d;
    // A short last entry (a write cut off) is ignored.
    for (size_t n = 0; n < kRecordMaxDigests && fread(d.data(), 1, d.size(), f) == d.size(); ++n)
      reg.validated.insert(d);
  }
  fclose(f);
}

void MakeFolders(const std::string &path);

// Adds a digest to the set and to the record (a record that is full or unreadable starts over).
void RememberValidated(const program_digest_t &d) {
  shader_registry_t &reg = Registry();
  // A digest already in the set is not appended to the file again.
  if (!reg.validated.insert(d).second) return;
  const std::string path = RecordPath();
  struct stat st {};
  // The file is rewritten from its header when it is missing, shorter than the 8 header bytes, or
  // has reached 2,097,160 bytes. Rewriting drops the older digests from disk, while the set in
  // memory keeps them for this run.
  const bool fresh = stat(path.c_str(), &st) != 0 || st.st_size < 8 ||
                     static_cast<size_t>(st.st_size) >= 8 + kRecordMaxDigests * sizeof(program_digest_t);
  // fopen does not create folders, so they must exist before a new record can be written.
  if (fresh) MakeFolders(CacheRoot());
  FILE *f = fopen(path.c_str(), fresh ? "wb" : "ab");
  if (!f) return;  // nothing lost: the program is validated again next run
  if (fresh) {
    fwrite(kRecordMagic, 1, 4, f);
    fwrite(&kRecordVersion, 4, 1, f);
  }
  fwrite(d.data(), 1, d.size(), f);
  fclose(f);
}

bool ValidSpirv(const std::vector<uint32_t> &words) {
  // This test needs no hashing, so an empty vector or a wrong first word is turned away before the
  // digest is computed.
  if (words.empty() || words[0] != 0x07230203) return false;
  // A program whose exact bytes were validated before (in this run or, through the record, in an
  // earlier one) is not validated again: even without friendly names the validator costs about a
  // third of a compile.
  LoadValidatedRecord();
  const program_digest_t digest = ProgramDigest(words);
  if (Registry().validated.count(digest)) return true;
  // One context and one set of options serve every check of the process (loading is
  // single-threaded). Its messages are dropped, so the validator is told not to build a friendly
  // name for every id first: that set-up was more than half of each check's time.
  static spvtools::SpirvTools *tools = [] {
    auto *t = new spvtools::SpirvTools(SPV_ENV_VULKAN_1_0);
    t->SetMessageConsumer([](spv_message_level_t, const char *, const spv_position_t &, const char *) {});
    return t;
  }();
  static spvtools::ValidatorOptions *options = [] {
    auto *o = new spvtools::ValidatorOptions;
    o->SetFriendlyNames(false);
    return o;
  }();
  ++Registry().validationCount;
  // A failure is not remembered, so the same bad bytes would be validated again the next time they
  // are read.
  if (!tools->Validate(words.data(), words.size(), *options)) return false;
  RememberValidated(digest);
  return true;
}

bool ReadExact(FILE *f, void *out, size_t size) { return fread(out, 1, size, f) == size; }

// Looks up a program by entry, target and the checksum of the expanded text. An entry holds the
// text length, the text, the program size in bytes and the program, in the order CacheShader
// writes them. A missing file returns false with `spirv` untouched; any later failure leaves it
// empty.
bool LoadCachedShader(const std::string &text, const char *entry, const char *target, std::vector<uint32_t> *spirv) {
  Material_PurgeShaderCache();
  const uint32_t crc = Com_Crc32(0, text.data(), static_cast<int>(text.size()));
  const std::string path =
      Material_ShaderCacheFolder(SHADER_CACHE_VERSION) + "/" + Material_ShaderCacheName(entry, target, crc);
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = false;
  uint32_t length = 0, programSize = 0;
  // The stored length must match before anything is allocated, so a damaged length cannot ask for
  // a huge buffer.
  if (ReadExact(f, &length, 4) && length == text.size()) {
    std::string stored(length, '\0');
    // The whole source is compared, not just its checksum: two texts with the same CRC share a
    // file name, and the second one counts as a miss. The reads depend on this left-to-right
    // order, as each continues where the last one stopped. The program must be whole 4-byte words
    // and at most 16,777,216 bytes.
    if (ReadExact(f, stored.data(), length) && stored == text &&
        Com_Crc32(0, stored.data(), static_cast<int>(stored.size())) == crc && ReadExact(f, &programSize, 4) &&
        programSize % 4 == 0 && programSize > 0 && programSize <= 16u << 20) {
      spirv->resize(programSize / 4);
      ok = ReadExact(f, spirv->data(), programSize) && ValidSpirv(*spirv);
    }
  }
  fclose(f);
  if (!ok) spirv->clear();
  return ok;
}

// Creates each folder on the way down: "/a/b" makes "/a" and then "/a/b", and starting at 1 skips
// the leading slash. Results are ignored because existing folders fail too; a real failure shows
// when a file is opened there.
void MakeFolders(const std::string &path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
}

// Writes the entry LoadCachedShader reads, replacing an earlier file of the same name. A failure
// here costs only a recompile later, so nothing is returned.
void CacheShader(const std::string &text, const char *entry, const char *target, const std::vector<uint32_t> &spirv) {
  const std::string folder = Material_ShaderCacheFolder(SHADER_CACHE_VERSION);
  MakeFolders(folder);
  const uint32_t crc = Com_Crc32(0, text.data(), static_cast<int>(text.size()));
  const std::string path = folder + "/" + Material_ShaderCacheName(entry, target, crc);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    Material_Print(10, "Material_CacheShader: Failed to open '%s'", path.c_str());
    return;
  }
  const uint32_t length = static_cast<uint32_t>(text.size());
  const uint32_t programSize = static_cast<uint32_t>(spirv.size() * 4);
  const bool ok = fwrite(&length, 4, 1, f) == 1 && fwrite(text.data(), 1, length, f) == length &&
                  fwrite(&programSize, 4, 1, f) == 1 && fwrite(spirv.data(), 1, programSize, f) == programSize;
  // fclose comes first in the condition so that the file is closed in every case, and because
  // buffered data may fail to reach the disk only at that point.
  if (fclose(f) != 0 || !ok) {
    unlink(path.c_str());  // a half-written entry is never read back
    return;
  }
  // The compiler's own output is as trusted as a fresh compile: the cache file vouches for it once
  // its bytes hash to the same digest.
  RememberValidated(ProgramDigest(spirv));
}

// Whether a file name has the form of a cache entry: <entry>_<target>_<eight hex digits>.
bool IsCacheName(const char *name) {
  const size_t n = strlen(name);
  // The shortest length leaves three characters before the last underscore.
  // "vs_main_vs_3_0_0012abcd" passes, since name[n - 9] is the underscore before the digits.
  if (n < 12 || name[n - 9] != '_') return false;
  for (size_t i = n - 8; i < n; ++i)
    if (!isxdigit(static_cast<unsigned char>(name[i]))) return false;
  // Another underscore must come before the one in front of the digits, so "abc_12345678" is
  // refused.
  return strchr(name, '_') < name + n - 9;
}

// Deletes entries of one folder and touches nothing whose name IsCacheName refuses. With `all` set
// the cutoff is ignored; a missing folder is no error.
void DeleteCacheFiles(const std::string &folder, bool all, time_t cutoff) {
  DIR *dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent *entry = readdir(dir)) {
    if (!IsCacheName(entry->d_name)) continue;
    const std::string path = folder + "/" + entry->d_name;
    struct stat st;
    // lstat does not follow links, so a symbolic link is skipped like everything else that is not
    // a regular file. A file its owner may not write is kept as well.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !(st.st_mode & S_IWUSR)) continue;
    // The age is taken from the last access and not from the last write, so an entry still being
    // read can outlive the cutoff however old it is.
    if (!all && st.st_atime >= cutoff) continue;
    if (unlink(path.c_str()) != 0) Material_Print(1, "ERROR: Failed to delete %s errorCode %d\n", path.c_str(), errno);
  }
  closedir(dir);
}

std::once_flag g_glslangInit;

// Compiles expanded text; the program and, when asked, its reflection. Messages are printed.
bool CompileText(const std::string &text, const shader_text_t &expanded, const char *path, bool isPixelShader,
                 const char *entry, const char *target, std::vector<uint32_t> *spirv, loose_shader_t *reflectInto) {
  std::call_once(g_glslangInit, [] { glslang::InitializeProcess(); });
  // Counted before the outcome is known, so failed compiles are included.
  ++Registry().compileCount;
  const EShLanguage stage = isPixelShader ? EShLangFragment : EShLangVertex;
  glslang::TShader shader(stage);
  const char *strings[] = {text.c_str()};
  const int lengths[] = {static_cast<int>(text.size())};
  shader.setStringsWithLengths(strings, lengths, 1);
  // GLSL's entry point is main: the entry name of the source is defined to it.
  const std::string entryDefine = std::string("#define ") + entry + " main\n";
  // glslang keeps the pointer and not a copy, so the string has to be a named local that lives
  // past the parse.
  shader.setPreamble(entryDefine.c_str());
  shader.setEntryPoint("main");
  shader.setEnvInput(glslang::EShSourceGlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  const EShMessages messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);
  const bool parsed = shader.parse(GetDefaultResources(), 450, false, messages);
  std::string log = shader.getInfoLog();
  // Declared after the shader and therefore destroyed before it, which glslang requires because
  // the program refers to the shader's data.
  glslang::TProgram program;
  bool linked = false;
  if (parsed) {
    program.addShader(&shader);
    linked = program.link(messages);
    log += program.getInfoLog();
  }
  if (!log.empty() && log.find_first_not_of(" \n") != std::string::npos) {
    int line = 0;
    std::string file;
    // glslang writes "ERROR: 0:<line>: ..."; the mapping reads "(<line>)".
    std::string mapped = log;
    // A log with "ERROR: 0:37: ..." becomes "(37)", the form Material_FileIncludeFileAndLineNumber
    // reads. Only the first message of the log is located this way.
    const size_t colon = log.find("0:");
    if (colon != std::string::npos) mapped = "(" + std::to_string(atoi(log.c_str() + colon + 2)) + ")";
    Material_FileIncludeFileAndLineNumber(mapped.c_str(), &line, expanded, &file);
    std::string lower = log;
    for (char &c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // A log that mentions an error in any case goes out as a parse warning; other messages are
    // only printed, and compilation carries on.
    if (lower.find("error") != std::string::npos)
      Material_ParseWarning("compiler message(s) for %s (entryPoint=\"%s\", target=\"%s\"):\n%s\n%s(%d)\n", path, entry,
                            target, log.c_str(), file.c_str(), line);
    else
      Material_Print(23, "^3compiler message(s) for %s (entryPoint=\"%s\", target=\"%s\"):\n%s\n%s(%d)\n", path, entry,
                     target, log.c_str(), file.c_str(), line);
  }
  if (!parsed || !linked) {
    Material_ParseWarning("%s compilation failed - %s\n", path, "compile error");
    return false;
  }
  glslang::SpvOptions options;
  options.disableOptimizer = true;
  // The generator appends: a caller's old program left in the vector would be cached with the new
  // one behind it, a program that never validates and so is compiled again at every hit.
  spirv->clear();
  glslang::GlslangToSpv(*program.getIntermediate(stage), *spirv, &options);
  if (spirv->empty()) {
    Material_ParseWarning("%s compilation failed - NULL shader\n", path);
    return false;
  }
  (void)reflectInto;
  return true;
}

// The pass's alpha test, a specialisation constant of the pipeline (0 off, 1 alpha above 0, 2
// below 128, 3 at least 128, on the written alpha as a byte), wraps a pixel shader that writes
// fragColor: its entry becomes PixelMain and the test runs after it.
const char *const kAlphaTestHead[] = {
    "layout(constant_id = 0) const int ALPHA_TEST = 0;\n",
    "#undef ps_main\n",
    "#define ps_main PixelMain\n",
};
// Alpha is rounded to a byte before the test, so 0.5 gives floor(127.5 + 0.5) = 128, which mode 2
// discards and mode 3 keeps. An alpha of 0.001 rounds to 0 and is discarded by mode 1. This main
// takes the place of the shader's own entry, which the head renamed.
const char *const kAlphaTestTail[] = {
    "void main() {\n",
    "  PixelMain();\n",
    "  float alphaByte = floor(clamp(fragColor.a, 0.0, 1.0) * 255.0 + 0.5);\n",
    "  if ((ALPHA_TEST == 1 && !(alphaByte > 0.0)) || (ALPHA_TEST == 2 && !(alphaByte < 128.0)) ||\n",
    "      (ALPHA_TEST == 3 && !(alphaByte >= 128.0)))\n",
    "    discard;\n",
    "}\n",
};

// The lines go through Emit rather than straight into the string, so that line numbers and the
// size limit stay right.
template <size_t N>
void AppendLines(shader_text_t *text, const char *const (&lines)[N]) {
  expander_t e{text, "", {}};
  for (const char *line : lines)
    for (const char *c = line; *c; ++c) e.Emit(*c);
}

// Builds the exact text that is both compiled and used as the cache key: preamble, alpha test
// head, the expanded source, alpha test tail. False means a file was missing, an include failed or
// the text did not fit.
bool BuildText(const char *name, bool isPixelShader, shader_text_t *text, std::string *path) {
  *path = std::string("shaders/") + name;
  std::string source;
  if (!R_ReadFile(path->c_str(), &source)) {
    Material_Print(8, "^3Couldn't read shader '%s'\n", path->c_str());
    return false;
  }
  Material_AppendShaderPreamble(text, isPixelShader);
  // Only the shader's own file is searched, and for exactly this spelling; an output declared in
  // an included file does not bring in the alpha test.
  const bool alphaTest = isPixelShader && source.find("out vec4 fragColor") != std::string::npos;
  if (alphaTest) AppendLines(text, kAlphaTestHead);
  text->includes.push_back({1, text->lineCount, name});
  if (!Material_ExpandShaderText(name, source.c_str(), text)) return false;
  if (alphaTest) AppendLines(text, kAlphaTestTail);
  return !text->overflowed;
}

// Returns the record of a shader, making it on first use. Shaders are matched by name within a
// stage and path; the version is not compared, so the first registration decides it. A failure
// returns null and stores nothing, so a later call tries again.
material_shader_t *RegisterShader(bool isPixel, int rendererPath, const char *name, int version) {
  shader_registry_t &reg = Registry();
  const int slots = isPixel ? PIXEL_SHADER_SLOTS : VERTEX_SHADER_SLOTS;
  auto *table = isPixel ? reg.pixel[rendererPath ? 1 : 0] : reg.vertex[rendererPath ? 1 : 0];
  // The first mask keeps the low 16 bits and the second fits them to the table. Low bits of 0xFFFF
  // give slot 2047 in the vertex table, and the next probe wraps to 0.
  int slot = static_cast<int>(Material_HashSigned(name) & 0xFFFF) & (slots - 1);
  // The search ends because the count check further down always keeps at least one slot empty.
  while (table[slot]) {
    if (table[slot]->name == name) return &table[slot]->rec;
    slot = (slot + 1) & (slots - 1);
  }
  const char *stage = isPixel ? "ps" : "vs";
  char target[32];
  // Path 1 ignores `version`; on other paths 41 gives "vs_4_1". The target goes into the cache
  // name and the messages and does not change how glslang compiles.
  if (rendererPath == 1) snprintf(target, sizeof(target), "%s_3_0", stage);
  else snprintf(target, sizeof(target), "%s_%i_%i", stage, version / 10, version % 10);
  const char *entry = isPixel ? "ps_main" : "vs_main";
  auto shader = std::make_unique<loose_shader_t>();
  shader->name = name;
  shader->isPixelShader = isPixel;
  shader_text_t text;
  std::string path;
  if (!BuildText(name, isPixel, &text, &path)) return nullptr;
  if (!LoadCachedShader(text.text, entry, target, &shader->spirv)) {
    if (!CompileText(text.text, text, path.c_str(), isPixel, entry, target, &shader->spirv, shader.get()))
      return nullptr;
    CacheShader(text.text, entry, target, shader->spirv);
  }
  // The parameter lists come from the program itself, so a cache hit needs no compiler.
  std::string error;
  if (!Material_ReflectShader(shader->spirv, isPixel, shader.get(), &error)) {
    Material_ParseWarning("Couldn't get the constant table: %s (%08x)\n", error.c_str(), 0u);
    return nullptr;
  }
  // The record stores the size in 16 bits and counts words, so the largest program is 65,535
  // words, or 262,140 bytes.
  if (shader->spirv.size() > 0xFFFF) {
    Material_ParseWarning("%s compilation failed - %s\n", path.c_str(), "program too large");
    return nullptr;
  }
  // The record points into the loose_shader_t that holds it, so name and program must not change
  // from here on. Moving the unique_ptr into the table leaves the object where it is.
  shader->rec.name = shader->name.c_str();
  shader->rec.program = shader->spirv.data();
  shader->rec.programSize = static_cast<uint16_t>(shader->spirv.size());
  shader->rec.shaderPath = static_cast<uint16_t>(rendererPath);
  if (isPixel) Material_CreatePixelShader(&shader->rec);
  else Material_CreateVertexShader(&shader->rec);
  int &count = isPixel ? reg.pixelCount : reg.vertexCount;
  // With 2048 slots the 2047th shader is the last one accepted. The check comes before the table
  // is touched.
  if (count + 1 >= slots)
    Com_Error(ERR_DROP, isPixel ? "More than %i unique pixel shaders" : "More than %i unique vertex shaders",
              slots - 1);
  ++count;
  table[slot] = std::move(shader);
  return &table[slot]->rec;
}
}  // namespace

// Walks the SPIR-V words once to collect types, names and decorations by id, then turns the
// interface variables into parameters and input and output locations. The lists in `out` are
// replaced; on false, `error` holds the reason if the caller passed one.
bool Material_ReflectShader(const std::vector<uint32_t> &spirv, bool isPixelShader, loose_shader_t *out,
                            std::string *error) {
  // Reads the names, decorations and types of the program's interface (the compiler keeps names).
  enum : uint32_t {
    OP_NAME = 5,
    OP_MEMBER_NAME = 6,
    OP_TYPE_VECTOR = 23,
    OP_TYPE_MATRIX = 24,
    OP_TYPE_IMAGE = 25,
    OP_TYPE_SAMPLED_IMAGE = 27,
    OP_TYPE_ARRAY = 28,
    OP_TYPE_STRUCT = 30,
    OP_TYPE_POINTER = 32,
    OP_CONSTANT = 43,
    OP_VARIABLE = 59,
    OP_DECORATE = 71,
    OP_MEMBER_DECORATE = 72
  };
  enum : uint32_t {
    DEC_BLOCK = 2,
    DEC_ROW_MAJOR = 4,
    DEC_BUILTIN = 11,
    DEC_LOCATION = 30,
    DEC_BINDING = 33,
    DEC_OFFSET = 35
  };
  // a and b depend on op: component type and count for a vector, column type and column count for
  // a matrix, element type and length constant for an array, storage class and target type for a
  // pointer, sampled type and dimension for an image.
  struct type_t {
    uint32_t op = 0, a = 0, b = 0, c = 0;
    std::vector<uint32_t> members;
  };
  struct member_t {
    std::string name;
    int offset = -1;
    bool rowMajor = false;
  };
  std::map<uint32_t, type_t> types;
  std::map<uint32_t, std::string> names;
  // Keyed by struct id and then by member index, since names and offsets arrive in separate
  // instructions ahead of the type.
  std::map<uint32_t, std::map<uint32_t, member_t>> members;
  std::map<uint32_t, std::map<uint32_t, uint32_t>> decorations;
  std::map<uint32_t, uint32_t> constants;
  std::vector<std::pair<uint32_t, uint32_t>> variables;  // (pointer type, id)
  auto fail = [&](const char *why) {
    if (error) *error = why;
    return false;
  };
  if (spirv.size() < 5 || spirv[0] != 0x07230203) return fail("not a program");
  // Unpacks a string stored four characters to a word, lowest byte first, up to its zero byte:
  // 0x00434241 reads as "ABC".
  auto text = [&](size_t at, size_t end) {
    std::string s;
    for (size_t w = at; w < end; ++w)
      for (int k = 0; k < 4; ++k) {
        const char c = static_cast<char>(spirv[w] >> (8 * k));
        if (!c) return s;
        s += c;
      }
    return s;
  };
  for (size_t i = 5; i < spirv.size();) {
    // The low half of an instruction's first word is the opcode and the high half its length in
    // words, itself included: 0x0004003B is opcode 59 with 4 words. A length of zero would never
    // advance the loop, so it is refused.
    const uint32_t op = spirv[i] & 0xFFFF, length = spirv[i] >> 16;
    if (length == 0 || i + length > spirv.size()) return fail("truncated program");
    const uint32_t *w = &spirv[i];
    const size_t end = i + length;
    switch (op) {
      case OP_NAME:
        if (length >= 3) names[w[1]] = text(i + 2, end);
        break;
      case OP_MEMBER_NAME:
        if (length >= 4) members[w[1]][w[2]].name = text(i + 3, end);
        break;
      case OP_DECORATE:
        // Decorations without a value, such as Block, are stored as 1 so that their presence can
        // be looked up in the same way.
        if (length >= 3) decorations[w[1]][w[2]] = length >= 4 ? w[3] : 1;
        break;
      case OP_MEMBER_DECORATE:
        if (length >= 4 && w[3] == DEC_OFFSET && length >= 5) members[w[1]][w[2]].offset = static_cast<int>(w[4]);
        if (length >= 4 && w[3] == DEC_ROW_MAJOR) members[w[1]][w[2]].rowMajor = true;
        break;
      case OP_TYPE_VECTOR:
      case OP_TYPE_MATRIX:
      case OP_TYPE_ARRAY:
      case OP_TYPE_SAMPLED_IMAGE:
      case OP_TYPE_POINTER:
        if (length >= 3) types[w[1]] = {op, w[2], length >= 4 ? w[3] : 0, 0, {}};
        break;
      case OP_TYPE_IMAGE:
        if (length >= 4) types[w[1]] = {op, w[2], w[3], 0, {}};
        break;
      case OP_TYPE_STRUCT: {
        type_t t{op, 0, 0, 0, {}};
        t.members.assign(w + 2, w + length);
        types[w[1]] = t;
        break;
      }
      case OP_CONSTANT:
        if (length >= 4) constants[w[2]] = w[3];
        break;
      case OP_VARIABLE:
        if (length >= 4) variables.push_back({w[1], w[2]});
        break;
      default:
        break;
    }
    i = end;
  }
  // An id that is not a known pointer gives type 0, which matches none of the kinds handled below,
  // so the variable is skipped.
  auto pointee = [&](uint32_t pointer, uint32_t *storage) -> uint32_t {
    auto it = types.find(pointer);
    if (it == types.end() || it->second.op != OP_TYPE_POINTER) return 0;
    *storage = it->second.a;
    return it->second.b;
  };
  auto decoration = [&](uint32_t id, uint32_t dec, uint32_t *value) {
    auto it = decorations.find(id);
    if (it == decorations.end() || !it->second.count(dec)) return false;
    *value = it->second[dec];
    return true;
  };
  out->params.clear();
  out->inputs.clear();
  out->outputs.clear();
  for (const auto &[pointerType, id] : variables) {
    uint32_t storage = 0, value = 0;
    uint32_t type = pointee(pointerType, &storage);
    if (storage == 1 || storage == 3) {  // Input, Output
      // Built-ins such as gl_Position have no location and are left out of the lists.
      if (decoration(id, DEC_BUILTIN, &value) || !decoration(id, DEC_LOCATION, &value)) continue;
      (storage == 1 ? out->inputs : out->outputs).push_back(static_cast<int>(value));
      continue;
    }
    if (storage == 0) {  // UniformConstant: samplers
      int count = 1;
      // Looking up an unknown id with [] adds an empty type whose op is 0, so the comparison fails
      // and the variable is passed over.
      if (types[type].op == OP_TYPE_ARRAY) {
        count = static_cast<int>(constants[types[type].b]);
        type = types[type].a;
      }
      if (types[type].op != OP_TYPE_SAMPLED_IMAGE) continue;
      const uint32_t dim = types[types[type].a].b;
      const shader_param_kind_t kind = dim == 3   ? SHADER_PARAM_SAMPLER_CUBE
                                       : dim == 2 ? SHADER_PARAM_SAMPLER_3D
                                                  : SHADER_PARAM_SAMPLER_2D;
      uint32_t binding = 0;
      decoration(id, DEC_BINDING, &binding);
      // Each element of a sampler array becomes its own parameter on the next register: an array
      // of 3 bound at the base plus 4 yields registers 4, 5 and 6.
      for (int e = 0; e < count; ++e)
        out->params.push_back(
            {kind, names[id], e, static_cast<int>(binding) - SHADER_SAMPLER_BINDING_BASE + e, false, false});
      continue;
    }
    if (storage != 2 || types[type].op != OP_TYPE_STRUCT || !decoration(type, DEC_BLOCK, &value)) continue;
    const type_t &block = types[type];
    for (uint32_t m = 0; m < block.members.size(); ++m) {
      const member_t &mem = members[type][m];
      uint32_t memberType = block.members[m];
      int count = 1;
      if (types[memberType].op == OP_TYPE_ARRAY) {
        count = static_cast<int>(constants[types[memberType].b]);
        memberType = types[memberType].a;
      }
      const bool isMatrix = types[memberType].op == OP_TYPE_MATRIX;
      // A matrix without the RowMajor decoration counts as column major.
      const bool columnMajor = isMatrix && !mem.rowMajor;
      int rows = 1;
      if (isMatrix) {
        const uint32_t columns = types[memberType].b;
        const uint32_t columnRows = types[types[memberType].a].b;
        // The number of 16-byte registers a matrix takes: 4 columns of 3 rows use 4 registers when
        // column major and 3 when row major.
        rows = static_cast<int>(columnMajor ? columns : columnRows);
      }
      if (mem.offset < 0) return fail("a block member has no offset");
      // One parameter is made per register. A column-major 4x4 matrix array of length 2 at offset
      // 64 gives 2 * 4 = 8 parameters on registers 4 to 11. A scalar at offset 4 shares register 0
      // with its neighbours.
      for (int e = 0; e < count * rows; ++e)
        out->params.push_back({SHADER_PARAM_FLOAT, mem.name, e, mem.offset / 16 + e, columnMajor, false});
    }
  }
  // Input locations serve as usage codes from 0 to 13; one outside that range raises an error
  // instead of returning false.
  for (int code : out->inputs)
    if (code < 0 || code > 13) Com_Error(ERR_DROP, "Unknown shader input/output usage %i:%i\n", 0, code);
  (void)isPixelShader;
  return true;
}

// The sort must use the same case-blind order as FindLibraryFile, whose binary search would
// otherwise miss files.
void Material_SetShaderLibrary(std::vector<std::pair<std::string, std::string>> files) {
  std::sort(files.begin(), files.end(),
            [](const auto &a, const auto &b) { return strcasecmp(a.first.c_str(), b.first.c_str()) < 0; });
  Registry().library = std::move(files);
}

// Names are stored with the "lib/" prefix that Include resolves to. A file that cannot be read is
// left out quietly and is reported only when a shader includes it.
void Material_PreloadShaderLibrary() {
  int count = 0;
  const char **names = FS_ListFiles("shaders/lib", "glsl", true, &count);
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < count; ++i) {
    std::string text;
    const std::string path = std::string("shaders/lib/") + names[i];
    if (R_ReadFile(path.c_str(), &text)) files.push_back({std::string("lib/") + names[i], text});
  }
  if (names) FS_FreeFileList(names);
  Material_SetShaderLibrary(std::move(files));
}

void Material_AppendShaderPreamble(shader_text_t *text, bool isPixelShader) {
  expander_t e{text, "", {}};
  auto put = [&](const char *s) {
    for (const char *c = s; *c; ++c) e.Emit(*c);
  };
  for (const char *line : kPreamble) put(line);
  // Both macros are defined in either stage, as 0 or 1, so shaders must test their value with #if
  // and not their existence.
  put(isPixelShader ? "#define IS_VERTEX_SHADER 0\n" : "#define IS_VERTEX_SHADER 1\n");
  put(isPixelShader ? "#define IS_PIXEL_SHADER 1\n" : "#define IS_PIXEL_SHADER 0\n");
}

bool Material_ExpandShaderText(const char *shaderName, const char *source, shader_text_t *text) {
  expander_t e{text, shaderName, {}};
  const bool ok = e.Expand(source, false);
  // Ends the last source line even if the file does not, so that code appended afterwards starts
  // on a line of its own.
  e.Emit('\n');
  return ok && !text->overflowed;
}

void Material_FileIncludeFileAndLineNumber(const char *message, int *line, const shader_text_t &text,
                                           std::string *file) {
  const char *paren = strchr(message, '(');
  int a = 0, b = 0;
  if (!paren || (sscanf(paren, "(%d,%d)", &a, &b) != 2 && sscanf(paren, "(%d)", &a) != 1)) {
    *line = 0;
    *file = "Message format changed.  Update Material_FileIncludeFileAndLineNumber.";
    return;
  }
  *line = a;
  if (text.includes.empty()) {
    file->clear();
    return;
  }
  size_t chosen = 0;
  if (text.includes.size() >= 2) {
    // Picks the last mark at or before the line, which works because marks are added in rising
    // text order. A line ahead of the first mark falls to entry 0 and comes out as zero or less.
    for (size_t i = 1; i < text.includes.size() && text.includes[i].textLine <= *line; ++i) chosen = i;
  }
  *line += text.includes[chosen].fileLine - text.includes[chosen].textLine;
  *file = text.includes[chosen].name;
}

// Gives the program only: nothing is registered, reflected or handed to the device. It shares the
// disk cache with RegisterShader, so a program compiled by either is found by the other.
bool Material_CompileShader(const char *name, bool isPixelShader, const char *entry, const char *target,
                            std::vector<uint32_t> *spirv) {
  shader_text_t text;
  std::string path;
  if (!BuildText(name, isPixelShader, &text, &path)) return false;
  if (LoadCachedShader(text.text, entry, target, spirv)) return true;
  if (!CompileText(text.text, text, path.c_str(), isPixelShader, entry, target, spirv, nullptr)) return false;
  CacheShader(text.text, entry, target, *spirv);
  return true;
}

material_shader_t *Material_RegisterVertexShader(int rendererPath, const char *name, int version) {
  return RegisterShader(false, rendererPath, name, version);
}
material_shader_t *Material_RegisterPixelShader(int rendererPath, const char *name, int version) {
  return RegisterShader(true, rendererPath, name, version);
}

std::string Material_ShaderCacheFolder(int version) { return CacheRoot() + "/shadercache" + std::to_string(version); }
std::string Material_ShaderCacheName(const char *entry, const char *target, uint32_t crc) {
  char name[256];
  // The checksum is padded to eight digits, which IsCacheName insists on: 0x12abcd becomes
  // "0012abcd".
  snprintf(name, sizeof(name), "%s_%s_%8.8x", entry, target, crc);
  return name;
}

// Steps a date back at least ten days without a table of month lengths. The 25th gives the 15th;
// in the first ten days the result is day + 18 of the month before, at most the 28th, which every
// month has. March 5 gives February 23, and January 3 gives December 21 of the previous year.
void Material_ShaderCachePurgeCutoff(int year, int month, int day, int *outYear, int *outMonth, int *outDay) {
  if (day >= 11) {
    *outYear = year;
    *outMonth = month;
    *outDay = day - 10;
    return;
  }
  *outYear = month == 1 ? year - 1 : year;
  *outMonth = month == 1 ? 12 : month - 1;
  *outDay = day + 18;
}

// Runs at the first cache lookup and then not again until the cache root changes.
void Material_PurgeShaderCache() {
  shader_registry_t &reg = Registry();
  if (reg.purged) return;
  reg.purged = true;
  const std::string old = Material_ShaderCacheFolder(1);
  DeleteCacheFiles(old, true, 0);
  // rmdir removes only an empty folder, so one that still holds other files simply stays.
  rmdir(old.c_str());
  const time_t now = time(nullptr);
  tm utc{};
  gmtime_r(&now, &utc);
  int y, m, d;
  Material_ShaderCachePurgeCutoff(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, &y, &m, &d);
  tm cut{};
  cut.tm_year = y - 1900;
  cut.tm_mon = m - 1;
  cut.tm_mday = d;
  // The cutoff is midnight UTC of the computed day; timegm is needed because the date came from
  // gmtime_r and not from local time.
  DeleteCacheFiles(Material_ShaderCacheFolder(SHADER_CACHE_VERSION), false, timegm(&cut));
}

int Material_ShaderCompileCount() { return Registry().compileCount; }
int Material_ShaderValidationCount() { return Registry().validationCount; }
std::string Material_ShaderValidatedRecordPath() { return RecordPath(); }
// Clears only the memory of this run; the record on disk stays.
void Material_ForgetValidatedShaders() {
  Registry().validated.clear();
  Registry().recordLoaded = false;  // as in a new run: the record is read again
}
void Material_ForgetValidatedRecord() {
  Material_ForgetValidatedShaders();
  unlink(RecordPath().c_str());
}
void Material_SetShaderCacheRoot(const std::string &root) {
  Registry().cacheRoot = root;
  // A new root has its own old entries and its own record, so both the purge and the loading of
  // digests must happen again.
  Registry().purged = false;
  Material_ForgetValidatedShaders();
}

// Frees every registered shader, so pointers returned by earlier registrations are invalid
// afterwards. While a fast file is enabled it does nothing.
void Material_ResetShaderObjects() {
  shader_registry_t &reg = Registry();
  if (useFastFile && useFastFile->current.enabled) return;
  // A freed record's device objects go with it: a record made later at its address must not find them.
  auto release = [](std::unique_ptr<loose_shader_t> &slot) {
    // The device objects are released first, while the record they are looked up by still exists.
    if (slot) R_DestroyShaderObjects(&slot->rec);
    slot.reset();
  };
  for (auto &table : reg.vertex)
    for (auto &slot : table) release(slot);
  for (auto &table : reg.pixel)
    for (auto &slot : table) release(slot);
  // The counts have to match the emptied tables, or the limit check in RegisterShader would trip
  // too early.
  reg.vertexCount = reg.pixelCount = 0;
}
