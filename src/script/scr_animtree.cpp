// Animation trees of scripts: the registry of the trees that "#using_animtree" names, the chains
// of placeholders that animation references leave in the code, the tree files
// "animtrees/<name>.atr" and the animation lists built from them.
#include "script/scr_animtree.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "database/database_public.h"
#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_debugreport.h"
#include "script/scr_load.h"
#include "script/scr_local.h"
#include "universal/universal_public.h"

namespace {

constexpr int kMaxTrees = 128;
// Parsing, counting, filling and freeing a tree each take a native frame a level, and a list's
// entries link one another by 16-bit indices: a file beyond either bound is refused, not built.
constexpr int kMaxTreeDepth = 1000;
// The highest entry index is then 65535, which also fits the low half of the value that Resolve
// writes into each slot.
constexpr int kMaxTreeEntries = 65536;
// The tag keeps the link of external slot 0 nonzero (0x80000000), so it cannot be taken for the
// end of a chain. Code offsets must stay below this bit.
constexpr uint32_t kExternalLink = 0x80000000u;

// A link of a placeholder chain: 0 ends it; a code offset, or kExternalLink | the index of a
// registered slot outside the code. Never an address.
struct anim_tree_t {
  scr_string_t name = 0;
  int list = 0;
  bool hasRefs = false;
  std::map<scr_string_t, uint32_t> refs;  // animation name -> head of its chain
  bool built = false;
};

struct anim_registry_t {
  bool open = false;
  // A tree's index is its position plus 1, so trees are only appended or all cleared together. An
  // append may move them: a reference or pointer to a tree holds only until the next registration.
  std::vector<anim_tree_t> trees[2];
  scr_string_t current = 0;
  int currentList = 0;
  uint32_t checksum = 0;
  // Every string reference the registry holds (names of trees, animations, parsed entries); the
  // compiler's own user strings are released before the trees are built, so these are plain refs.
  std::vector<scr_string_t> held;
};

anim_registry_t g_registry[2];
// Slots outside the code (the player animation data's), shared by both instances.
std::vector<uint32_t *> g_externalSlots;
// The built lists of each instance and tree list, by tree index (entry 0 unused); they outlive the
// registry, which closes with the load.
struct built_list_t {
  std::string name;
  xanim_list_t *list = nullptr;
  std::vector<std::string> entryNames;  // by entry index, kept whether or not the list keeps debug names
};
std::vector<built_list_t> g_builtLists[2][2];

// Searches both lists, list 0 first, so a name has one tree whichever list was asked for. When
// nothing is found, *list and *index are left unset.
anim_tree_t *FindTree(scr_instance_t inst, scr_string_t name, int *list, int *index) {
  for (int l = 0; l < 2; ++l) {
    auto &trees = g_registry[inst].trees[l];
    for (size_t i = 0; i < trees.size(); ++i)
      if (trees[i].name == name) {
        *list = l;
        *index = static_cast<int>(i) + 1;
        return &trees[i];
      }
  }
  return nullptr;
}

// Takes a reference of the registry's own on an id that someone else already holds; HeldName
// instead hands over the one its interning made.
void Hold(scr_instance_t inst, scr_string_t name) {
  Scr_AddRefToString(name, inst);
  g_registry[inst].held.push_back(name);
}

// Interns a name held by the registry until it closes.
scr_string_t HeldName(scr_instance_t inst, const char *text, bool lower) {
  // The size passed counts the terminating null.
  const scr_string_t id =
      lower ? Scr_InternLowercaseStringOfSize(inst, text, 0, strlen(text) + 1) : Scr_InternString(text, inst, 0);
  g_registry[inst].held.push_back(id);
  return id;
}

// One entry stands for one reference, so an id that was held several times is released as many
// times.
void ReleaseHeld(scr_instance_t inst) {
  for (scr_string_t id : g_registry[inst].held) Scr_RemoveRefToString(id, inst);
  g_registry[inst].held.clear();
}

uint32_t ReadLink(scr_instance_t inst, uint32_t link) {
  if (link & kExternalLink) return *g_externalSlots[link & ~kExternalLink];
  uint32_t v;
  // Copied bytewise because a code offset need not be aligned for a 32-bit read.
  memcpy(&v, Scr_CompileState(inst).code.data() + link, 4);
  return v;
}

void WriteLink(scr_instance_t inst, uint32_t link, uint32_t value) {
  if (link & kExternalLink) *g_externalSlots[link & ~kExternalLink] = value;
  else {
    memcpy(Scr_CompileState(inst).code.data() + link, &value, 4);
    // The interpreter runs a copy made when the files were linked, before the trees exist.
    Scr_PatchProgramWord(inst, link, value);
  }
}

// Pushes the slot at the front of the name's chain, which runs through the slots themselves. With
// slots 100 and then 240, slot 100 holds 0, slot 240 holds 100 and the head is 240.
void AddReference(scr_instance_t inst, anim_tree_t &tree, scr_string_t name, uint32_t link) {
  auto it = tree.refs.find(name);
  if (it == tree.refs.end()) {
    // The map's key must remain a live string id until the registry closes, so the first reference
    // to a name takes a hold on it.
    Hold(inst, name);
    it = tree.refs.emplace(name, 0).first;
  }
  WriteLink(inst, link, it->second);
  it->second = link;
}

// Finds or adds the tree. The list argument counts only for a new tree; a known one stays in the
// list where it was first registered.
anim_tree_t &Register(scr_instance_t inst, scr_string_t name, int list, int *index) {
  int foundList;
  if (anim_tree_t *t = FindTree(inst, name, &foundList, index)) {
    t->hasRefs = true;
    return *t;
  }
  auto &trees = g_registry[inst].trees[list];
  if (static_cast<int>(trees.size()) >= kMaxTrees) Com_Error(ERR_DROP, "\x15too many anim trees");
  Hold(inst, name);
  trees.push_back(anim_tree_t{});
  trees.back().name = name;
  trees.back().list = list;
  trees.back().hasRefs = true;
  *index = static_cast<int>(trees.size());
  return trees.back();
}

// ---- tree files ----

struct atr_node_t {
  scr_string_t name = 0;
  // Set when a '{' follows the entry; otherwise it is a primitive animation, a leaf of the tree.
  bool blend = false;
  uint16_t flags = 0;
  std::vector<atr_node_t> children;
};

// Recursive-descent parser over one tree file. It reads tree->refs to tell which animations
// scripts name, so the references must have been collected before parsing starts.
struct tree_parser_t {
  scr_instance_t inst;
  const char *text;
  const char *cursor;
  const anim_tree_t *tree;
  bool animCheck;
  int depth = 0;  // blocks open around the one being parsed

  [[noreturn]] void Error(const char *message) {
    const char *at = Com_GetLastTokenPos();
    // Without a token position, or with one before the text, the error is reported at offset 0.
    const int pos = at && at >= text ? static_cast<int>(at - text) : 0;
    Scr_CompileError(inst, pos, "%s", message);
    Com_Error(ERR_DROP, "%s", message);  // the report above does not return
  }

  // Accepts letters, digits and underscores only, so the marks ':', '{' and '}' are never taken
  // for names.
  static bool IsName(const char *t) {
    if (!*t) return false;
    for (const char *p = t; *p; ++p)
      if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_'))
        return false;
    return true;
  }

  uint16_t Property(const char *word) {
    static const struct {
      const char *name;
      uint16_t flags;
    } kProps[] = {{"loopsync", XANIM_FLAG_LOOPSYNC},
                  {"nonloopsync", XANIM_FLAG_NONLOOPSYNC},
                  {"complete", XANIM_FLAG_COMPLETE},
                  {"additive", XANIM_FLAG_ADDITIVE},
                  {"forceload", XANIM_FLAG_FORCELOAD | XANIM_FLAG_COMPLETE}};
    // The huge length limit makes this a case-insensitive comparison of the whole word, so a mere
    // prefix does not match.
    for (const auto &p : kProps)
      if (!I_strnicmp(word, p.name, 0x7fffffff)) return p.flags;
    Error("unknown anim property");
  }

  // Tells the caller what ended the entries: a nested block must end with '}', the top level with
  // the end of the text.
  enum class End { kText, kBlock };

  // Parses entries into node until the end of the text or of the block.
  End Block(atr_node_t &node, bool needed, bool looping, bool keep) {
    bool prunePending = false;
    End end = End::kText;
    for (;;) {
      const char *token = Com_Parse(&cursor);
      if (!cursor && !token[0]) break;
      if (!token[0]) break;
      if (IsName(token)) {
        if (prunePending) node.children.pop_back();
        const scr_string_t name = HeldName(inst, token, true);
        // Only siblings are compared here. A name repeated in different blocks is refused later by
        // Resolve, and only if a script refers to it.
        for (const atr_node_t &c : node.children)
          if (c.name == name) Error("duplicate animation");
        node.children.push_back(atr_node_t{});
        node.children.back().name = name;
        // Marks the entry for removal when no enclosing block keeps its contents, no script refers
        // to the name and the animation check is off.
        prunePending = !keep && !tree->refs.count(name) && !animCheck;
        // An empty rest of line means a primitive animation or a block without properties. The '{'
        // therefore belongs on a later line; "walk {" on one line ends in "bad token".
        const char *rest = Com_ParseOnLine(&cursor);
        if (!rest[0]) continue;
        if (IsName(rest)) Error("FIXME: aliases not yet implemented");
        if (strcmp(rest, ":") != 0) Error("bad token");
        uint16_t flags = 0;
        // Properties add up: "walk : loopsync complete" sets both flags. The loop stops at the end
        // of the line.
        for (const char *word = Com_ParseOnLine(&cursor); word[0]; word = Com_ParseOnLine(&cursor))
          flags |= Property(word);
        node.children.back().flags = flags;
        // A forceload block stays whether or not anything names it.
        if (flags & XANIM_FLAG_FORCELOAD) prunePending = false;
        // Properties need a block, so the next token must be its '{'; once read, it is handled by
        // the test just below.
        token = Com_Parse(&cursor);
        if (strcmp(token, "{") != 0) Error("properties cannot be applied to primitive animations");
      }
      if (!strcmp(token, "{")) {
        if (Com_ParseOnLine(&cursor)[0]) Error("token not allowed after '{'");
        // A '{' belongs to the last entry added, so it cannot be the first token of a block.
        if (node.children.empty()) Error("no animation specified for this block");
        atr_node_t &entry = node.children.back();
        entry.blend = true;
        const bool pruned = prunePending;
        // The keep state passes down to all nested blocks. A forceload block starts it in any
        // case, a complete block only when it is not itself marked for removal.
        const bool childKeep =
            keep || (entry.flags & XANIM_FLAG_FORCELOAD) || ((entry.flags & XANIM_FLAG_COMPLETE) && !pruned);
        // Tested before descending: the 1000th nested block is still parsed, the 1001st is
        // refused.
        if (depth >= kMaxTreeDepth) Error("anim tree nested too deep");
        depth++;
        if (Block(entry, !pruned, (entry.flags & XANIM_FLAG_LOOPSYNC) != 0, childKeep) == End::kText)
          Error("unexpected end of file");
        depth--;
        if (node.children.back().children.empty()) {
          node.children.pop_back();
          prunePending = false;
        }
        continue;
      }
      if (!strcmp(token, "}")) {
        if (Com_ParseOnLine(&cursor)[0]) Error("token not allowed after '}'");
        end = End::kBlock;
        break;
      }
      Error("bad token");
    }
    // The last entry has no following name to trigger its removal, so a pending one is dropped
    // here.
    if (prunePending) node.children.pop_back();
    // A needed block may not end up empty: it gets one placeholder child, "void_loop" under
    // loopsync and "void" otherwise. The root is always needed, so even an empty file yields two
    // entries.
    if (needed && node.children.empty()) {
      node.children.push_back(atr_node_t{});
      node.children.back().name = HeldName(inst, looping ? "void_loop" : "void", false);
    }
    return end;
  }
};

struct parse_session_guard_t {
  explicit parse_session_guard_t(const char *name) { Com_BeginParseSession(name); }
  ~parse_session_guard_t() { Com_EndParseSession(); }
};

// Counts the node itself and everything below it: a root holding one animation and a block of two
// gives 1 + 1 + 3 = 5. The list is sized by this, so it must agree with the indices Fill hands
// out.
int CountEntries(const atr_node_t &node) {
  int n = 1;
  for (const atr_node_t &c : node.children) n += c.blend ? CountEntries(c) : 1;
  return n;
}

// Lays the parsed nodes out as a flat list and writes each entry's final value into the slots that
// refer to it. Entry 0 is the root, so next, the first unused index, starts at 1.
struct tree_builder_t {
  scr_instance_t inst;
  anim_tree_t *tree;
  int treeIndex;
  xanim_list_t *list;
  int next;
  bool checksum;
  const char *treeName;
  std::map<scr_string_t, bool> resolved;
  std::vector<std::string> *entryNames;

  void Name(int entry, scr_string_t name) { (*entryNames)[entry] = Scr_StringIdToText(name, inst); }

  void Resolve(scr_string_t name, int entry) {
    auto it = tree->refs.find(name);
    if (it == tree->refs.end()) return;
    // Looking up a new name inserts false, so only a second entry of the same referenced name
    // stops the load.
    if (resolved[name])
      Com_Error(ERR_DROP,
                "\x15"
                "duplicate animation '%s' in 'animtrees/%s.atr'",
                Scr_StringIdToText(name, inst), treeName);
    resolved[name] = true;
    // The tree index goes in the high half and the entry in the low half: tree 3, entry 5 gives
    // 0x00030005.
    const uint32_t value = (static_cast<uint32_t>(treeIndex) << 16) | static_cast<uint32_t>(entry);
    for (uint32_t link = it->second; link;) {
      // The slot itself holds the link to the next one, so it must be read before the value
      // overwrites it.
      const uint32_t following = ReadLink(inst, link);
      WriteLink(inst, link, value);
      link = following;
    }
    // A zero head marks the name as resolved; BuildTree reports the names whose head is still set.
    it->second = 0;
  }

  // Depends on the order of the values and wraps at 32 bits. Fill feeds it indices, child counts
  // and flags, but no names.
  void Sum(uint32_t v) { g_registry[inst].checksum = g_registry[inst].checksum * 31 + v; }

  void Fill(const atr_node_t &node, int n) {
    const int first = next, k = static_cast<int>(node.children.size());
    // All k indices are reserved before any child is filled, so siblings stay consecutive and
    // deeper entries come after them.
    next += k;
    scr_hooks.blendAnims(list, n, Scr_StringIdToText(node.name, inst), first, k, node.flags);
    Name(n, node.name);
    if (checksum) {
      Sum(static_cast<uint32_t>(n));
      Sum(static_cast<uint32_t>(first));
      Sum(static_cast<uint32_t>(k));
      Sum(node.flags);
    }
    // Plain entries first, additive blends after them; each sweep from the last element back.
    std::vector<std::pair<const atr_node_t *, int>> order;
    int index = first;
    for (int sweep = 0; sweep < 2; ++sweep)
      for (int i = k - 1; i >= 0; --i) {
        const atr_node_t &c = node.children[i];
        const bool additive = c.blend && (c.flags & XANIM_FLAG_ADDITIVE);
        if (additive != (sweep == 1)) continue;
        // For children a, b, c with b an additive block and first = 1, c gets 1, a gets 2 and b
        // gets 3.
        order.emplace_back(&c, index++);
      }
    for (auto [c, at] : order) {
      Resolve(c->name, at);
      if (c->blend) {
        Fill(*c, at);
      } else {
        scr_hooks.createAnim(list, at, Scr_StringIdToText(c->name, inst));
        Name(at, c->name);
        if (checksum) Sum(static_cast<uint32_t>(at));
      }
    }
  }
};

bool ReadTreeText(const char *path, std::string *text) {
  if (Dvar_GetBoolByName("useFastFile")) return Scr_ReadRawText(path, text);
  return Scr_ReadLooseText(path, text);
}

// Walks down to the leaves and asks for the data of each primitive animation; blocks have none of
// their own.
void LoadPrimitives(const atr_node_t &node, xanim_alloc_t alloc, scr_instance_t inst) {
  for (const atr_node_t &c : node.children) {
    if (c.blend) LoadPrimitives(c, alloc, inst);
    else scr_hooks.findAnimData(Scr_StringIdToText(c.name, inst), alloc);
  }
}

void BuildTree(scr_instance_t inst, int listIndex, int treeIndex, xanim_alloc_t alloc, bool checksum) {
  anim_tree_t &tree = g_registry[inst].trees[listIndex][treeIndex - 1];
  // Makes repeated builds of a list harmless to trees already done: their references are resolved
  // and cleared.
  if (tree.built || !tree.hasRefs) return;
  const char *name = Scr_StringIdToText(tree.name, inst);
  char path[MAX_QPATH + 32];
  snprintf(path, sizeof(path), "animtrees/%s.atr", name);
  std::string text;
  if (!ReadTreeText(path, &text)) Com_Error(ERR_DROP, "unknown anim tree '%s'", name);
  Scr_AddSourceBuffer(path, inst, static_cast<int>(Scr_CompileState(inst).code.size()), text.c_str(),
                      static_cast<int>(text.size()));

  atr_node_t root;
  root.name = HeldName(inst, "root", false);
  {
    parse_session_guard_t session("Scr_AnimTreeParse");
    tree_parser_t parser{inst, text.c_str(), text.c_str(), &tree, scr_hooks.animCheckEnabled()};
    if (parser.Block(root, true, false, false) == tree_parser_t::End::kBlock) parser.Error("bad token");
  }

  // Counted after parsing, so entries removed there take no room in the list.
  const int entries = CountEntries(root);
  if (entries > kMaxTreeEntries) Com_Error(ERR_DROP, "too many animations in anim tree '%s'", name);
  xanim_list_t *list = scr_hooks.createAnims(name, entries, alloc);
  std::vector<std::string> entryNames(static_cast<size_t>(entries));
  // The checksum grows only if the caller asks for it and the server game is running.
  const bool accumulate = checksum && scr_hooks.serverGameRunning();
  tree_builder_t builder{inst, &tree, treeIndex, list, 1, accumulate, name, {}, &entryNames};
  // Fill resolves only children, so references to "root" itself are settled here, as entry 0.
  builder.Resolve(root.name, 0);
  if (!Dvar_GetBoolByName("useFastFile")) LoadPrimitives(root, alloc, inst);
  builder.Fill(root, 0);

  const int codeSize = static_cast<int>(Scr_CompileState(inst).code.size());
  // A head still set means the file has no entry of that name, or that the entry was not kept. The
  // head is the reference added last, so the error points at that one; an external slot has no
  // code position to show.
  for (auto &[animName, head] : tree.refs) {
    if (!head) continue;
    const char *anim = Scr_StringIdToText(animName, inst);
    if (!(head & kExternalLink) && static_cast<int>(head) < codeSize)
      Scr_CompileErrorAtCodePos(inst, static_cast<int>(head), "animation '%s' not defined in anim tree '%s'", anim,
                                name);
    Com_Error(ERR_DROP, "animation '%s' not defined in anim tree '%s'", anim, name);
  }
  tree.refs.clear();
  scr_hooks.setupSyncNodes(list, 0);
  tree.built = true;
  auto &built = g_builtLists[inst][listIndex];
  // The vector is indexed by the tree index itself: building tree 3 first makes it four long, and
  // slots 1 and 2 keep a null list until they are built.
  if (static_cast<int>(built.size()) <= treeIndex) built.resize(treeIndex + 1);
  built[treeIndex] = built_list_t{name, list, std::move(entryNames)};
}

}  // namespace

int Scr_UsingAnimTree(scr_string_t name, scr_instance_t inst, int sourcePos) {
  anim_registry_t &r = g_registry[inst];
  const char *text = Scr_StringIdToText(name, inst);
  int list = 0;
  if (Dvar_GetBoolByName("sv_running")) {
    if (!Scr_IsIdentifier(text) || !text[0]) Scr_CompileError(inst, sourcePos, "bad anim tree name");
    // A tree first named while sv_running is set goes into list 1, otherwise into list 0.
    list = 1;
  }
  int index;
  Register(inst, name, list, &index);
  // Only the id is stored here; Register's hold on the name keeps it alive.
  r.current = name;
  int foundList = list;  // the tree was just registered, so the find always sets it
  FindTree(inst, name, &foundList, &index);
  r.currentList = foundList;
  return index;
}

int Scr_CurrentAnimTreeIndex(scr_instance_t inst) {
  int list, index;
  const anim_registry_t &r = g_registry[inst];
  return r.current && FindTree(inst, r.current, &list, &index) ? index : 0;
}

void Scr_AddAnimReferenceAt(scr_instance_t inst, int codeOffset, scr_string_t name) {
  anim_registry_t &r = g_registry[inst];
  int list, index;
  anim_tree_t *tree = r.current ? FindTree(inst, r.current, &list, &index) : nullptr;
  // Without a current tree the slot is not chained and keeps whatever the compiler put there.
  if (!tree) return;
  AddReference(inst, *tree, name, static_cast<uint32_t>(codeOffset));
}

// Starts a load with both tree lists empty, but drops the built records of the given list only;
// those of the other list stay usable.
void Scr_BeginLoadAnimTrees(int list, scr_instance_t inst) {
  anim_registry_t &r = g_registry[inst];
  for (auto &trees : r.trees) trees.clear();
  ReleaseHeld(inst);
  g_builtLists[inst][list].clear();
  r.current = 0;
  r.currentList = 0;
  r.open = true;
}

// Ends the load. Chains not built by now are lost with the trees, so Scr_BuildAnimTrees has to run
// before this.
void Scr_EndLoadAnimTrees(scr_instance_t inst) {
  anim_registry_t &r = g_registry[inst];
  for (auto &trees : r.trees) trees.clear();
  r.current = 0;
  r.open = false;
  ReleaseHeld(inst);
  // External slots belong to the pass that registered them.
  if (inst == SCRIPTINSTANCE_SERVER) g_externalSlots.clear();
}

void Scr_ForgetAnimTrees(scr_instance_t inst) {
  anim_registry_t &r = g_registry[inst];
  for (auto &trees : r.trees) trees.clear();
  // Cleared without releasing, unlike ReleaseHeld: the string table the ids belong to is being
  // reset.
  r.held.clear();
  r.current = 0;
  r.open = false;
  if (inst == SCRIPTINSTANCE_SERVER) g_externalSlots.clear();
}

bool Scr_AnimTreesOpen(scr_instance_t inst) { return g_registry[inst].open; }

// Chains a slot outside the code to the server's "multiplayer" tree. The address must stay valid
// until that tree is built, since Resolve writes the final value through it.
void Scr_AddMultiplayerAnimReference(uint32_t *placeholder, const char *name, int list) {
  const scr_instance_t inst = SCRIPTINSTANCE_SERVER;
  const scr_string_t anim = HeldName(inst, name, true);
  const scr_string_t treeName = HeldName(inst, "multiplayer", false);
  int index;
  anim_tree_t &tree = Register(inst, treeName, list, &index);
  // The slot must be in the table before AddReference runs, because WriteLink reaches it through
  // its index there.
  g_externalSlots.push_back(placeholder);
  AddReference(inst, tree, anim, kExternalLink | static_cast<uint32_t>(g_externalSlots.size() - 1));
}

void Scr_BuildAnimTrees(scr_instance_t inst, int list, xanim_alloc_t alloc, bool checksum) {
  // Indices start at 1, and building registers no further trees, so the count holds for the whole
  // loop.
  const int count = static_cast<int>(g_registry[inst].trees[list].size());
  for (int i = 1; i <= count; ++i) BuildTree(inst, list, i, alloc, checksum);
}

void Scr_PrecacheAnimTrees(int list, xanim_alloc_t alloc, bool checksum) {
  Scr_BuildAnimTrees(SCRIPTINSTANCE_SERVER, list, alloc, checksum);
}

xanim_list_t *Scr_GetAnimTreeList(scr_instance_t inst, int list, int treeIndex) {
  const auto &built = g_builtLists[inst][list];
  // Null means an index outside 1 to the highest built one; a tree that was skipped gives null
  // too, through its empty record.
  if (treeIndex < 1 || treeIndex >= static_cast<int>(built.size())) return nullptr;
  return built[treeIndex].list;
}

// Looks through the server's built trees only, list 0 before list 1, ignoring case; the first
// match wins.
xanim_list_t *Scr_FindAnimTreeList(const char *name) {
  for (const auto &built : g_builtLists[SCRIPTINSTANCE_SERVER])
    for (const built_list_t &b : built)
      if (b.list && !I_strnicmp(b.name.c_str(), name, 0x7fffffff)) return b.list;
  return nullptr;
}

int Scr_GetAnimTreeCount(scr_instance_t inst, int list) {
  const auto &built = g_builtLists[inst][list];
  // This is the highest built index, not the number of trees built: with only tree 3 built it
  // returns 3, so callers must expect null lists below it.
  return built.empty() ? 0 : static_cast<int>(built.size()) - 1;
}

const char *Scr_GetAnimTreeName(scr_instance_t inst, int list, int treeIndex) {
  const auto &built = g_builtLists[inst][list];
  if (treeIndex < 1 || treeIndex >= static_cast<int>(built.size()) || !built[treeIndex].list) return nullptr;
  // The text belongs to the built record, so the pointer lasts only until that list is cleared or
  // grows.
  return built[treeIndex].name.c_str();
}

const char *Scr_GetAnimTreeEntryName(scr_instance_t inst, int list, int treeIndex, int entry) {
  const auto &built = g_builtLists[inst][list];
  if (treeIndex < 1 || treeIndex >= static_cast<int>(built.size())) return nullptr;
  const auto &names = built[treeIndex].entryNames;
  // Entry 0 is the root. A tree that was not built has no names, so any entry of it gives null.
  return entry >= 0 && entry < static_cast<int>(names.size()) ? names[entry].c_str() : nullptr;
}

uint32_t Scr_GetAnimTreeChecksum(scr_instance_t inst) { return g_registry[inst].checksum; }
// Beginning or ending a load leaves the sum alone, so it runs on across builds until this call.
void Scr_ResetAnimTreeChecksum(scr_instance_t inst) { g_registry[inst].checksum = 0; }
