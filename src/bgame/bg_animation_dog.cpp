// Dog animations: the list "DOG_ANIMS" both sides share, and the table of dog animation states
// that says what entering a state, and staying in it, does to a dog's anim tree.
#include <algorithm>
#include <cstring>

#include "bgame/bg_animation_local.h"
#include "bgame/bg_dvars.h"

// Null until Dog_CreateAnims has built the whole list; Dog_SetToEnd does nothing before then.
xanim_list_t *g_dogAnims;

namespace {

// A row's position in kDogList is its anim index, and the code below uses those indices as bare
// numbers, so a row added in the middle shifts them all. The child ranges follow one another
// without gaps: the root takes 1 to 48, the next blend node 49, the next 50 to 52, and so on up to
// 64 and 65, the last rows.
struct dog_list_row_t {
  const char *name;
  int firstChild;  // blend nodes: their children, else 0
  int count;
  uint16_t flags;
};

// Entries 14 to 17 are one animation four times.
const dog_list_row_t kDogList[DOG_ANIM_COUNT] = {
    {"root", 1, 48, 0},
    {"german_shepherd_idle", 0, 0, 0},
    {"german_shepherd_walk", 0, 0, 0},
    {"german_shepherd_run_stop", 0, 0, 0},
    {"german_shepherd_run_pain", 0, 0, 0},
    {"german_shepherd_run_attack", 0, 0, 0},
    {"german_shepard_run_turn_90_left", 0, 0, 0},
    {"german_shepard_run_turn_90_right", 0, 0, 0},
    {"german_shepard_turn_90_left", 0, 0, 0},
    {"german_shepard_turn_90_right", 0, 0, 0},
    {"german_shepard_run_turn_180_left", 0, 0, 0},
    {"german_shepard_run_turn_180_right", 0, 0, 0},
    {"german_shepherd_run_start_180_L", 0, 0, 0},
    {"german_shepherd_run_start_180_R", 0, 0, 0},
    {"german_shepard_run_pain_hit_front", 0, 0, 0},
    {"german_shepard_run_pain_hit_front", 0, 0, 0},
    {"german_shepard_run_pain_hit_front", 0, 0, 0},
    {"german_shepard_run_pain_hit_front", 0, 0, 0},
    {"german_shepard_pain_hit_front", 0, 0, 0},
    {"german_shepard_pain_hit_back", 0, 0, 0},
    {"german_shepard_pain_hit_left", 0, 0, 0},
    {"german_shepard_pain_hit_right", 0, 0, 0},
    {"german_shepherd_death_front", 0, 0, 0},
    {"german_shepard_death_hit_back", 0, 0, 0},
    {"german_shepard_death_hit_left", 0, 0, 0},
    {"german_shepard_death_hit_right", 0, 0, 0},
    {"german_shepherd_run_flashbang", 0, 0, 0},
    {"german_shepherd_player_neck_snap", 0, 0, 0},
    {"german_shepherd_player_neck_miss", 0, 0, 0},
    {"german_shepherd_attack_player_miss", 0, 0, 0},
    {"german_shepherd_attack_player_miss_turnL", 0, 0, 0},
    {"german_shepherd_attack_player_miss_turnR", 0, 0, 0},
    {"german_shepard_run_attack_low", 0, 0, 0},
    {"german_shepherd_traverse_up_40", 0, 0, 0},
    {"german_shepherd_traverse_up_80", 0, 0, 0},
    {"german_shepherd_traverse_down_40", 0, 0, 0},
    {"german_shepherd_traverse_down_80", 0, 0, 0},
    {"german_shepherd_run_jump_40", 0, 0, 0},
    {"german_shepherd_run_jump_window_40", 0, 0, 0},
    {"german_shepherd_walk", 0, 0, 0},
    {"german_shepherd_run_start_knob", 49, 1, XANIM_FLAG_NONLOOPSYNC},
    {"german_shepherd_run_knob", 50, 3, XANIM_FLAG_LOOPSYNC},
    {"german_shepherd_attackidle_knob", 53, 3, 0},
    {"attack_player", 56, 1, 0},
    {"attack_player_late", 57, 1, 0},
    {"german_shepherd_look_2", 58, 2, XANIM_FLAG_ADDITIVE},
    {"german_shepherd_look_8", 60, 2, XANIM_FLAG_ADDITIVE},
    {"german_shepherd_look_4", 62, 2, XANIM_FLAG_ADDITIVE},
    {"german_shepherd_look_6", 64, 2, XANIM_FLAG_ADDITIVE},
    {"german_shepherd_run_start", 0, 0, 0},
    {"german_shepherd_run", 0, 0, 0},
    {"german_shepherd_run_lean_L", 0, 0, 0},
    {"german_shepherd_run_lean_R", 0, 0, 0},
    {"german_shepherd_attackidle", 0, 0, 0},
    {"german_shepherd_attackidle_bark", 0, 0, 0},
    {"german_shepherd_attackidle_growl", 0, 0, 0},
    {"german_shepherd_attack_player", 0, 0, 0},
    {"german_shepherd_attack_player_late", 0, 0, 0},
    {"german_shepherd_look_down", 0, 0, 0},
    {"german_shepherd_attack_look_down", 0, 0, 0},
    {"german_shepherd_look_up", 0, 0, 0},
    {"german_shepherd_attack_look_up", 0, 0, 0},
    {"german_shepherd_look_right", 0, 0, 0},
    {"german_shepherd_attack_look_right", 0, 0, 0},
    {"german_shepherd_look_left", 0, 0, 0},
    {"german_shepherd_attack_look_left", 0, 0, 0},
};

constexpr int kRoot = 0;
constexpr int kRunStop = 3;
constexpr int kRunStartKnob = 40;
constexpr int kRunKnob = 41;
constexpr int kAttackIdleKnob = 42;
constexpr int kRunStart = 49;
constexpr int kRun = 50, kRunLeanLeft = 51, kRunLeanRight = 52;
// Same order as the weights array in LookAim, which pairs the two by position.
constexpr int kLookNodes[4] = {45, 46, 47, 48};  // down, up, right, left
constexpr uint16_t kPlayFlags = 2;

// Null without a script block or its callback; callers then skip their work on the tree.
DObj *DogDObj(int localClientNum, const entity_state_t *es) {
  return globalScriptData && globalScriptData->getEntityDObj
             ? globalScriptData->getEntityDObj(es->number, localClientNum)
             : nullptr;
}
uint16_t Notify() { return globalScriptData ? globalScriptData->dogAnimNotify : 0; }
// Reads the int's bits as a float instead of converting its value: 0x3F800000 gives 1.0, where a
// cast would give 1065353216.0.
float Word(int word) {
  float f;
  memcpy(&f, &word, sizeof(f));
  return f;
}

void Clear(DObj *obj, int anim, float seconds) { XAnimClearTreeGoalWeights(anim, obj, seconds); }
// The root is cleared before the goal is set; the other way round, the clear would take down the
// weight just given. Callers that pass clearRoot as false have done their own clearing or want
// other anims to stay.
void Play(DObj *obj, int anim, bool clearRoot = true, float rootBlend = 0.2f, bool restart = true) {
  if (clearRoot) Clear(obj, kRoot, rootBlend);
  XAnimSetGoalWeightAndChildren(anim, obj, 1.0f, 0.2f, 1.0f, Notify(), kPlayFlags, restart);
}
void SetAtOnce(DObj *obj, int anim, float weight) { XAnimSetGoalWeight(anim, obj, weight, 0.0f, 1.0f, 0, 0, false); }

// States 45 to 50 play anims 33 to 38, so these are the only old states, with 51 after them, that
// can leave one of those anims to fade.
void TraverseClear(DObj *obj, int oldState) {
  if (oldState < 45 || oldState > 51) return;
  for (int a = 33; a <= 38; ++a) Clear(obj, a, 0.3f);
}
// Each look node holds a normal and an attack variant. The nodes are cleared first, then the
// normal child gets full weight inside its parent; the nodes stay at zero until LookAim weights
// them.
void NormalLooks(DObj *obj) {
  for (int node : kLookNodes) Clear(obj, node, 0.0f);
  for (int a : {60, 58, 64, 62}) SetAtOnce(obj, a, 1.0f);
}
// The attack counterpart of NormalLooks, choosing the odd-numbered children. It also fades the
// whole tree, so it must run before the new state's own anim is started.
void AttackLooks(DObj *obj) {
  for (int a : {kRoot, 1, kAttackIdleKnob}) Clear(obj, a, 0.2f);
  for (int node : kLookNodes) Clear(obj, node, 0.0f);
  for (int a : {61, 59, 65, 63}) SetAtOnce(obj, a, 1.0f);
}
// The sign of g picks the side and its distance from 1 or -1 the amount, with full lean reached at
// 0.95 or nearer zero. For example, 0.98 gives right (1 - 0.98) * 20 = 0.4 and leaves 0.6 for the
// straight run; 0.5 is raised to 0.95 and gives right 1.0. Exactly 0 means no lean.
void RunBlend(DObj *obj, const entity_state_t *es) {
  float g = Word(es->un2.anim.torsoAnim);
  float left = 0.0f, right = 0.0f;
  if (g > 0.0f) {
    g = std::max(g, 0.95f);
    right = std::min(1.0f, (1.0f - g) * 20.0f);
  } else if (g < 0.0f) {
    g = std::min(g, -0.95f);
    left = std::min(1.0f, (1.0f + g) * 20.0f);
  }
  Clear(obj, 2, 0.3f);
  XAnimSetGoalWeight(kRun, obj, 1.0f - left - right, 0.2f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(kRunLeanLeft, obj, left, 0.2f, 1.0f, 0, 0, false);
  XAnimSetGoalWeight(kRunLeanRight, obj, right, 0.2f, 1.0f, 0, 0, false);
}
// Each signed angle weight feeds one of two opposite nodes and zeroes the other. With p = -0.5 and
// y = 0.25 the weights are down 0.5, up 0, right 0, left 0.25.
void LookAim(DObj *obj, const entity_state_t *es) {
  const float p = Word(es->un2.anim.fTorsoPitch), y = Word(es->un2.anim.fWaistPitch);
  const float weights[4] = {std::max(-p, 0.0f), std::max(p, 0.0f), std::max(-y, 0.0f), std::max(y, 0.0f)};
  for (int i = 0; i < 4; ++i) XAnimSetGoalWeight(kLookNodes[i], obj, weights[i], 0.05f, 1.0f, 0, 0, false);
}

void ClearStartStopTurns(DObj *obj, int oldState) {
  Clear(obj, kRunStart, 0.0f);
  Clear(obj, kRunStop, 0.0f);
  Clear(obj, 10, 0.2f);
  Clear(obj, 11, 0.2f);
  TraverseClear(obj, oldState);
}

void RunWhile(DObj *obj, const entity_state_t *es) {
  RunBlend(obj, es);
  XAnimSetGoalWeightExclusive(obj, kRunKnob, Notify(), false);
  LookAim(obj, es);
}

// One row's work on entering the state, given the dog's model object; the old state has no toggle.
void OnChange(int state, DObj *obj, const entity_state_t *es, int oldState) {
  // States 14 to 17 share the attack looks, so moving among them skips AttackLooks and keeps the
  // current look weights instead of dropping them to zero.
  const bool fromAttackIdle = oldState >= 14 && oldState <= 17;
  switch (state) {
    case 1:
      // Run and walk pass to each other without this cleanup. NormalLooks has to come before
      // RunWhile, because it zeroes the look nodes that LookAim then weights.
      if (oldState != 4) {
        ClearStartStopTurns(obj, oldState);
        NormalLooks(obj);
      }
      RunWhile(obj, es);
      return;
    case 2:
      Clear(obj, kRoot, 0.2f);
      Clear(obj, kRunStop, 0.0f);
      XAnimSetGoalWeight(kRunStart, obj, 1.0f, 0.2f, 1.0f, 0, 0, true);
      XAnimSetGoalWeightExclusive(obj, kRunStartKnob, 0, true);
      return;
    case 3:
      Clear(obj, kRunStart, 0.0f);
      Clear(obj, kRunKnob, 0.2f);
      Play(obj, kRunStop, false);
      return;
    case 4:
      if (oldState != 1) ClearStartStopTurns(obj, oldState);
      Play(obj, 2, false);
      return;
    case 14:
      if (!fromAttackIdle) AttackLooks(obj);
      Clear(obj, kAttackIdleKnob, 0.2f);
      Play(obj, 1, false);
      return;
    case 15:
    case 16:
    case 17:
      if (!fromAttackIdle) AttackLooks(obj);
      Clear(obj, 1, 0.2f);
      Clear(obj, kAttackIdleKnob, 0.1f);
      // States 15, 16 and 17 play the knob's children 53, 54 and 55.
      Play(obj, 53 + state - 15, false);
      return;
    case 36:
      Clear(obj, kRoot, 0.2f);
      Play(obj, 56, false);
      Play(obj, 57, false);
      // Both attack clips run at full weight inside their own parents, and the parents decide the
      // mix: 43 dominates while 44 is held at a trace.
      SetAtOnce(obj, 43, 1.0f);
      SetAtOnce(obj, 44, 0.01f);
      return;
    case 37:
      // No restart, so clips already running from state 36 carry on from the time they have
      // reached.
      for (int a : {56, 57}) XAnimSetGoalWeight(a, obj, 1.0f, 0.2f, 1.0f, Notify(), kPlayFlags, false);
      return;
    case 38:
      Play(obj, 56, false, 0.2f, false);
      return;
    case 39:
      Play(obj, 32, true, 0.1f);
      return;
    case 40:
      Play(obj, 29, true, 0.1f);
      // Must follow Play, whose root clear would otherwise fade the looks just set. State 40 needs
      // them because WhileUnchanged keeps aiming the head in it.
      NormalLooks(obj);
      return;
    case 41:
    case 42:
      Play(obj, 30 + state - 41, true, 0.1f);
      return;
    case 43:
    case 44:
      XAnimSetGoalWeightExclusive(obj, 27 + state - 43, Notify(), true);
      return;
    case 51:
      Clear(obj, kRoot, 0.2f);
      XAnimSetGoalWeight(kRun, obj, 1.0f, 0.2f, 1.0f, 0, 0, false);
      XAnimSetGoalWeightExclusive(obj, kRunKnob, 0, false);
      return;
    default:
      break;
  }
  if (state >= 5 && state <= 12) {
    // Indexed by state - 5: state 7 plays anim 6 and state 9 plays anim 12. All eight turns are
    // first cleared at once, so a new turn does not blend with an earlier one.
    static constexpr int kTurns[8] = {8, 9, 6, 7, 12, 13, 10, 11};
    Clear(obj, kRoot, 0.2f);
    Clear(obj, kRunStop, 0.2f);
    for (int a = 6; a <= 13; ++a) Clear(obj, a, 0.0f);
    Play(obj, kTurns[state - 5], false);
  } else if (state >= 18 && state <= 22) {
    static constexpr int kPains[5] = {4, 18, 19, 20, 21};
    Play(obj, kPains[state - 18]);
  } else if (state >= 23 && state <= 26) {
    Play(obj, 14 + state - 23);
  } else if (state >= 27 && state <= 30) {
    // States 27 to 30 play the death anims 22 to 25. Dog_SetToEnd repeats this mapping, so the two
    // must change together.
    Play(obj, 22 + state - 27);
  } else if (state == 31) {
    Play(obj, 26);
  } else if (state >= 32 && state <= 34) {
    // The same clips as states 15 to 17, but after a full root clear and without the attack looks
    // or any later aiming.
    Play(obj, 53 + state - 32);
  } else if (state == 35) {
    Play(obj, 5);
  } else if (state >= 45 && state <= 50) {
    Play(obj, 33 + state - 45);
  }
}

void WhileUnchanged(int state, DObj *obj, const entity_state_t *es) {
  switch (state) {
    case 1:
      RunWhile(obj, es);
      return;
    case 4:
      Clear(obj, kRunKnob, 0.3f);
      Play(obj, 2, false);
      return;
    case 14:
    case 15:
    case 16:
    case 17:
    case 40:
      // The look angles can change while the state stays the same, so they are applied again on
      // each update. On entering 14 to 17 from elsewhere the look nodes start at zero and first
      // get weight here.
      LookAim(obj, es);
      return;
    default:
      return;
  }
}

// Rows: which states have an on-change and a while-unchanged operation.
bool HasOnChange(int state) { return state != 0 && state != 13; }
// Must name the same states as the switch in WhileUnchanged; a state left out here never reaches
// its case.
bool HasWhileUnchanged(int state) { return state == 1 || state == 4 || (state >= 14 && state <= 17) || state == 40; }

}  // namespace

void Dog_CreateAnims(xanim_alloc_t alloc) {
  if (g_dogAnims) return;
  if (dog_debug && dog_debug->current.enabled) Com_Printf(CON_CHANNEL_PLAYERWEAP, "%s\n", "Dog_CreateAnims");
  const dvar_t *fastFile = Dvar_FindVar("useFastFile");
  const bool useFastFile = fastFile && fastFile->current.enabled;
  xanim_list_t *list = XAnimCreateAnims("DOG_ANIMS", DOG_ANIM_COUNT, alloc);
  for (int i = 0; i < DOG_ANIM_COUNT; ++i) {
    const dog_list_row_t &row = kDogList[i];
    if (row.count) {
      XAnimBlend(list, i, row.name, row.firstChild, row.count, row.flags);
    } else {
      // Without fast files the anim's data is looked up before the entry that uses it is created.
      if (!useFastFile) XAnimFindData(row.name, BG_AnimDataHunkAlloc);
      XAnimCreate(list, i, row.name);
    }
  }
  // Runs after the loop because blend nodes refer to children with higher indices, which exist
  // only once every row is done.
  XAnimSetupSyncNodes(list, 0);
  g_dogAnims = list;
}

void Dog_UpdateAnimState(dog_anim_record_t *dog, int localClientNum, const entity_state_t *es) {
  const int newState = es->un2.anim.legsAnim;
  const int state = newState & ~DOG_ANIM_TOGGLEBIT;
  // The field holds 0 to 63; the table has 52 rows.
  if (state < 0 || state >= DOG_ANIM_STATE_COUNT) return;
  // The toggle bit takes part in the comparison, so going from 18 to 18 | 0x40 counts as a change
  // and plays the same pain again.
  bool changed = newState != dog->lastState;
  // An unchanged state is entered again when the record is new or its tree is missing or empty,
  // since there is then nothing playing to continue.
  if (!changed && state != 0 && !(dog->initialised && dog->animTree && dog->animTree->root)) changed = true;
  if (changed) {
    // States 0 and 13 return without being recorded, so lastState keeps the last state that had an
    // entry operation. Going 1, 13, 14 therefore enters 14 with old state 1.
    if (!HasOnChange(state)) return;
    if (DObj *obj = DogDObj(localClientNum, es)) OnChange(state, obj, es, dog->lastState & ~DOG_ANIM_TOGGLEBIT);
    dog->lastState = newState;
    dog->initialised = 1;
    return;
  }
  if (!dog->initialised || !HasWhileUnchanged(state)) return;
  if (DObj *obj = DogDObj(localClientNum, es)) WhileUnchanged(state, obj, es);
}

void Dog_SetToEnd(int localClientNum, const entity_state_t *es, dog_anim_record_t *dog) {
  const int state = es->un2.anim.legsAnim & ~DOG_ANIM_TOGGLEBIT;
  if (state < 27 || state > 30 || !dog->animTree || !g_dogAnims) return;
  if (!DogDObj(localClientNum, es)) return;
  const int anim = 22 + state - 27;
  const xanim_entry_t &entry = g_dogAnims->entries[anim];
  if (!entry.primitive || XAnimIsLooping(g_dogAnims, anim)) return;
  // The time can only be set on an anim the tree already holds, so the death state has to be
  // entered through Dog_UpdateAnimState first.
  if (!dog->animTree->root || !XAnimFindInfo_r(dog->animTree, anim, dog->animTree->root)) return;
  // Time is a fraction of the clip, so 1.0 is its last frame.
  XAnimSetTime(dog->animTree, anim, 1.0f);
}
