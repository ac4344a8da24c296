// Destructible definition and piece files: the fields they fill, sparse pieces, every refused file
// with its message, the size limits, and the stage a piece shows at a health.
#include <gtest/gtest.h>

#include <string>

#include "destructible_test_support.h"
#include "fixtures/print_capture.h"

namespace {
using destructible_test::DestructibleFiles;
using destructible_test::WriteDef;
using destructible_test::WritePiece;

using DestructibleDefTest = DestructibleFiles;

// Each test writes small definition and piece files into the fixture's temporary game folder, then
// looks the definition up by name with Destructible_FindDef and checks the record it gets. The
// look-up reads the definition and the piece files it names, so all of them must be on disk by
// then. A refusal shows as a null result, often with printed text, so tests that check the text
// open a PrintCapture before the look-up. Models come from the fixture's ModelStore, which gives
// one for a name unless it starts with "missing".
const char kDoorPiece[] =
    "\\model\\door_pristine\\breakHealth\\50\\breakNotify\\door_hit\\loopSound\\creak"
    "\\modelD1\\door_broken\\breakHealthD1\\0\\explosiveDamageOnlyD1\\1\\spawnModel1D1\\phys_chunk"
    "\\spawnModel2D1\\phys_splinter";

// In a piece file a key without a suffix belongs to stage 0 and a key ending in D1 to stage 1, so
// kDoorPiece fills two stages and leaves stage 2 empty.
TEST_F(DestructibleDefTest, ReadsTheDefinitionItsPiecesAndTheirStages) {
  WritePiece("door", kDoorPiece);
  WritePiece("frame", "\\model\\frame_pristine");
  // Piece keys carry the piece's number, as a prefix or a suffix. Health and the two damage scales
  // are stored as written, while parentDamage and damageEntity are percentages stored as
  // fractions: 50 becomes 0.5 and 25 becomes 0.25. The unknown key at the end must not make the
  // load fail.
  WriteDef("shed",
           "\\clientOnly\\1\\pristineModel\\shed_pristine\\piece0\\frame\\piece0Health\\300"
           "\\piece1\\door\\piece1Health\\100\\piece1AttachBone\\TAG_Door\\parentPiece1\\0\\parentDamage1\\50"
           "\\bulletDamageScale1\\1.5\\explosiveDamageScale1\\2\\damageEntity1\\25\\pieceLabel1\\Shed_Door"
           "\\unknownKey\\7");
  const DestructibleDef *def = Destructible_FindDef("shed");
  ASSERT_NE(def, nullptr);
  EXPECT_STREQ(def->name, "shed");
  EXPECT_TRUE(def->clientOnly);
  EXPECT_TRUE(Destructible_IsClientSide("shed"));
  ASSERT_EQ(def->numPieces, 2);
  EXPECT_STREQ(def->pristineModel->name, "shed_pristine");
  EXPECT_STREQ(def->pieces[0].stages[0].model->name, "frame_pristine");
  EXPECT_EQ(Destructible_GetPieceValues(&def->pieces[0]).health, 300);

  const destructible_piece_t &door = def->pieces[1];
  const destructible_piece_values_t v = Destructible_GetPieceValues(&door);
  EXPECT_EQ(v.health, 100);
  EXPECT_EQ(v.parentPiece, 0);
  EXPECT_FLOAT_EQ(v.parentDamage, 0.5f);
  EXPECT_FLOAT_EQ(v.bulletDamageScale, 1.5f);
  EXPECT_FLOAT_EQ(v.explosiveDamageScale, 2.0f);
  EXPECT_FLOAT_EQ(v.damageEntity, 0.25f);
  EXPECT_STREQ(door.attachBone, "TAG_Door");
  // The bone text keeps its capitals, but its script string is the lowercase one, which the
  // fixture interned in SetUp.
  EXPECT_EQ(door.attachBoneName, Scr_FindLowercaseString("tag_door", SCRIPTINSTANCE_SERVER));
  EXPECT_EQ(door.pieceLabel, Scr_FindLowercaseString("shed_door", SCRIPTINSTANCE_SERVER));
  // Without this check the comparison above would also pass if the label had never been interned
  // and both sides were 0.
  EXPECT_NE(door.pieceLabel, 0);
  EXPECT_STREQ(door.stages[0].model->name, "door_pristine");
  // breakHealth is a percentage too: 50 in the file is 0.5 here.
  EXPECT_FLOAT_EQ(Destructible_GetStageBreakHealth(&door.stages[0]), 0.5f);
  EXPECT_STREQ(door.stages[0].breakNotify, "door_hit");
  EXPECT_STREQ(door.stages[0].loopSound, "creak");
  EXPECT_EQ(Destructible_GetStageFlags(&door.stages[0]), 0);
  EXPECT_EQ(Destructible_GetStageFlags(&door.stages[1]), DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY);
  EXPECT_STREQ(door.stages[1].spawnModel[0]->name, "phys_chunk");
  EXPECT_STREQ(door.stages[1].spawnModel[1]->name, "phys_splinter");
  EXPECT_EQ(door.stages[1].spawnModel[2], nullptr);
  EXPECT_EQ(door.stages[2].model, nullptr);

  // A second look-up reads nothing from disk.
  WriteDef("shed", "garbage");
  // The rewritten body names no pieces, so reading it again could not give this filled record.
  // Comparing pointers shows that the first one is reused.
  EXPECT_EQ(Destructible_FindDef("shed"), def);
}

TEST_F(DestructibleDefTest, SparsePiecesAndKeysPastThePieceCount) {
  WritePiece("base", "\\model\\base_pristine");
  WritePiece("lamp", "\\model\\lamp_pristine");
  WriteDef("sparse", "\\piece0\\base\\piece0Health\\10\\piece5\\lamp\\piece5Health\\20\\piece7Health\\99");
  const DestructibleDef *def = Destructible_FindDef("sparse");
  ASSERT_NE(def, nullptr);
  // The count is the highest numbered piece file plus one, so piece5 gives 6 although only two
  // pieces are named. piece7Health names no file and does not raise it.
  ASSERT_EQ(def->numPieces, 6);
  EXPECT_FALSE(def->clientOnly);
  EXPECT_FALSE(Destructible_IsClientSide("sparse"));
  // The gaps between piece 0 and piece 5 stay in the array with no stages, so they report -1 even
  // at a high health.
  for (int p = 1; p <= 4; ++p) EXPECT_EQ(Destructible_GetPieceStage(def, p, 1000), -1) << p;
  EXPECT_EQ(Destructible_GetPieceValues(&def->pieces[5]).health, 20);
  EXPECT_EQ(Destructible_GetPieceStage(def, 5, 20), 0);

  WriteDef("two", "\\piece0\\base\\piece1\\lamp\\piece2Health\\5");
  const DestructibleDef *two = Destructible_FindDef("two");
  ASSERT_NE(two, nullptr);
  // piece2Health lies just past the last named piece, the nearest index at which a stray key could
  // wrongly raise the count.
  EXPECT_EQ(two->numPieces, 2);
}

TEST_F(DestructibleDefTest, RefusedFilesPrintTheirErrorAndGiveNone) {
  WritePiece("ok", "\\model\\ok_pristine");
  // This piece has a valid header and a stage value but no model. As piece 0 it makes the whole
  // definition fail, even with a good piece 1 beside it.
  WritePiece("no_model", "\\breakHealth\\10");
  struct Case {
    const char *name;
    const char *file;  // null: no file is written
    // A null message means that only the null result is checked, not what is printed.
    const char *message;
  } cases[] = {
      {"absent", nullptr, "ERROR: destructible 'absent' not found\n"},
      {"wrong_header", "DESTRUCTIBLEDEX\\piece0\\ok", "ERROR: file [wrong_header] is not a destructible file\n"},
      {"short", "DESTRUCT", "ERROR: file [short] is not a destructible file\n"},
      {"semicolon", "DESTRUCTIBLEDEF\\piece0\\ok;quit", "ERROR: destructible file [semicolon] is not valid\n"},
      {"quote", "DESTRUCTIBLEDEF\\piece0\\\"ok", "ERROR: destructible file [quote] is not valid\n"},
      {"no_pieces", "DESTRUCTIBLEDEF\\clientOnly\\1", nullptr},
      {"base_without_model", "DESTRUCTIBLEDEF\\piece0\\no_model\\piece1\\ok", nullptr},
      {"missing_piece_file", "DESTRUCTIBLEDEF\\piece0\\nosuchpiece", "ERROR: destructible piece 'nosuchpiece' not found\n"},
      {"unregistered_pristine", "DESTRUCTIBLEDEF\\pristineModel\\missing_shed\\piece0\\ok", nullptr},
  };
  for (const Case &c : cases) {
    // The text is written raw because WriteDef would put the right header in front, and some of
    // these cases need a wrong or cut-off one.
    if (c.file) destructible_test::WriteText(std::string("destructibledef/") + c.name, c.file);
    PrintCapture capture;
    EXPECT_EQ(Destructible_FindDef(c.name), nullptr) << c.name;
    if (c.message) {
      EXPECT_NE(capture.Text().find(c.message), std::string::npos) << c.name << ": " << capture.Text();
    }
  }
  // Nothing is cached for a refused name: once the file is right it loads.
  WriteDef("absent", "\\piece0\\ok");
  EXPECT_NE(Destructible_FindDef("absent"), nullptr);
  // An empty or null name must give null rather than crash or match a record.
  EXPECT_EQ(Destructible_FindDef(""), nullptr);
  EXPECT_EQ(Destructible_FindDef(nullptr), nullptr);
}

TEST_F(DestructibleDefTest, BodySizeLimitsAndLongNames) {
  WritePiece("ok", "\\model\\ok_pristine");
  const std::string keys = "\\piece0\\ok\\pad\\";
  // Puts all the padding into one value: a body of 9000 leaves 8985 characters after the 15 of the
  // keys. The body must be at least as long as the keys, or the unsigned subtraction wraps.
  auto padded = [&](size_t body) { return keys + std::string(body - keys.size(), 'x'); };
  // The pad value runs longer than an info string's value may: refused as not valid rather than
  // ending the level.
  const std::string shortKeys = "\\piece0\\ok";
  // Reaches an exact size with many short pairs, so only the total length can be refused. Each
  // pair is 10 characters: for 16383 the loop stops at 16380 and three y's lengthen the last
  // value. The size leaves out the header, which WriteDef adds.
  auto padMany = [&](size_t body) {
    std::string text = shortKeys;
    while (text.size() + 10 <= body) text += "\\k\\1234567";
    return text + std::string(body - text.size(), 'y');
  };
  // 16383 is the largest body that loads, and one character more is refused as too big.
  WriteDef("fits", padMany(16383));
  EXPECT_NE(Destructible_FindDef("fits"), nullptr);
  WriteDef("too_big", padMany(16384));
  {
    PrintCapture capture;
    EXPECT_EQ(Destructible_FindDef("too_big"), nullptr);
    EXPECT_NE(capture.Text().find("ERROR: destructible file [too_big] is too big\n"), std::string::npos);
  }
  WriteDef("long_run", padded(9000));
  {
    PrintCapture capture;
    EXPECT_EQ(Destructible_FindDef("long_run"), nullptr);
    EXPECT_NE(capture.Text().find("ERROR: destructible file [long_run] is not valid\n"), std::string::npos);
  }
  // Pieces: 8191 bytes load, 8192 are too big (and that piece stays empty).
  auto pieceBody = [](size_t body) {
    std::string text = "\\model\\p";
    while (text.size() + 10 <= body) text += "\\k\\1234567";
    return text + std::string(body - text.size(), 'y');
  };
  WritePiece("p_fits", pieceBody(8191));
  WritePiece("p_big", pieceBody(8192));
  WriteDef("pieces", "\\piece0\\p_fits\\piece1\\p_big");
  PrintCapture capture;
  const DestructibleDef *def = Destructible_FindDef("pieces");
  ASSERT_NE(def, nullptr);
  EXPECT_NE(capture.Text().find("ERROR: destructible piece file [p_big] is to big\n"), std::string::npos);
  // An oversized piece 1 costs only that piece, and the definition still loads because piece 0 has
  // its model.
  EXPECT_EQ(def->pieces[1].stages[0].model, nullptr);

  // With the 16 characters of the folder prefix the path comes to 76, which is over the file name
  // limit. The message is matched at its start and end only, so how much of the name it prints is
  // left open.
  const std::string longName(60, 'n');
  PrintCapture longCapture;
  EXPECT_EQ(Destructible_FindDef(longName.c_str()), nullptr);
  EXPECT_NE(longCapture.Text().find("ERROR: filename 'destructibledef/nnn"), std::string::npos);
  EXPECT_NE(longCapture.Text().find("' too long\n"), std::string::npos);
}

TEST_F(DestructibleDefTest, AnAttachBoneWithoutScriptStringIsReported) {
  WritePiece("ok", "\\model\\ok_pristine");
  // The fixture starts the string pools only if they are not ready, so strings can outlive the
  // test that interned them. This bone name must therefore not be interned by any other test.
  WriteDef("bones", "\\piece0\\ok\\piece1\\ok\\piece1AttachBone\\tag_never_interned_anywhere");
  PrintCapture capture;
  const DestructibleDef *def = Destructible_FindDef("bones");
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->pieces[1].attachBoneName, 0);
  EXPECT_NE(capture.Text().find("ERROR: attach bone 'tag_never_interned_anywhere' not found for destructiblePiece w/ "
                                "model 'ok_pristine'\n"),
            std::string::npos)
      << capture.Text();
}

TEST_F(DestructibleDefTest, StageOfAPieceAtAHealth) {
  WritePiece("three", "\\model\\a\\breakHealth\\50\\modelD1\\b\\breakHealthD1\\20\\modelD2\\c\\breakHealthD2\\0");
  WritePiece("five",
             "\\model\\a\\breakHealth\\80\\modelD1\\b\\breakHealthD1\\60\\modelD2\\c\\breakHealthD2\\40"
             "\\modelD3\\d\\breakHealthD3\\20\\modelD4\\e\\breakHealthD4\\10");
  // Pieces 0 and 1 share one file and one health, so any difference between them comes from piece
  // 0 being the base.
  WriteDef("stages", "\\piece0\\three\\piece0Health\\100\\piece1\\three\\piece1Health\\100"
                     "\\piece2\\five\\piece2Health\\100");
  const DestructibleDef *def = Destructible_FindDef("stages");
  ASSERT_NE(def, nullptr);
  struct Case {
    // The stage is an index, or -1 when the piece shows nothing. A stage lasts while health
    // divided by full health is at least its breakHealth: 50 of 100 still shows stage 0, and 49
    // moves on to stage 1.
    int piece, health, stage;
  } cases[] = {
      {1, 100, 0}, {1, 50, 0}, {1, 49, 1}, {1, 20, 1}, {1, 19, 2}, {1, 0, 2},
      // A stage with breakHealth 0 shows until the health falls below 0.
      {1, -1, -1},
      // The base piece keeps showing its last stage.
      {0, -1, 2},
      {2, 80, 0}, {2, 79, 1}, {2, 39, 3}, {2, 10, 4}, {2, 9, -1}, {2, -1, -1},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Destructible_GetPieceStage(def, c.piece, c.health), c.stage) << c.piece << " at " << c.health;
}

}  // namespace
