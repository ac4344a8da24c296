#pragma once
// The frame's render commands: the byte list the front end fills, the records of each command id
// as the executor reads them, the two frame records and the back end's 2-D batch.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/r_debug.h"

struct material_t;
struct font_t;
struct gfx_frame_surfaces_t;
struct gfx_view_info_t;

enum gfx_cmd_id_t : uint16_t {
  RC_END_OF_LIST = 0,
  RC_SET_MATERIAL_COLOR = 1,
  RC_SAVE_SCREEN = 2,
  RC_STAMP_SAVED_SCREEN = 3,
  RC_CLEAR_SCREEN = 4,
  RC_SET_VIEWPORT = 5,
  RC_STRETCH_PIC = 6,
  RC_STRETCH_PIC_FLIP_ST = 7,
  RC_STRETCH_PIC_ROTATE_XY = 8,
  RC_STRETCH_PIC_ROTATE_ST = 9,
  RC_DRAW_RAW_IMAGE = 10,
  RC_DRAW_QUAD_PIC = 11,
  RC_DRAW_FULL_SCREEN_QUAD = 12,
  RC_DRAW_TEXT_2D = 13,
  RC_DRAW_TEXT_3D = 14,
  RC_DRAW_SAVED_SCREEN_FADING = 15,
  RC_DRAW_SAVED_SCREEN_TINTED = 16,
  RC_DRAW_POINTS = 17,
  RC_DRAW_LINES = 18,
  RC_DRAW_TRIANGLES = 19,
  RC_DRAW_QUAD_LIST = 20,
  RC_PROJECTION_SET = 21,
  RC_COUNT = 22,
};

// Materials and fonts are stored in commands as 32-bit indices into tables that only grow while
// the renderer runs (a command is sized for 4-byte references); 0 is none.
uint32_t R_CmdMaterialRef(material_t *material);
material_t *R_CmdMaterial(uint32_t ref);
uint32_t R_CmdFontRef(font_t *font);
font_t *R_CmdFont(uint32_t ref);
// The fonts went (their registry was cleared): commands still holding their references draw no
// text, and the references start again.
void R_ForgetCmdFontRefs();
// The materials go (the renderer stops): the references start again, so that a command or console
// text still holding one draws nothing or a material of the next start, never a freed one.
void R_ForgetCmdMaterialRefs();

// A built-in material by name without loading anything: null before the materials exist.
material_t *R_FindBuiltinMaterial(const char *name);

// The material reference of an icon escape's four last bytes.
uint32_t R_TextIconRef(const char *bytes);

struct gfx_cmd_header_t {
  uint16_t id;
  uint16_t byteSize;
};
struct gfx_cmd_set_material_color_t {
  gfx_cmd_header_t header;
  float color[4];
};
struct gfx_cmd_save_screen_t {
  gfx_cmd_header_t header;
  int slot;
};
struct gfx_cmd_stamp_saved_screen_t {
  gfx_cmd_header_t header;
  int unused[4];
  int slot;
};
struct gfx_cmd_clear_screen_t {
  gfx_cmd_header_t header;
  uint8_t whichToClear;  // 0x1 colour, 0x2 depth, 0x4 stencil
  uint8_t stencil;
  uint8_t pad[2];
  float depth;
  float color[4];
};
struct gfx_cmd_set_viewport_t {
  gfx_cmd_header_t header;
  int x, y, width, height;
};
struct gfx_cmd_stretch_pic_t {
  gfx_cmd_header_t header;
  uint32_t material;
  float x, y, w, h;
  float s0, t0, s1, t1;
  uint32_t color;
};
struct gfx_cmd_stretch_pic_rotate_xy_t {
  gfx_cmd_header_t header;
  uint32_t material;
  float x, y, w, h;
  float s0, t0, s1, t1;
  uint32_t color;
  float rotation;
};
struct gfx_cmd_stretch_pic_rotate_st_t {
  gfx_cmd_header_t header;
  uint32_t material;
  float x, y, w, h;
  float centerS, centerT, radiusST, scaleFinalS, scaleFinalT;
  uint32_t color;
  float rotation;
};
// The pixels are referenced by a native pointer (nothing in this program adds the command).
struct gfx_cmd_draw_raw_image_t {
  gfx_cmd_header_t header;
  int x, y, width, height;
  int columns, rows;
  uint8_t pixels[8];  // a pointer to columns x rows of R, G, B, A (unaligned: read by copy)
};
struct gfx_cmd_draw_quad_pic_t {
  gfx_cmd_header_t header;
  uint32_t material;
  float verts[4][2];
  uint32_t color;
};
struct gfx_cmd_draw_full_screen_quad_t {
  gfx_cmd_header_t header;
  uint32_t material;
  float s0, t0, s1, t1;
  uint32_t color;
};
constexpr int GFX_TEXT_CMD_FIXED = 80;
struct gfx_cmd_draw_text_t {
  gfx_cmd_header_t header;
  float x, y;
  float rotation;
  uint32_t font;
  float xScale, yScale;
  uint32_t color;
  int maxChars;
  uint32_t renderFlags;
  int cursorPos;
  char cursorLetter;
  uint8_t pad[3];
  uint32_t glowForceColor;
  int fxBirthTime;
  int fxLetterTime;
  int fxDecayStartTime;
  int fxDecayDuration;
  uint32_t fxMaterial;
  uint32_t fxMaterialGlow;
  float padding;  // the effect scale
  char text[4];   // NUL-terminated, filling the command
};
constexpr uint32_t TEXT_RENDERFLAG_FORCEMONOSPACE = 0x1;
constexpr uint32_t TEXT_RENDERFLAG_CURSOR = 0x2;
constexpr uint32_t TEXT_RENDERFLAG_DROPSHADOW = 0x4;
constexpr uint32_t TEXT_RENDERFLAG_DROPSHADOW_EXTRA = 0x8;
constexpr uint32_t TEXT_RENDERFLAG_GLOW = 0x10;
constexpr uint32_t TEXT_RENDERFLAG_GLOW_FORCE_COLOR = 0x20;
constexpr uint32_t TEXT_RENDERFLAG_FX_DECODE = 0x40;
constexpr uint32_t TEXT_RENDERFLAG_PADDING = 0x80;
constexpr uint32_t TEXT_RENDERFLAG_SUBTITLETEXT = 0x100;
constexpr uint32_t TEXT_RENDERFLAG_CINEMATIC = 0x200;
constexpr uint32_t TEXT_RENDERFLAG_TYPEWRITER = 0x400;
constexpr uint32_t TEXT_RENDERFLAG_FADEIN = 0x800;
struct gfx_cmd_draw_text_3d_t {
  gfx_cmd_header_t header;
  float org[3];
  uint32_t font;
  float xPixelStep[3];
  float yPixelStep[3];
  uint32_t color;
  char text[4];
};
struct gfx_cmd_draw_saved_screen_fading_t {
  gfx_cmd_header_t header;
  int duration;
  float s, t, ds, dt;
  int slot;
};
struct gfx_cmd_draw_saved_screen_tinted_t {
  gfx_cmd_header_t header;
  float grey, alpha;
  float s, t, ds, dt;
};
struct gfx_point_vert_t {
  float xyz[3];
  uint32_t color;
};
struct gfx_cmd_draw_points_t {
  gfx_cmd_header_t header;
  int16_t pointCount;
  uint8_t size;
  uint8_t dimensions;  // 2 screen, otherwise world
  gfx_point_vert_t verts[1];
};
struct gfx_cmd_draw_lines_t {
  gfx_cmd_header_t header;
  int16_t lineCount;
  uint8_t width;
  uint8_t dimensions;
  gfx_point_vert_t verts[2];
};
struct gfx_cmd_draw_triangles_t {
  gfx_cmd_header_t header;
  uint32_t material;
  int techType;
  uint16_t indexCount;
  int16_t vertexCount;
  // then positions (4 floats), normals (3 floats), colours, texture coordinates (2 floats) per
  // vertex, each array whole, and the 16-bit indices
};
struct gfx_quad_list_vert_t {
  float xy[2];
  float st[2];
  uint32_t color;
};
struct gfx_cmd_draw_quad_list_t {
  gfx_cmd_header_t header;
  uint32_t material;
  int quadCount;
  gfx_quad_list_vert_t verts[4];
};
struct gfx_cmd_projection_set_t {
  gfx_cmd_header_t header;
  int projection;
};

// The smallest size of each command id (variable commands: with no items or text but a NUL).
int R_CmdMinSize(int id);
// Whether a command's size is what its own fields call for (the item counts, a NUL in the text);
// false for an id outside 1..21.
bool R_CmdSizeValid(const gfx_cmd_header_t *cmd, int bytesLeft);

// Capacity of each list: 98,304 bytes x the first start parameter; the last 8,192 are the reserve
// that only the end of a run, save screen and clear may use.
constexpr int GFX_CMD_BUFFER_BASE = 98304;
constexpr int GFX_CMD_RESERVE = 8192;
struct gfx_cmd_list_t {
  uint8_t *base;
  int used;
  int reservedUsed;
  gfx_cmd_header_t *lastCmd;
  int endedUsed;  // `used` when R_EndFrame last rewound the list: the bytes the executor may read
};

constexpr int GFX_MAX_VIEWS = 4;
struct gfx_view_cmds_t {
  const uint8_t *cmds;  // the start of the view's 2-D run, or null
};

// A frame record: filled by the front end, executed by the render thread.
// The code constants the frame start sets for every draw of its record (the default shader input).
constexpr int GFX_SHADER_INPUT_VECTORS = 105;
struct gfx_shader_input_t {
  float vectors[GFX_SHADER_INPUT_VECTORS][4];
};
struct gfx_backend_frame_t {
  int frameCount = 0;
  gfx_cmd_list_t *commands = nullptr;
  const uint8_t *cmds = nullptr;  // the main run; null: no 2-D commands
  int viewInfoCount = 0;
  int viewInfoIndex = 0;
  gfx_view_cmds_t *viewInfo = nullptr;
  uint32_t issueFlags = 0;
  bool nextViewHasNoCommands = false;
  // The scratch region of the record: reserved address space, committed by its users during the
  // frame, decommitted at the switch.
  uint8_t *scratch = nullptr;
  size_t scratchCommitted = 0;
  // The scene's draw surfaces and its scene views (set by the record switch).
  gfx_frame_surfaces_t *surfaces = nullptr;
  gfx_view_info_t *sceneViews = nullptr;
  // Set by the frame start for the back end: the default shader input and the texture-override
  // switch of the pass setup.
  gfx_shader_input_t shaderInput = {};
  bool textureOverride = false;
  // The skinned-vertex buffer of this record's index, its mapped bytes (held from the frame start
  // to the issue; null when not mapped) and the bytes written.
  int skinnedVbIndex = 0;
  uint8_t *skinnedVerts = nullptr;
  uint32_t skinnedVertsUsed = 0;
  gfx_debug_globals_t debugGlobals;
  // The foliage bends and disturbances the render thread reads, copied at the hand-off.
  const struct gfx_foliage_frame_t *foliage = nullptr;
};
// The skinned-vertex buffers and the CPU skinning scratch halves.
constexpr uint32_t GFX_SKINNED_VB_BYTES = 6291456;
constexpr uint32_t GFX_SKINNED_VB_NEARLY_FULL = 5347738;  // 85 % of the buffer
constexpr size_t GFX_SKIN_SCRATCH_BYTES = 1572864;
struct gfx_skinning_state_t {
  bool skinCache, fastSkin;
  bool nearlyFull;  // set at the issue from the record's byte count
  int scratchIndex;
  uint8_t *scratch[2];  // this frame's half is scratch[scratchIndex & 1]
};
const gfx_skinning_state_t &R_SkinningState();
constexpr size_t GFX_FRAME_SCRATCH_BYTES = 6291456;

// The views added to the frame being built (R_EndFrame clears it).
int R_FrontEndViewCount();
void R_SetFrontEndViewCount(int count);
// The front end's record and list; the command-list start-up (both lists, reserved and committed
// as address space) happens on first use.
gfx_backend_frame_t *R_FrontEndFrame();
gfx_cmd_list_t *R_CurrentCmdList();
gfx_cmd_list_t *R_CmdListOf(int index);
int R_CmdListCapacity();
// The list R_EndFrame last ended (null before the first end).
const gfx_cmd_list_t *R_LastEndedCmdList();
// Commits `bytes` of the record's scratch region (rounded up to pages); null when it is full.
void *R_CommitFrameScratch(gfx_backend_frame_t *frame, size_t bytes);
// Rewinds the front end's list (R_EndFrame, abort).
void R_RewindCmdList(gfx_cmd_list_t *list);
// Room for a command of `bytes` in the current list, or null (lastCmd is then null).
void *R_GetCommandBuffer(int id, int bytes);

// --- The back end --------------------------------------------------------------------------------
// The 2-D batch: at most 5,450 vertices and 1,048,576 indices, one material and technique type.
constexpr int TESS_MAX_VERTICES = 5450;
constexpr int TESS_MAX_INDICES = 1048576;
struct gfx_vertex_t {
  float xyzw[4];
  uint32_t color;  // bytes B, G, R, A
  float texCoord[2];
  uint32_t normal;
};
static_assert(sizeof(gfx_vertex_t) == 32, "the batched vertex is 32 bytes");
constexpr uint32_t GFX_PACKED_NORMAL_2D = 0x3FFE7F7F;
struct gfx_tess_t {
  int vertexCount;
  int indexCount;
  material_t *material;
  int techType;
  gfx_vertex_t verts[TESS_MAX_VERTICES];
  uint16_t indices[TESS_MAX_INDICES];
};
extern gfx_tess_t tess;
enum gfx_view_mode_t { VIEW_MODE_NONE = 0, VIEW_MODE_2D = 1, VIEW_MODE_3D = 2, VIEW_MODE_IDENTITY = 3 };
constexpr int SAVED_SCREEN_SLOTS = 4;
struct gfx_backend_state_t {
  int time;  // the back end's clock (ms)
  int viewport[4];
  bool viewportDirty;
  int renderTargetWidth, renderTargetHeight;
  int viewMode;
  int savedScreenTimes[SAVED_SCREEN_SLOTS];
  float materialColor[4];
  int materialColorVersion;
  const gfx_backend_frame_t *frame;
  int drawCount;  // flushed batches this frame
};
extern gfx_backend_state_t backEnd;
// The 2-D viewport as the whole of a render target of that size (the passes that draw over a target).
void RB_SetWholeTargetViewport(int width, int height);

void RB_BeginSurface(material_t *material, int techType);
// The six indices of the quad whose four vertices were written at the batch's vertex count:
// (v + 3, v, v + 2), (v + 2, v, v + 1), or for debug points and lines (v + 1, v, v + 2),
// (v + 2, v, v + 3); the counts advance past it.
void RB_EndQuad(bool debugOrder);
// Draws the batch when it holds indices, then empties it.
void RB_EndTessSurface();
// Makes room for `verts` vertices and `indices` indices under the material with technique type 4.
void RB_CheckTessOverflow(material_t *material, int verts, int indices);
void RB_SetTessTechnique(material_t *material, int techType);
void RB_DrawStretchPic(material_t *material, float x, float y, float w, float h, float s0, float t0, float s1,
                       float t1, uint32_t color);
void RB_DrawStretchPicFlipST(material_t *material, float x, float y, float w, float h, float s0, float t0, float s1,
                             float t1, uint32_t color);
void RB_DrawStretchPicRotate(material_t *material, float x, float y, float w, float h, float s0, float t0,
                             float s1, float t1, float sinAngle, float cosAngle, uint32_t color);
void RB_DrawFullScreenColoredQuad(material_t *material, float s0, float t0, float s1, float t1, uint32_t color);
void RB_Set2D();
void RB_Set3D();
void RB_SetIdentity();
void RB_CopyRenderTargetToImage(int renderTargetId);
// Runs a command run; stops, with one warning, at a malformed command. `end` bounds the run.
void RB_ExecuteRenderCommandsLoop(const uint8_t *cmds, const uint8_t *end);
// Executes the back end's current record's 2-D commands and closes the device scene.
void RB_ExecuteFrameCommands();
// Text (the handler of id 13) and world text (id 14).
void RB_DrawText2D(const gfx_cmd_draw_text_t *cmd, int textBytes);
void RB_DrawText3D(const char *text, int textBytes, font_t *font, const float *org, const float *xStep,
                   const float *yStep, uint32_t color);
// The letters to draw of a text command (colour codes, icons and line breaks not counted).
int R_CountPrintableLetters(const char *text, int textBytes);
// The run-time text colours of "^8" and "^9" (bytes R, G, B, A; the client game sets them).
void RB_TextCodeColor(int digit, uint8_t rgba[4]);
// What the batch flushes drew, kept while logging is on (tests read the exact sequences).
struct gfx_image_t;
struct rb_draw_record_t {
  std::string material;
  int techType;
  std::vector<gfx_vertex_t> verts;
  std::vector<uint16_t> indices;
  const gfx_image_t *feedbackImage = nullptr;  // the feedback code image at the draw (compared, never read)
};
// The image the saved-screen commands draw from (the feedback code image while they draw).
const gfx_image_t *RB_SavedScreenImage();
void RB_SetDrawLogging(bool on);
const std::vector<rb_draw_record_t> &RB_DrawLog();
void RB_ClearDrawLog();
// The count of open remote screen updates, and of the main thread's waits in progress.
int R_RemoteScreenUpdateCount();
int R_RemoteScreenUpdateMainWaits();
// How often the render thread has entered its redraw loop.
int R_RemoteRedrawLoopEntries();
// A colour of four floats 0..1 as bytes B, G, R, A (each x 255, rounded, clamped).
uint32_t R_ConvertColorToBytes(const float *color);
