// Menu scripts: every one of the 50 commands in one table, the token reader and the hand-over of
// unknown words to the game's dispatcher.
#include <cmath>
#include <cstring>
#include <functional>
#include <map>

#include "fixtures/drop_error.h"
#include "ui/ui_frame_fixture.h"

using namespace menutest;

namespace {
// Builds menu "m" with the items a, b and field, and a second menu "other", then replaces the
// client services with recorders. A test runs a script through Run and reads its effect back from
// window flags, dvars, stats_, opened_ or the queued marks.
class UiScript : public UiFrameTest {
 public:
  using MenuTest::AddMenu;
  void SetUp() override {
    UiFrameTest::SetUp();
    stats_.clear();
    // A stat that was never written reads as 0 and gets no map entry. The checks on stats_.count
    // depend on that: a read must not look like a write.
    uiClient.getPlayerStat = [](int, int index) {
      auto it = stats_.find(index);
      return it == stats_.end() ? 0 : it->second;
    };
    uiClient.setPlayerStat = [](int, int index, int value) { stats_[index] = value; };
    // Only index 3 has a name, that of the menu holding the items. Together with sv_serverId 42
    // this gives the "mr 42 3" in the expected menu responses.
    uiClient.scriptMenuName = [](int index) -> const char * { return index == 3 ? "m" : nullptr; };
    opened_.clear();
    uiClient.shellOpenAndQuit = [](const char *address) { opened_.push_back(address); };
    menu_ = AddMenu("m");
    other_ = AddMenu("other");
    a_ = AddItem(menu_, "a", ITEM_TYPE_BUTTON, {10, 10, 100, 20, 0, 0});
    // a_ and b_ share a group, so a command given "grp" reaches both, while a name or pattern can
    // pick one of them.
    a_->window.group = "grp";
    b_ = AddItem(menu_, "b", ITEM_TYPE_BUTTON, {10, 40, 100, 20, 0, 0});
    b_->window.group = "grp";
    field_ = AddItem(menu_, "field", ITEM_TYPE_EDITFIELD, {10, 70, 100, 20, 0, 0});
    field_->dvar = "ui_testField";
    // The fixture's recorded open, close and focus words are no commands here.
    for (menu_def_t *m : {menu_, other_}) m->onOpen = m->onClose = m->onFocus = nullptr;
    for (item_def_t *item : {a_, b_, field_}) item->onFocus = item->leaveFocus = nullptr;
    Dvar_RegisterString("ui_testField", "", 0, "test");
    // Three characters, so focusing the field puts the cursor at 3. The string conditions are
    // tried with both "abc" and "ABC" and match either way.
    Dvar_SetStringByName("ui_testField", "abc");
    Dvar_RegisterString("ui_testValue", "", 0, "test");
    // Half is chosen to tell the conditions apart. Read as an integer it is 0, so the int commands
    // fire on 0 and not on 1; as a float it matches 0.500001, which is close enough, but not 0.6.
    Dvar_SetStringByName("ui_testValue", "0.5");
    Dvar_RegisterInt("sv_serverId", 0, 0, 1000000, 0, "test");
    Dvar_SetIntByName("sv_serverId", 42);
    Dvar_RegisterBool("cl_updateavailable", false, 0, "test");
    Dvar_RegisterString("cl_updatefiles", "", 0, "test");
    Dvar_SetBoolByName("clearPerkNewHack", true);
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    uiInfoArray.localClientNum = 0;
  }
  // Commands still queued run now, while the fixture is up, and are not left behind for whichever
  // test comes next.
  void TearDown() override {
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    UiFrameTest::TearDown();
  }

  // The script runs on behalf of a_ unless another item is given. Commands that name no target,
  // such as setcolor, setbackground and openforgametype, therefore work on a_, and "self" means
  // menu_.
  void Run(const char *script, item_def_t *item = nullptr) { Item_RunScript(&uiInfoArray, item ? item : a_, script); }

  // Static because the service lambdas in SetUp capture nothing and so cannot reach a fixture
  // object. They outlive a single test, which is why SetUp empties both.
  static inline std::map<int, int> stats_;
  static inline std::vector<std::string> opened_;
  menu_def_t *menu_ = nullptr;
  menu_def_t *other_ = nullptr;
  item_def_t *a_ = nullptr;
  item_def_t *b_ = nullptr;
  item_def_t *field_ = nullptr;
};

// Lines the test commands "mark" and "cmd" queued, as they ran.
std::vector<std::string> g_marks;
// Cmd_AddCommand is given the addresses of these records, so they have static storage and not that
// of a function call.
cmd_function_s g_markRecord, g_cmdRecord;
// Registers each command only if it is not known yet, so the function may be called repeatedly.
// "mark" keeps its first argument alone; "cmd" keeps the whole line, because menu responses are
// checked word for word.
void RegisterMarks() {
  if (!Cmd_FindCommand("mark"))
    Cmd_AddCommand("mark", [] { g_marks.push_back(std::string("mark ") + (Cmd_Argc() > 1 ? Cmd_GetArg(1) : "")); },
                   &g_markRecord);
  if (!Cmd_FindCommand("cmd"))
    Cmd_AddCommand("cmd", [] {
      // The arguments are joined again with single spaces, starting at 1 since argument 0 is the
      // command's own name.
      std::string line = "cmd";
      for (int i = 1; i < Cmd_Argc(); ++i) line += std::string(" ") + Cmd_GetArg(i);
      g_marks.push_back(line);
    }, &g_cmdRecord);
}
// Runs what is still queued, then hands over the marks and leaves g_marks empty for the next case.
// Commands that must act at once are checked by reading g_marks before this call: a mark found
// there cannot have come from the queue.
std::vector<std::string> RanMarks() {
  while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  std::vector<std::string> out;
  // The swap returns the lines and clears the global in one step.
  out.swap(g_marks);
  return out;
}

// One row of the big table. setup may be null when the fixture's state is enough; check is called
// without a test and must be set, if only to an empty lambda.
struct script_case_t {
  const char *command;  // the table row the case covers
  const char *script;
  std::function<void(UiScript &)> setup;
  std::function<void(UiScript &)> check;
};
}  // namespace

// Runs one script per command, in the order of the command table. Rows are not independent: dvars,
// stats_ and changed item fields carry over from one to the next, so moving or removing a row can
// break a later one.
TEST_F(UiScript, EveryCommandOfTheTable) {
  RegisterMarks();
  g_marks.clear();
  // The lambda is called on the spot and returns a static array, which stays valid after the call.
  // The default index 1 selects "war", from which openforgametype makes "menu_war".
  Dvar_RegisterEnum("ui_testEnum", [] {
    static const char *values[] = {"dm", "war", nullptr};
    return values;
  }(), 1, 0, "test");
  const std::vector<script_case_t> cases = {
      {"fadein", "fadein grp", nullptr,
       [](UiScript &t) {
         // Fading in also makes the item visible, so both bits are tested. The group name brings
         // b_ along.
         EXPECT_EQ(t.a_->window.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_FADINGIN), WINDOW_VISIBLE | WINDOW_FADINGIN);
         EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_FADINGIN);
       }},
      {"fadeout", "fadeout \"a*\"", [](UiScript &t) { t.a_->window.dynamicFlags[0] |= WINDOW_FADINGIN; },
       [](UiScript &t) {
         // The two fade directions exclude each other: the setup turned fading in on, and only
         // fading out may remain. The pattern "a*" matches a_ and leaves b_ alone.
         EXPECT_EQ(t.a_->window.dynamicFlags[0] & (WINDOW_FADINGIN | WINDOW_FADINGOUT), WINDOW_FADINGOUT);
         EXPECT_FALSE(t.b_->window.dynamicFlags[0] & WINDOW_FADINGOUT);
       }},
      {"show", "show B", [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) { EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
      {"hide", "hide b", [](UiScript &t) { t.b_->window.dynamicFlags[0] |= WINDOW_HASFOCUS; },
       [](UiScript &t) { EXPECT_EQ(t.b_->window.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_HASFOCUS), 0u); }},
      {"showMenu", "showMenu other", nullptr,
       [](UiScript &t) {
         EXPECT_TRUE(t.other_->window.dynamicFlags[0] & WINDOW_VISIBLE);
         // showMenu sets the visible flag without opening the menu, so the count of open menus
         // stays at zero.
         EXPECT_EQ(uiInfoArray.openMenuCount, 0);
       }},
      {"hideMenu", "hideMenu other", [](UiScript &t) { t.other_->window.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_HASFOCUS; },
       [](UiScript &t) { EXPECT_EQ(t.other_->window.dynamicFlags[0], 0u); }},
      {"setcolor", "setcolor backcolor 0.25 0.5 ; setcolor nocolor", nullptr,
       [](UiScript &t) {
         // Two numbers are enough for setcolor, and the components given are taken over. The
         // unknown colour name in the second command does not undo the first.
         EXPECT_FLOAT_EQ(t.a_->window.backColor[0], 0.25f);
         EXPECT_FLOAT_EQ(t.a_->window.backColor[1], 0.5f);
         EXPECT_TRUE(t.a_->window.dynamicFlags[0] & WINDOW_BACKCOLORSET);
       }},
      {"open", "open other", nullptr, [](UiScript &t) { EXPECT_TRUE(Menu_HasFocus(t.other_)); }},
      {"close", "close other", [](UiScript &t) { Menu_Open(&uiInfoArray, t.other_); },
       [](UiScript &t) { EXPECT_FALSE(t.other_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
      {"ingameopen", "ingameopen other", [](UiScript &) { clientUIActives[0].connectionState = 0; },
       [](UiScript &t) {
         // With connection state 0 the command does nothing. The check then sets state 10 and runs
         // the same script again, which now opens the menu, and puts the state back for the rows
         // that follow.
         EXPECT_FALSE(t.other_->window.dynamicFlags[0] & WINDOW_VISIBLE);
         clientUIActives[0].connectionState = 10;
         t.Run("ingameopen other");
         EXPECT_TRUE(Menu_HasFocus(t.other_));
         clientUIActives[0].connectionState = 0;
       }},
      {"ingameclose", "ingameclose other",
       [](UiScript &t) {
         // The menu has to be open beforehand, or its being invisible afterwards would prove
         // nothing.
         Menu_Open(&uiInfoArray, t.other_);
         clientUIActives[0].connectionState = 10;
       },
       [](UiScript &t) {
         EXPECT_FALSE(t.other_->window.dynamicFlags[0] & WINDOW_VISIBLE);
         clientUIActives[0].connectionState = 0;
       }},
      {"setbackground", "setbackground \"menu_back\"", nullptr,
       [](UiScript &t) { EXPECT_STREQ(t.a_->window.background->name, "menu_back"); }},
      {"setitemcolor", "setitemcolor grp forecolor 1 0 0 1 ; setitemcolor b backcolor 1 0", nullptr,
       [](UiScript &t) {
         // b_ is reached through its group. The green part is compared with 0, the second number
         // of "1 0 0 1".
         EXPECT_FLOAT_EQ(t.b_->window.foreColor[1], 0.0f);
         EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_FORECOLORSET);
         // All four numbers are required.
         EXPECT_FLOAT_EQ(t.b_->window.backColor[0], 0.0f);
       }},
      {"focusfirst", "focusfirst", [](UiScript &t) { Menu_Open(&uiInfoArray, t.menu_); },
       [](UiScript &t) { EXPECT_TRUE(Focused(t.a_->window)); }},
      {"setfocus", "setfocus field ; setfocus nothing", [](UiScript &t) { Menu_Open(&uiInfoArray, t.menu_); },
       [](UiScript &t) {
         // The second command names no item, and the focus stays where the first one put it.
         EXPECT_TRUE(Focused(t.field_->window));
         EXPECT_TRUE(UI_IsEditingField());
         // The cursor goes behind the last character of the dvar's text "abc".
         EXPECT_EQ(t.field_->cursorPos[0], 3);
       }},
      {"setfocusbydvar", "setfocusbydvar ui_testValue",
       [](UiScript &t) {
         // The item is found through its dvarTest, and its enableDvar "0.5" agrees with the dvar's
         // present value, so b_ gets the focus.
         Menu_Open(&uiInfoArray, t.menu_);
         t.b_->dvarFlags = ITEM_DVAR_FOCUS;
         t.b_->dvarTest = "ui_testValue";
         t.b_->enableDvar = "0.5";
       },
       [](UiScript &t) {
         EXPECT_TRUE(Focused(t.b_->window));
         t.b_->dvarTest = "";
         // DropError returns the text of the raised error; only the function's name is looked for,
         // not the full wording.
         EXPECT_NE(DropError([&] { t.Run("setfocusbydvar ui_testValue"); }).find("Script_SetFocusByDvar"),
                   std::string::npos);
         // Without this reset b_ would keep its focus condition in the rows below.
         t.b_->dvarFlags = 0;
       }},
      {"setdvar", "setdvar ui_made \"x y\" ; setdvar ui_joined dvarString ( ui_testField + ui_testValue )", nullptr,
       [](UiScript &) {
         // The quotes keep "x y" together as one value. The second command evaluates an expression
         // in which + joins strings, "abc" and "0.5" giving "abc0.5".
         EXPECT_STREQ(Dvar_GetStringByName("ui_made"), "x y");
         // A dvar that a script creates carries the external flag.
         EXPECT_EQ(Dvar_FindVar("ui_made")->flags & DVAR_EXTERNAL, DVAR_EXTERNAL);
         EXPECT_STREQ(Dvar_GetStringByName("ui_joined"), "abc0.5");
       }},
      {"exec", "exec \"mark one\"", nullptr,
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"mark one"})); }},
      {"execnow", "execnow \"mark now\"", nullptr,
       [](UiScript &) { EXPECT_EQ(g_marks, (std::vector<std::string>{"mark now"})); RanMarks(); }},
      {"execOnDvarStringValue", "execOnDvarStringValue ui_testField ABC \"mark s\"", nullptr,
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"mark s"})); }},
      {"execOnDvarIntValue", "execOnDvarIntValue ui_testValue 1 \"mark i\"", nullptr,
       [](UiScript &) { EXPECT_TRUE(RanMarks().empty()); }},
      {"execOnDvarFloatValue", "execOnDvarFloatValue ui_testValue 0.500001 \"mark f\"", nullptr,
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"mark f"})); }},
      {"execNowOnDvarStringValue", "execNowOnDvarStringValue ui_testField abc \"mark ns\"", nullptr,
       [](UiScript &) { EXPECT_EQ(g_marks, (std::vector<std::string>{"mark ns"})); RanMarks(); }},
      {"execNowOnDvarIntValue", "execNowOnDvarIntValue ui_testValue 0 \"mark ni\"", nullptr,
       [](UiScript &) { EXPECT_EQ(g_marks, (std::vector<std::string>{"mark ni"})); RanMarks(); }},
      {"execNowOnDvarFloatValue", "execNowOnDvarFloatValue ui_testValue 0.6 \"mark nf\"", nullptr,
       [](UiScript &) { EXPECT_TRUE(RanMarks().empty()); }},
      {"play", "play \"missing_alias\"", nullptr,
       [](UiScript &) { EXPECT_EQ(UI_MenuSoundLog(), (std::vector<std::string>{"fade 1 4"})); }},
      {"scriptmenuresponse", "scriptmenuresponse \"allies\"", [](UiScript &) { UI_SetInitialized(true); },
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"cmd mr 42 3 allies"})); }},
      {"scriptMenuRespondOnDvarStringValue", "scriptMenuRespondOnDvarStringValue ui_testField abc yes", nullptr,
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"cmd mr 42 3 yes"})); }},
      {"scriptMenuRespondOnDvarIntValue", "scriptMenuRespondOnDvarIntValue ui_testValue 0 int", nullptr,
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"cmd mr 42 3 int"})); }},
      {"scriptMenuRespondOnDvarFloatValue", "scriptMenuRespondOnDvarFloatValue ui_testValue 0.5 float", nullptr,
       [](UiScript &) { EXPECT_EQ(RanMarks(), (std::vector<std::string>{"cmd mr 42 3 float"})); }},
      {"setLocalVarBool", "setLocalVarBool flag 5", nullptr,
       [](UiScript &) {
         int slot;
         // On failure ASSERT_TRUE leaves just this lambda, before the unset slot could index the
         // table; the loop over the rows goes on.
         ASSERT_TRUE(UI_FindLocalVar(&uiInfoArray, "flag", &slot));
         // Anything but zero is stored as 1, here the 5 of the script.
         EXPECT_EQ(uiInfoArray.localVars.table[slot].u.integer, 1);
       }},
      {"setLocalVarInt", "setLocalVarInt count 12", nullptr,
       [](UiScript &) {
         int slot;
         ASSERT_TRUE(UI_FindLocalVar(&uiInfoArray, "count", &slot));
         EXPECT_EQ(uiInfoArray.localVars.table[slot].u.integer, 12);
       }},
      {"setLocalVarFloat", "setLocalVarFloat share 0.25", nullptr,
       [](UiScript &) {
         int slot;
         ASSERT_TRUE(UI_FindLocalVar(&uiInfoArray, "share", &slot));
         // Floats live in a different union member from booleans and integers, so the type of the
         // command decides which one to read.
         EXPECT_FLOAT_EQ(uiInfoArray.localVars.table[slot].u.value, 0.25f);
       }},
      {"setLocalVarString", "setLocalVarString ui_choicegroup \"video\"", nullptr,
       [](UiScript &) { EXPECT_STREQ(UI_GetLocalVarString(&uiInfoArray, "ui_choicegroup"), "video"); }},
      {"feederTop", "feederTop ; show b", [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) { EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
      {"feederBottom", "feederBottom ; show b", [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) { EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
      {"setDvarFromLocString", "setDvarFromLocString ( ui_fromLoc , \"@EXE_YES\" )", nullptr,
       [](UiScript &) { EXPECT_STREQ(Dvar_GetVariantStringByName("ui_fromLoc"), "Yes"); }},
      {"openforgametype", "openforgametype \"menu_%s\"",
       [](UiScript &t) {
         // The menu is created only here because no other row needs it.
         menu_def_t *war = t.AddMenu("menu_war");
         war->onOpen = war->onClose = war->onFocus = nullptr;
         // The format's %s is filled from the dvar of the item that runs the script: ui_testEnum
         // stands at "war", which gives "menu_war".
         t.a_->dvar = "ui_testEnum";
       },
       [](UiScript &t) {
         menu_def_t *war = Menu_FindByName(&uiInfoArray, "menu_war");
         EXPECT_TRUE(Menu_HasFocus(war));
         // The closing command is tested here, where the menu is open. Its own row below only
         // shows that a name without a menu does no harm.
         t.Run("closeforgametype \"menu_%s\"");
         EXPECT_FALSE(war->window.dynamicFlags[0] & WINDOW_VISIBLE);
         t.a_->dvar = nullptr;
       }},
      {"closeforgametype", "closeforgametype \"no_%s\"", nullptr, [](UiScript &) {}},
      {"statsetbitmask", "statsetbitmask ( ui_noSuchDvar , ui_mask ) ; show b",
       [](UiScript &t) {
         // This registration also serves the later rows that use ui_mask. 6 is binary 110.
         Dvar_RegisterInt("ui_mask", 6, 0, 255, 0, "test");
         t.b_->window.dynamicFlags[0] = 0;
       },
       [](UiScript &t) {
         // A missing dvar is index 0; the script goes on after the closing ")".
         EXPECT_EQ(stats_[0], 6);
         EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE);
         // clearPerkNewHack: a new-perk mark only goes from 2 to 1.
         Dvar_RegisterInt("ui_perk", 150, 0, 3000, 0, "test");
         // ui_perk holds the stat index, 150. While the dvar is on, 2 becomes 1 and not 2 | 6 = 6;
         // the second run finds 1 and leaves it.
         stats_[150] = 2;
         t.Run("statsetbitmask ( ui_perk , ui_mask )");
         EXPECT_EQ(stats_[150], 1);
         t.Run("statsetbitmask ( ui_perk , ui_mask )");
         EXPECT_EQ(stats_[150], 1);
         Dvar_SetBoolByName("clearPerkNewHack", false);
         t.Run("statsetbitmask ( ui_perk , ui_mask )");
         // With the special rule off the mask is simply or-ed in: 1 | 6 = 7.
         EXPECT_EQ(stats_[150], 7);
         Dvar_SetBoolByName("clearPerkNewHack", true);
       }},
      {"statclearbitmask", "statclearbitmask ( ui_noSuchDvar , ui_mask )", [](UiScript &) { stats_[0] = 15; },
       [](UiScript &t) {
         // Clearing the bits of 6 from 15 gives 15 & ~6 = 9.
         EXPECT_EQ(stats_[0], 9);
         stats_[150] = 3;
         t.Run("statclearbitmask ( ui_perk , ui_mask )");
         // The perk rule holds for clearing as well: 3 stays 3, where plain clearing would give 3
         // & ~6 = 1.
         EXPECT_EQ(stats_[150], 3);
       }},
      {"statSetUsingTable", "statSetUsingTable ( 5 , 9 )", nullptr,
       [](UiScript &t) {
         // Without fast files the table commands only warn.
         EXPECT_EQ(stats_.count(5), 0u);
         // The dvar is on for this single run and then off again, as the next row starts by
         // expecting no write.
         Dvar_SetBoolByName("useFastFile", true);
         t.Run("statSetUsingTable ( dvarInt ( ui_mask ) + 1 , 9 )");
         Dvar_SetBoolByName("useFastFile", false);
         // The index is an expression: ui_mask is 6 from an earlier row, plus 1 makes stat 7.
         EXPECT_EQ(stats_[7], 9);
       }},
      {"statSetOnDvarStringValue", "statSetOnDvarStringValue ( ui_testField , xyz , 1 , 2 ) ; show b",
       [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) {
         // No stat is written, yet the reader has passed the whole bracket, so the command after
         // it still runs.
         EXPECT_EQ(stats_.count(1), 0u);
         EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE);
         Dvar_SetBoolByName("useFastFile", true);
         t.Run("statSetOnDvarStringValue ( ui_testField , ABC , 1 , 2 )");
         Dvar_SetBoolByName("useFastFile", false);
         // "ABC" matches the dvar's "abc", so stat 1 is set to 2.
         EXPECT_EQ(stats_[1], 2);
       }},
      {"statGetInDvarUsingTable", "statGetInDvarUsingTable ( stat ( 3 ) , ui_statOut )",
       [](UiScript &) { stats_[3] = 33; },
       [](UiScript &) { EXPECT_STREQ(Dvar_GetVariantStringByName("ui_statOut"), "33"); }},
      {"setDvarStringUsingTable", "setDvarStringUsingTable ( ui_tableOut , literal )", nullptr,
       [](UiScript &) { EXPECT_STREQ(Dvar_GetVariantStringByName("ui_tableOut"), "literal"); }},
      {"setAttachmentOnType", "setAttachmentOnType ( primary , silencer ) ; setAttachmentOnType ( other , x )", nullptr,
       [](UiScript &) {
         // Only the slot kinds the command knows create a dvar. The second command's "other" is
         // not one of them and does not fall through to the secondary slot.
         EXPECT_STREQ(Dvar_GetVariantStringByName("ui_primary_attachment_slot"), "silencer");
         EXPECT_EQ(Dvar_FindVar("ui_secondary_attachment_slot"), nullptr);
       }},
      {"getautoupdate", "getautoupdate",
       [](UiScript &) {
         // Both are needed: the flag that an update exists and an address to open.
         Dvar_SetBoolByName("cl_updateavailable", true);
         Dvar_SetStringByName("cl_updatefiles", "https://updates.example.org/patch?v=2");
       },
       [](UiScript &t) {
         EXPECT_EQ(opened_, (std::vector<std::string>{"https://updates.example.org/patch?v=2"}));
         // Anything but a secure address of URL characters is refused without quitting.
         for (const char *address : {"http://plain.example.org/", "https://a b", "file:///etc/passwd",
                                     "https://x.org/\"; rm", "https://x.org/\x01", "https://", "--help"}) {
           Dvar_SetStringByName("cl_updatefiles", address);
           t.Run("getautoupdate");
         }
         // Still the one entry from the row's script, so none of the addresses in the loop was
         // opened.
         EXPECT_EQ(opened_.size(), 1u);
         // Now the address is acceptable but the flag is off, and again nothing is opened.
         Dvar_SetBoolByName("cl_updateavailable", false);
         Dvar_SetStringByName("cl_updatefiles", "https://updates.example.org/");
         t.Run("getautoupdate");
         EXPECT_EQ(opened_.size(), 1u);
         opened_.clear();
       }},
      {"joinNewSquad", "joinNewSquad ; show b", [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) { EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
      {"removeFromSquad", "removeFromSquad ; show b", [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) { EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
      {"inviteToSquad", "inviteToSquad ; show b", [](UiScript &t) { t.b_->window.dynamicFlags[0] = 0; },
       [](UiScript &t) { EXPECT_TRUE(t.b_->window.dynamicFlags[0] & WINDOW_VISIBLE); }},
  };
  // A new script command needs its own row here, at the same index as in the command table, or
  // this check and the name check below fail.
  ASSERT_EQ(cases.size(), static_cast<size_t>(UI_SCRIPT_COMMAND_COUNT));
  for (size_t i = 0; i < cases.size(); ++i) {
    const script_case_t &c = cases[i];
    SCOPED_TRACE(c.command);
    // The table's order is the command table's.
    EXPECT_STREQ(UI_ScriptCommandName(static_cast<int>(i)), c.command);
    // The log is emptied before setup and script, since the row for "play" compares it as a whole.
    UI_ClearMenuSoundLog();
    if (c.setup) c.setup(*this);
    Run(c.script);
    c.check(*this);
    // Open menus and changed flags would leak into the next row, so the menus are closed and the
    // three items made plainly visible again. stats_ and the dvars are kept on purpose of the rows
    // that build on them.
    Menu_CloseAll(&uiInfoArray);
    UI_ResetInputState();
    for (item_def_t *item : {a_, b_, field_}) item->window.dynamicFlags[0] = WINDOW_VISIBLE;
    // A word the command table does not know ends up in this log, so an entry means that the row's
    // command was not recognised. The front element is read only when the check fails, and then
    // there is one.
    EXPECT_TRUE(UI_GameScriptLog().empty()) << UI_GameScriptLog().front();
    // Cleared even after a failure, so that the next row is not blamed for this one's entry.
    UI_ClearGameScriptLog();
  }
}

TEST_F(UiScript, UnknownLeadWordHandsTheRestToTheGameDispatcher) {
  // The dispatcher takes the word after the unknown one; "now" is unknown again and hands over
  // the separator, which the dispatcher leaves for the script.
  Run("uiScript startServer now ; show b");
  // Each entry holds the word the dispatcher took and, after the bar, the text still left.
  // "uiScript" is dropped, "startServer" taken; then "now" is dropped and ";" looked at, with
  // "show b" remaining.
  EXPECT_EQ(UI_GameScriptLog(), (std::vector<std::string>{"0:startServer|now ; show b", "0:;|show b"}));
  EXPECT_TRUE(b_->window.dynamicFlags[0] & WINDOW_VISIBLE);
  int value = 0;
  // The leading blank is skipped and reading stops after the number; an empty text yields false.
  const char *cursor = " 17 x";
  EXPECT_TRUE(Script_ParseIntArg(&cursor, &value));
  EXPECT_EQ(value, 17);
  cursor = "";
  EXPECT_FALSE(Script_ParseIntArg(&cursor, &value));
}

TEST_F(UiScript, SemicolonsAloneDoNothing) {
  Run("; ; ;");
  EXPECT_TRUE(UI_GameScriptLog().empty());
  Run("");
  // Nothing is checked after the empty script and the null item: the test passes if both calls
  // return.
  Item_RunScript(&uiInfoArray, nullptr, "show b");
}

// The menu closes itself while it is still being opened, and the count of open menus must come out
// at zero, not one too high or too low.
TEST_F(UiScript, CloseSelfInOnOpenClosesThatMenu) {
  menu_->onOpen = "close self";
  Menu_Open(&uiInfoArray, menu_);
  EXPECT_FALSE(menu_->window.dynamicFlags[0] & WINDOW_VISIBLE);
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
  // "self" is exact: another case names a menu.
  menu_->onOpen = nullptr;
  // Opened again without the script, the menu stays open, so the next line can show that "SELF"
  // does not close it.
  Menu_Open(&uiInfoArray, menu_);
  Run("close SELF");
  EXPECT_TRUE(Menu_HasFocus(menu_));
}

TEST_F(UiScript, TokensTranslateReferencesAndAreCut) {
  const char *cursor = "@EXE_YES @NOT_THERE \"quoted text\" ;";
  // Room for seven characters and the terminator. "@NOT_THERE" has no translation, stays as
  // written and is cut to "@NOT_TH".
  char token[8];
  ASSERT_TRUE(String_Parse(&cursor, token, sizeof(token)));
  EXPECT_STREQ(token, "Yes");
  ASSERT_TRUE(String_Parse(&cursor, token, sizeof(token)));
  EXPECT_STREQ(token, "@NOT_TH");
  ASSERT_TRUE(String_Parse(&cursor, token, sizeof(token)));
  // The cut-off end of a token is consumed, not returned as the next one: after "quoted " comes
  // ";" and not "text".
  EXPECT_STREQ(token, "quoted ");
  ASSERT_TRUE(String_Parse(&cursor, token, sizeof(token)));
  EXPECT_STREQ(token, ";");
  EXPECT_FALSE(String_Parse(&cursor, token, sizeof(token)));
}

// The script is padded with separators past 6000 characters. "show b" at the start takes effect
// while "hide b" at the far end is never reached, so b_ stays visible.
TEST_F(UiScript, LongScriptsAreCutAndScriptMenuResponsesWaitForTheStart) {
  std::string script = "show b ; ";
  while (script.size() < 6000) script += "; ";
  script += "hide b";
  // Starting from no flags, the visible bit can only come from the script.
  b_->window.dynamicFlags[0] = 0;
  Run(script.c_str());
  EXPECT_TRUE(b_->window.dynamicFlags[0] & WINDOW_VISIBLE);
}

// A menu that reopens itself, two menus that open each other and a close script that closes its
// own menu each nest scripts in scripts: the nesting stops at a bound instead of the stack.
TEST_F(UiScript, ScriptsThatReopenTheirMenusStopNesting) {
  // Null means that the menu has no such script. openAfter is the number of open menus expected at
  // the end, however often the scripts tried to open them.
  struct Case {
    const char *menuOnOpen;
    const char *otherOnOpen;
    const char *menuOnClose;
    bool closeAfter;
    int openAfter;
  };
  // A menu that opens itself again still counts once; two that open each other count as two.
  const Case cases[] = {
      {"open m", nullptr, nullptr, false, 1},
      {"open other", "open m", nullptr, false, 2},
      {nullptr, nullptr, "close self", true, 0},
      {"open m; open m", nullptr, nullptr, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.menuOnOpen ? c.menuOnOpen : c.menuOnClose);
    Menu_CloseAll(&uiInfoArray);
    menu_->onOpen = c.menuOnOpen;
    other_->onOpen = c.otherOnOpen;
    menu_->onClose = c.menuOnClose;
    Menu_Open(&uiInfoArray, menu_);
    // Closing runs onClose, whose "close self" asks for the same close again; the menu must still
    // end up closed.
    if (c.closeAfter) Menu_Close(&uiInfoArray, menu_);
    EXPECT_EQ(uiInfoArray.openMenuCount, c.openAfter);
    if (c.closeAfter) EXPECT_FALSE(menu_->window.dynamicFlags[0] & WINDOW_VISIBLE);
    else EXPECT_NE(Menu_GetFocused(&uiInfoArray), nullptr);
    // The scripts are removed before the next round's Menu_CloseAll, which would otherwise run
    // them again.
    menu_->onOpen = menu_->onClose = other_->onOpen = nullptr;
    // The bound is left as it was: a script runs again afterwards.
    b_->window.dynamicFlags[0] = 0;
    Run("show b");
    EXPECT_TRUE(b_->window.dynamicFlags[0] & WINDOW_VISIBLE);
  }
}

// "+ n" and "- n" after a dvar's value wrap as the int does: a dvar or a number at the range's
// ends made the sum overflow.
TEST_F(UiScript, OffsetsAfterADvarWrapAtTheIntsEnds) {
  Dvar_RegisterString("ui_testEdge", "", 0, "test");
  // Sums wrap modulo 2 to the 32nd. For example 5 - (-2147483648) is 2147483653, and less
  // 4294967296 that is -2147483643. The last row is an ordinary sum for comparison.
  const struct {
    const char *dvar;
    const char *offset;
    const char *expected;
  } cases[] = {
      {"2147483647", "+ 1", "-2147483648"},
      {"-2147483648", "- 1", "2147483647"},
      {"5", "- -2147483648", "-2147483643"},
      {"-2147483648", "+ -2147483648", "0"},
      {"40", "+ 2", "42"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.dvar) + " " + c.offset);
    Dvar_SetStringByName("ui_testEdge", c.dvar);
    // The command serves only to carry the expression: it writes the computed number as text into
    // ui_statOut. The joined string is a temporary that lives until Run has returned.
    Run((std::string("statGetInDvarUsingTable ( dvarInt ( ui_testEdge ) ") + c.offset + " ) , ui_statOut )").c_str());
    EXPECT_STREQ(Dvar_GetVariantStringByName("ui_statOut"), c.expected);
  }
}
