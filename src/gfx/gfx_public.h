#pragma once
// The renderer.
#include <string>
#include <vector>

#include "universal/universal_public.h"

typedef void (*gfx_enum_callback_t)(void *asset, void *userData);
// Every material, technique set and image the renderer holds (used without fast files).
void Material_EnumAll(gfx_enum_callback_t callback, void *userData);
void Techset_EnumAll(gfx_enum_callback_t callback, void *userData);
void Image_EnumAll(gfx_enum_callback_t callback, void *userData);
// Registers r_reflectionProbeGenerate and the other reflection-probe settings.
// The renderer: device and resources, scene, back end.

struct material_t;
struct font_t;

// --- Device lock ---------------------------------------------------------------------------------
// Every device call of any thread happens under it. Acquire returns 1 when it took the lock, 0 when
// the caller owned it already; release returns 1 when it let go, 0 when the caller is not the owner.
// A thread never waits while owning it: it releases, waits, and re-acquires only when it released.
int R_AcquireDeviceLock();
int R_ReleaseDeviceLock();
// The "Backend" thread: executes the frame records the main thread publishes.
void RB_RenderThreadMain(unsigned int threadIndex);

// --- The frame ------------------------------------------------------------------------------------
// Main thread, once per screen update, before anything is drawn: changed settings, the technique-set
// remap, the material sort after registrations.
void R_BeginFrame();
// After the last 2-D command: ends the main command run and rewinds the list for its next use.
void R_EndFrame();
// Issue flags: bit 0x1 begins the device frame, bit 0x2 executes the commands and presents.
constexpr uint32_t R_ISSUE_BEGIN_FRAME = 0x1;
constexpr uint32_t R_ISSUE_EXECUTE_AND_PRESENT = 0x2;
// Hands the record to the render thread with the SMP back end (r_smp_backend and sys_smp_allowed,
// the thread running, not inside a remote redraw), else executes and presents it on this thread.
void R_IssueRenderCommands(uint32_t flags);
// Drops the record being built and takes a fresh one (after a lost device, in the error clean-up).
void R_AbortRenderCommands();
// The renderer's stop: the record handed to the render thread runs to its end, and the one being
// built is dropped with what it queued (its commands draw with materials about to go).
void R_DropQueuedFrames();
// The main command run starts at the list's write position now (the screen's 2-D drawing begins);
// R_BeginFrame puts it at the start of the list.
void R_SetMainCommandStart();
// The view about to be added has no 2-D command run.
void R_ClearNextViewCommands();
// Remote screen updates: while open the render thread redraws the screen (the client's redraw hook)
// on its own. They nest; EndAll ends every open one and returns the count it found; Resume begins
// that many again.
void R_BeginRemoteScreenUpdate();
void R_EndRemoteScreenUpdate();
int R_EndAllRemoteScreenUpdates();
void R_ResumeRemoteScreenUpdates(int count);
// On any thread but the render thread: returns once the render thread has let go of the device;
// 1 when it re-took the device lock the caller held.
int R_WaitForRenderThread();
// The engine's frame deadline, and the 1 ms sleeps until the clock reaches it.
void R_SetFrameMark(int frameMark);
void R_WaitFrameDeadline();
// Returns once every issued frame has been executed and presented.
void R_WaitForIssuedFrames();
// Records executed with R_ISSUE_BEGIN_FRAME, and records the front end has switched to.
int RB_BackEndFrameCount();
int R_FrontEndFrameCount();
// One step of the main thread's wait for the render thread.
void RB_WaitStep();
// Start-up: the worker command queues and the worker threads "Worker0".. (created suspended; the
// device start-up lets those switched on run).
void R_StartWorkerThreads();
// Returns once no worker command is queued or running, running queued ones meanwhile.
void R_WaitWorkerCmds();
// The per-frame limit warnings (numbers 0..41 with their texts' arguments): each prints again only
// after r_warningRepeatDelay seconds, counted in frames at the estimated frame rate.
void R_WarnOncePerFrame(int warning, ...);
float R_EstimateFrameRate();
// What the scene calls above its floor, filled by the host with constant entries (null: nothing):
// the client game's effect-dependent frame work of a local client, the client dynamic entities'
// frame and their per-view step.
// A scripted sun: a direction (with an optional timed transition, scene times in ms) and a colour.
struct gfx_sun_override_t {
  bool directionActive;
  bool directionTransition;
  float direction[3];
  float startDirection[3], endDirection[3];
  int startTime, endTime;
  bool colorActive;
  float color[3];
};
// --- Debug primitives --------------------------------------------------------------------------------
// A debug line (its depth-test flag 0 from R_AddDebugLine), a debug string (at most 95 characters),
// and a plume: a number shown over the scene from its start time (scene ms) for its duration.
struct gfx_debug_line_t {
  float start[3];
  float end[3];
  float color[4];
  int depthTest;
};
struct gfx_debug_string_t {
  float origin[3];
  float color[4];
  float scale;
  char text[96];
};
struct gfx_debug_plume_t {
  float origin[3];
  float color[4];
  int score;
  int startTime;
  int duration;
};
// A list of records that begin with a line's or a string's fields, `stride` bytes apart.
struct gfx_debug_source_t {
  const void *items;
  int count;
  int stride;
};
struct gfx_debug_lists_t {
  gfx_debug_source_t clientLines, serverLines, clientStrings, serverStrings;
};
// The effects' plume list (null until they set it) and its count, expired by the renderer.
void R_SetDebugPlumeList(gfx_debug_plume_t *plumes, int *count);

struct gfx_hooks_t {
  void (*effectsFrameWork)(int localClientNum);
  void (*dynEntFrame)(int localClientNum);
  void (*dynEntViewStep)();
  // The client game's scripted sun of a local client (null: none) and its fallback far plane.
  const gfx_sun_override_t *(*sunOverride)(int localClientNum);
  float (*farPlaneDist)();
  // A dynamic entity's pose for its cell passes: a model's bounding sphere, a brush's world bounds
  // and surface count (false: no pose, not visible).
  bool (*dynEntModelSphere)(int dynEntId, float centre[3], float *radius);
  bool (*dynEntBrushBounds)(int dynEntId, float mins[3], float maxs[3], int *surfaceCount);
  // The client's and the server's debug lines and strings of the frame that ends (null: none).
  void (*debugLists)(gfx_debug_lists_t *out);
  // A point sight trace through the collision world (contents 0x2003), handed the previous
  // result: non-zero when blocked (null: nothing blocks).
  int (*sunSightTrace)(int hint, const float *start, const float *end);
  // A dynamic entity's drawing: its model or brush model, its pose (rotation quaternion and
  // origin) and the two 16-bit fade values of its client state (false: nothing to draw).
  bool (*dynEntModelPose)(int dynEntId, const struct XModel **model, float quat[4], float origin[3],
                          uint16_t fades[2]);
  bool (*dynEntBrushPose)(int dynEntId, const struct gfx_brush_model_t **bmodel, float quat[4], float origin[3],
                          uint16_t fades[2]);
  // The client game's performance histories, fed at each frame's end with the render thread's
  // last measured frame time in ms (null: none kept).
  void (*perfHistories)(int rendererMsec);
  // Every place outside the renderer that keeps a loose material over a renderer restart (loaded
  // models on a listen server), each visited with its image track so the restart, which frees
  // the loose materials, can register them again into the same places (null: none).
  void (*looseMaterialSlots)(void (*visit)(struct material_t **slot, int imageTrack, void *ctx), void *ctx);
};
extern gfx_hooks_t gfx_hooks;

// --- Scene views ------------------------------------------------------------------------------
// The client game's view definition of one local client's view.
struct gfx_film_def_t {
  bool enabled;
  float contrast, brightness, desaturation;
  bool invert;
  float darkTint[3], lightTint[3];
};
struct gfx_glow_def_t {
  bool enabled;
  float bloomCutoff, bloomDesaturation, bloomIntensity;
  float radius, rayExpansion, rayIntensity;
};
// The water sheeting, flame, electric-shock and transporter overlays share one shape.
struct gfx_overlay_fx_def_t {
  bool enabled;
  float darkTint[3], lightTint[3];
  float brightness, contrast, desaturation;
  bool invert;
  float distortionScaleFactor[2];
  float radius;  // water sheeting
  float magnitude;
  float fps;  // the flame-like overlays
  float extra[2];  // water sheeting's two further fields
};
struct gfx_revive_tint_t {
  float darkTint[3], lightTint[3];
  float brightness, contrast, desaturation;
};
struct gfx_revive_def_t {
  bool enabled;
  bool clientDriven;  // the client game drives the record: the debug settings leave it alone
  gfx_revive_tint_t center, edge;
  float blurRadius;
  bool frameMotionBlur;
  float motionBlurWeight;
};
// The client's depth of field for a view (world units; blurs in pixels of a 480-line screen).
struct gfx_dof_def_t {
  float viewModelStart, viewModelEnd;
  float nearStart, nearEnd;
  float farStart, farEnd;
  float nearBlur, farBlur;
};
// The client's motion blur for a view.
struct gfx_motion_blur_def_t {
  float direction[2];
  float magnitude;
  float radialMagnitude;
  int radialStartTime, now, holdTime, fadeTime;  // milliseconds
  bool radial;
  bool frameBased;
  float frameBasedValue;
  bool frameBasedSecond;
  float velocityAmount;
  bool useSampleCount;  // take the sample count from r_motionblur_numberOfSamples
  int sampleCount;
  float frameBasedWeight;
};
// The sun's glare as the client game sees it for a view: where the sun lies on the screen (0 to 1
// across and down from the top left, (0.5, 0.5) the centre) between two fixed spreads of 0.25, and
// how squarely the view faces it (0 to 1).
struct gfx_glare_def_t {
  float screenX, screenY;
  float spreadX;
  float intensity;
  float spreadY;
};
struct gfx_view_def_t {
  float tanHalfFovX, tanHalfFovY;
  float vieworg[3];
  float viewaxis[3][3];  // forward, left, up
  float sceneOriginOffset[3];  // subtracted from world positions by the skeletons and the back end
  int time;  // scene time, ms
  float zNear;  // 0 or less: the default
  int x, y, width, height;  // display rectangle, display pixels
  bool useScissor;
  int scissorX, scissorY, scissorWidth, scissorHeight;
  int localClientNum;
  gfx_film_def_t film;
  gfx_glow_def_t glow;
  gfx_overlay_fx_def_t waterSheeting, flame, electricShock, transporter;
  gfx_revive_def_t revive;
  float poisonAmount;
  const void *primaryLights;  // 64 bytes per primary light of the world
  bool matureFilter;
  bool smodelFadeEnabled;
  gfx_dof_def_t dof;
  gfx_motion_blur_def_t motionBlur;
  float sunEffectScale;  // scales the sun's flare, blind and glare (0: none)
  gfx_glare_def_t glare;
  float blur;  // the open menus' blur over the view (pixels of a 480-line screen; 0 none)
};
// At the start of a client game frame: the scene's local client and emptied scene lists.
void R_ClearScene(int localClientNum);
// Dynamic lights of this frame (at most 32; more are refused with a warning once per frame): an
// omni light, and a spot light shining along `dir` whose cone comes from r_spotLightStartRadius
// and r_spotLightEndRadius. Nothing is added without a world or with a radius of 0 or less.
void R_AddOmniLightToScene(const float origin[3], float radius, float r, float g, float b);
void R_AddSpotLightToScene(const float origin[3], float radius, float r, float g, float b, const float dir[3]);
// At the start of a client's view, before entities are added: time, level of detail, fog, sun.
void R_BeginScene(const gfx_view_def_t *viewDef);
// Renders the view into the next scene view of the frame (nothing before the renderer runs or
// with r_norefresh; without a world, a drop error).
void R_RenderScene(const gfx_view_def_t *viewDef, int localClientNum);
// Bit n set when culling view n (of the three) does not cull the box.
int R_BoxVisibleInViews(int localClientNum, const float *mins, const float *maxs);
// The far plane: r_zfar, or the client game's fallback when it is 0.
float R_GetFarPlaneDist();
// The loaded world's sun light direction (a unit vector towards the sun); false without a world.
bool R_GetSunDirection(float out[3]);
// Against the local client's camera frustum: a point nearer than `margin` inside some plane; a
// segment whose ends both lie over 100 units outside one plane; a point culled so in every view.
bool R_CullPointAndRadius(int localClientNum, const float point[3], float margin);
bool R_CullSegmentForView(int localClientNum, const float a[3], const float b[3]);
bool R_PointCulledInAllViews(const float point[3], float margin);
// Links a scene entity the client game draws into the cells its sphere touches (and out of the
// ones it left), for that local client.
void R_LinkSceneEntToCells(const float origin[3], float radius, int entnum, int localClientNum);
// Names the host's tables and callers use.
inline void R_RestoreRemoteScreenUpdates(int count) { R_ResumeRemoteScreenUpdates(count); }
inline void R_AbortFrame() { R_AbortRenderCommands(); }
inline void R_WaitForFrameMark() { R_WaitFrameDeadline(); }
void R_Shutdown(int destroyWindow);
// True while the device's frame fence says submitted frame work is still under way (false without
// a device).
bool R_FrameQueryPending();
// The client's cube-map shot: for faces 1 to 6 the face's view is set up at size pixels and drawn by
// renderFace, then captured; with lighting the faces are convolved and tinted by rgb; the faces are
// written as "env/<baseName>_rt.tga" ... "_dn" with the Fresnel indices. False when a face could not
// be captured or a file not written.
bool R_TakeCubemapShot(int size, const char *baseName, bool lighting, const float *rgb, float n0, float n1,
                       void (*renderFace)(int face, void *data), void *data);
// The face size in pixels of the cube-map shot under way, for the view of each face (0 when none).
int R_CubemapShotSize();
// The server's fog: the fog record's preset 1 takes the start distance, density, height falloff and
// base height with the colour (red, green, blue 0..1, opaque), and the fog blends from what it shows
// to preset `slot` (1 that fog, 0 none) over transitionMs from startTime. Other slots change nothing.
void R_SetServerFogPreset(const float values[4], const float rgb[3]);
void R_SetFogFromServer(int slot, int transitionMs, int startTime);

// What the renderer asks of the client, filled by the client at its start (all may stay null):
// the whole-screen redraw of remote updates, whether the client is fully connected (remote
// updates are off then), and the frame-timing graphs fed at every record switch.
struct gfx_frame_times_t {
  int frontEndMsec;  // the main thread's time between two switches
  int backEndExecMsec;  // the render thread's execution of its last record
  int backEndPresentMsec;  // its throttle and present
};
struct gfx_client_hooks_t {
  void (*redrawScreen)();
  bool (*fullyConnected)();
  void (*addFrameTimingSample)(const gfx_frame_times_t &times);
};
void R_SetClientHooks(const gfx_client_hooks_t &hooks);

// --- 2-D commands ----------------------------------------------------------------------------------
// All run on the main thread between R_BeginFrame and R_EndFrame and append to the frame's command
// list; a command that does not fit is dropped. Positions are pixels of the render target; a colour
// is four floats 0..1 (null: opaque white); a null material draws the default material.
void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float *color, material_t *material);
void R_AddCmdDrawStretchPicFlipST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float *color, material_t *material);
// Rotated about the picture's centre; the angle in degrees, kept in [0, 360).
void R_AddCmdDrawStretchPicRotate(float x, float y, float w, float h, float angle, const float *color,
                                  material_t *material);
// A screen-aligned picture whose texture rectangle is centred on (centerS, centerT), half sizes
// radius x the two factors, rotated by the angle.
void R_AddCmdDrawStretchPicRotateST(float x, float y, float w, float h, float centerS, float centerT, float radius,
                                    float scaleS, float scaleT, float angle, const float *color, material_t *material);
// Four corner points (x, y) in the order of the texture corners (0,0) (1,0) (1,1) (0,1).
void R_AddCmdDrawQuadPic(const float verts[4][2], const float *color, material_t *material);
// Text styles: 3 drop shadow, 6 drop shadow offset 2, 128 fixed pitch, others plain.
constexpr int R_TEXT_STYLE_SHADOWED = 3;
constexpr int R_TEXT_STYLE_SHADOWED_MORE = 6;
constexpr int R_TEXT_STYLE_MONOSPACE = 128;
constexpr int R_TEXT_ALL_CHARS = 0x7FFFFFFF;
struct gfx_cmd_draw_text_t;
// An empty text adds nothing.
void R_AddCmdDrawText(const char *text, int maxChars, font_t *font, float x, float y, float xScale, float yScale,
                      float rotation, const float *color, int style);
// With the cursor drawn at letter position cursorPos when it is >= 0 (then an empty text adds a
// command too); the command, or null when nothing was added.
gfx_cmd_draw_text_t *R_AddCmdDrawTextWithCursor(const char *text, int maxChars, font_t *font, float x, float y,
                                                float xScale, float yScale, float rotation, const float *color,
                                                int style, int cursorPos, char cursor);
// The timed reveal (times in ms of the back end's clock) when both materials and the birth time are
// non-zero.
void R_AddCmdDrawTextWithEffects(const char *text, int maxChars, font_t *font, float x, float y, float xScale,
                                 float yScale, float rotation, const float *color, int style,
                                 material_t *fxMaterial, material_t *fxMaterialGlow, int fxBirthTime,
                                 int fxLetterTime, int fxDecayStartTime, int fxDecayDuration);
// Menu text: glows in glowColor when its alpha is not 0 (null: no glow).
void R_AddCmdDrawMenuText(const char *text, font_t *font, float x, float y, float xScale, float yScale,
                          const float *color, int style, const float *glowColor, bool secondStyle);
// Text taken from a ring buffer of poolSize bytes: charCount letters from firstChar on.
void R_AddCmdDrawConsoleText(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font, float x,
                             float y, float xScale, float yScale, const float *color, int style);
void R_AddCmdDrawConsoleTextReveal(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font,
                                   float x, float y, float xScale, float yScale, const float *color, int style,
                                   int fxBirthTime, int fxLetterTime, int fxDecayStartTime, int fxDecayDuration);
void R_AddCmdDrawConsoleTextMenu(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font,
                                 float x, float y, float xScale, float yScale, const float *color, int style);
void R_AddCmdDrawConsoleTextEffects(const char *textPool, int poolSize, int firstChar, int charCount, font_t *font,
                                    float x, float y, float xScale, float yScale, const float *color, int style,
                                    const float *glowColor, material_t *fxMaterial, material_t *fxMaterialGlow,
                                    int fxBirthTime, int fxLetterTime, int fxDecayStartTime, int fxDecayDuration);
// The 8 bytes of an inline icon in a text, without a NUL: "^", 1 (2: flipped), the width and height
// codes (1..255; the size is ((code - 16) x font height + 16) / 32 pixels x the text scale) and 4
// bytes naming the material. Returns 8 (0 and nothing written for a null material).
int R_TextIconEscape(material_t *material, int widthCode, int heightCode, bool flipped, char out[8]);
// Ends a view's command run.
void R_AddCmdEndOfList();
// Clears the colour buffer to opaque black.
void R_AddCmdClearScreen();
// Copies the screen into the saved-screen image and stamps the time slot.
void R_AddCmdSaveScreen(int slot);
// The saved screen over (0, 0) scaled by (ds, dt), fading out over durationMs from the slot's time
// (nothing for a duration <= 0); or tinted grey with an alpha.
void R_AddCmdDrawSavedScreenFading(int durationMs, float s, float t, float ds, float dt, int slot);
void R_AddCmdDrawSavedScreenTinted(float grey, float alpha, float s, float t, float ds, float dt);
// The saved-screen slot that the shock's screen capture (R_AddCmdSaveScreen) and its blur share.
constexpr int R_SHELLSHOCK_SAVED_SCREEN_SLOT = 0;
// The screen saved in the shock's slot over the frame, fading out over timeMs from its capture with
// the built-in "shellshock" material (nothing for timeMs <= 0): drawn each frame before the next
// capture, the frames behind smear into a blur.
void R_AddCmdBlur(int timeMs, float s, float t, float ds, float dt);
// A flash-bang's screen: the saved shot (grey 1) at strength shot under a white layer of strength
// white over the whole target. Strengths are clamped to 0..1; a layer of strength 0 (or not a
// number) is left out.
void R_AddCmdShellshockFlash(float white, float shot, float s, float t, float ds, float dt);
void R_AddCmdProjectionSet2D();

// The 2-D call log: while on (R_Set2DCallLog, which also empties it; off by default), the calls of
// the plain, flipped and rotated stretch pics, the quad and the text adder are kept in order as the
// caller gave them (colours as floats, materials and fonts by name), before they are coded.
enum r_2d_kind_t : int {
  R_2D_STRETCH_PIC,
  R_2D_STRETCH_PIC_FLIP_ST,
  R_2D_STRETCH_PIC_ROTATE,
  R_2D_QUAD_PIC,
  R_2D_TEXT,
  R_2D_CONSOLE_TEXT,
  R_2D_SAVE_SCREEN,
  R_2D_BLUR,
  R_2D_SHELLSHOCK_FLASH,
};
// Which console-text adder: plain, timed reveal, the menus' alternate style, glow and effects.
enum r_2d_console_text_t : int {
  R_2D_CONSOLE_PLAIN,
  R_2D_CONSOLE_REVEAL,
  R_2D_CONSOLE_ALTERNATE,
  R_2D_CONSOLE_EFFECTS,
};
struct r_2d_command_t {
  r_2d_kind_t kind;
  std::string material;
  float x, y, w, h;
  float s0, t0, s1, t1;
  float angle;  // a rotated picture's, or a text's rotation
  float quad[4][2];
  float color[4];
  std::string text;
  int maxChars;
  std::string font;
  float xScale, yScale;
  int style;
  // A text with a cursor: its letter position (-1 none) and character.
  int cursorPos = -1;
  char cursorChar = 0;
  // A console text: the span of the ring as given (the letters are in text) and its adder, the
  // glow colour and the reveal's timing.
  int ringSize = 0, ringStart = 0, ringLength = 0;
  r_2d_console_text_t consoleKind = R_2D_CONSOLE_PLAIN;
  float glowColor[4] = {0, 0, 0, 0};
  int fxBirthTime = 0, fxLetterTime = 0, fxDecayStartTime = 0, fxDecayDuration = 0;
  // The saved-screen calls: the slot (saving), the blur's time, the flash's two strengths; their
  // rectangle is s0, t0, s1, t1 = s, t, s + ds, t + dt.
  int slot = 0, timeMs = 0;
  float white = 0, shot = 0;
};
void R_Set2DCallLog(bool on);
const std::vector<r_2d_command_t> &R_2DCallLog();
void R_Clear2DCallLog();
// A text's width in font pixels (its longest line; maxLetters 0 for all), where a line of at most
// maxWidth pixels at the scale ends, fonts by name (at most 16) and materials by name with an image
// track (the default material for an empty or missing name).
int R_TextWidth(const char *text, int maxLetters, const font_t *font);
// The frame figures the developer overlays show: the scene's index counts of the view, its shadows,
// raw geometry and effects, the primitive count, and the texture memory (all of it, and the least a
// PC needs), in bytes. The renderer fills the target while one is set (null: none).
struct gfx_debug_figures_t {
  int viewIndices, shadowIndices, geometryIndices, effectIndices, primitives;
  int64_t textureBytes, minPcTextureBytes;
};
void R_SetDebugFiguresTarget(gfx_debug_figures_t *target);
gfx_debug_figures_t *R_DebugFiguresTarget();
const char *R_TextLineWrapPosition(const char *text, int maxBytes, int maxWidth, const font_t *font, float scale);
// The width of a span of a power-of-two text ring (colour codes skipped, icons at their width).
int R_TextWidthInRing(const char *buffer, unsigned size, unsigned start, unsigned count, const font_t *font);
font_t *R_RegisterFont(const char *name, int imageTrack);
material_t *Material_Register(const char *name, int imageCategory);

// A command as tests read it back from a list (R_FrameCommandRecords).
struct gfx_cmd_record_t {
  int id = 0;
  int byteSize = 0;
  std::string material;  // material commands and text fx: the material's name
  float rect[4] = {};    // x, y, w, h (pictures), s, t, ds, dt (saved screens)
  float st[4] = {};      // s0, t0, s1, t1; id 9: centre s, centre t, radius, width factor (height in angle2)
  float quad[4][2] = {};  // id 11
  float angle = 0;  // ids 8, 9; id 13 the rotation
  float heightFactor = 0;  // id 9
  uint8_t color[4] = {};  // as stored: B, G, R, A
  std::string text;  // id 13
  std::string font;  // id 13: the font's name
  float xScale = 0, yScale = 0;
  int maxChars = 0;
  uint32_t flags = 0;  // id 13: the style and effect flags; id 4: which buffers
  int cursorPos = 0;
  char cursorChar = 0;
  uint8_t glowColor[4] = {};
  int fxTimes[4] = {};  // birth, letter, decay start, decay duration
  std::string fxMaterial, fxGlowMaterial;
  float effectScale = 0;
  int value = 0;  // slot (2, 15), projection (21), duration (15)
  float floats[4] = {};  // id 4: colour R, G, B, A; id 16: grey, alpha
};
// The commands added so far to the frame being built; after R_EndFrame, those of the frame it ended
// (its end marker last), until the next frame adds one. A malformed list stops the read.
std::vector<gfx_cmd_record_t> R_FrameCommandRecords();
// The commands of a run of bytes: every command up to the end of the bytes (end markers included).
std::vector<gfx_cmd_record_t> R_DecodeCommands(const void *bytes, int size);

// A material handle by name for the client's 2-D drawing (the same name gives the same handle;
// never 0), the name of a handle ("" for none) and its material (registered on first use; the
// default material before the material system runs, null for an unknown handle).
int R_RegisterMaterialHandle(const char *name);
const char *R_MaterialHandleName(int handle);
material_t *R_MaterialForHandle(int handle);
// The text colour of a colour-code character (the team codes '8' and '9' are set each client
// frame); false for a code never set.
void R_SetCodeColor(char code, const uint8_t *rgba);
bool R_GetCodeColor(char code, uint8_t *rgba);
// The scene's call log: one line per frame begin and end and material registration.
void R_NoteSceneCall(const char *text);
const std::vector<std::string> &R_SceneCallLog();
void R_ClearSceneCallLog();
void R_ReflectionProbeRegisterDvars();

// --- Device and resources the asset loaders call ----------------------------------------------
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct image_t;
struct material_pass_t;
struct material_shader_t;
struct techset_t;

// Whether a device exists: the asset walk creates no textures, shaders or buffers without one.
extern unsigned char rendererDeviceExists;
// The world load's calls above the renderer's floor, filled by the host (a test may point an entry
// elsewhere): the collision world it builds on, and the models its static models use.
struct col_map_t;
struct XModel;
struct gfx_world_hooks_t {
  const col_map_t *(*collisionMap)();
  // The model of that name (asset or loaded file, by useFastFile); null when there is none.
  XModel *(*registerModel)(const char *name);
  bool (*modelIsDefault)(const XModel *model);
  void (*modelBounds)(const XModel *model, const float (*axis)[3], float *mins, float *maxs);
  // A point trace from start to end through the collision world against `contents`: the fraction
  // of the way to the first hit (1 for none).
  float (*pointTraceFraction)(const float *start, const float *end, int contents);
};
extern gfx_world_hooks_t gfx_world_hooks;

// Loads and attaches the map's world (built from the loaded map file; the collision world is loaded
// first) and gives its checksum (out may be null). Failures are drop errors.
void R_LoadWorld(const char *name, int *checksum);

// The renderer's loaded world: while set, the "gfx_map" asset is in use and may not be unloaded.
struct gfx_map_t;
extern gfx_map_t *loadedWorld;
// The texture-detail shift the water reduction applies to water grids (0 and up).
extern int waterDetailShift;
// The shader path the renderer runs; shaders built for another path get no device shader.
extern uint16_t rendererShaderPath;

// Builds the device texture of `image` from its load definition (a 16-byte header followed by
// `resourceSize` bytes of texture data) and leaves it in the image's texture.
void Image_LoadFromFastFile(image_t *image, const uint8_t *loadDef);
// The "image" release hook.
void Image_Release(image_t *image);
void Material_CreateVertexDeclaration(material_pass_t *pass);
void Material_CreateVertexShader(material_shader_t *shader);
void Material_CreatePixelShader(material_shader_t *shader);
// The "techset" release hook.
void TechsetReleaseShaders(techset_t *techset);
// Creates a static vertex buffer of `sizeInBytes` into *vb and returns it locked.
void *R_AllocStaticVertexBuffer(void **vb, int sizeInBytes);
void R_UnlockVertexBuffer(void *vb);
// Gives a static vertex buffer back to the device (null and unknown handles are ignored).
void R_ReleaseStaticVertexBuffer(void *vb);
// The bytes a live vertex buffer holds (null for anything else); the null device keeps them.
const std::vector<uint8_t> *R_VertexBufferContents(const void *vb);

// What the device was handed, in order (kept until cleared; the null device's call log).
struct r_device_record_t {
  std::string call;  // "texture", "file image", "vertex decl", "vertex shader", "pixel shader",
                     // "vertex buffer", "unlock", "release texture", "release shader",
                     // "release vertex buffer"
  std::string name;
  size_t size;  // bytes handed over (texture data, program words * 4, buffer bytes)
  int kind;     // texture: 2 two-dimensional, 3 volume, 6 cube faces; otherwise 0
};
const std::vector<r_device_record_t> &R_DeviceRecords();
void R_ClearDeviceRecords();
// Device objects alive (textures, shaders, declarations, buffers).
int R_LiveDeviceObjectCount();
// The name the driver gives the display adapter that the renderer device would use; false when
// there is no adapter.
bool R_GetAdapterDescription(char *out, int size);
// Brings the renderer up: window, device and resources (nothing on a dedicated server). Fatal on
// failure.
void R_Init();

// What the client hands the renderer when it loads the start-up zones.
struct gfx_config_t {
  int maxClientViews;     // 1 in this program
  int entCount;           // 1536
  int entnumNone;         // 1023
  int entnumOrdinaryEnd;  // 1022
  int reserved[2];        // not read by the renderer
  const char *codeFastFileName;
  const char *patchFastFileName;
  const char *optionalFastFileName;
  const char *commonFastFileName;
  const char *localizedCodeFastFileName;
  const char *localizedCommonFastFileName;
  const char *modFastFileName;
};
// Keeps the configuration, makes sure the renderer's settings exist, applies the latched
// r_loadForRenderer and loads the configured zones.
void R_ConfigureRenderer(const gfx_config_t *config);
// Keeps the configuration alone: the renderer's start loads its zones once the device exists.
void R_SetRendererConfig(const gfx_config_t *config);
const gfx_config_t &R_RendererConfig();
// Loads the configured fast files: the code zones (at once when a mod zone is configured), then the
// common ones without waiting.
void R_LoadGraphicsZones();

// Stereo display: whether the driver draws in stereo (never without the vendor interface), and the
// overhead texts the HUD hands over instead of drawing them while it does (kept, not drawn).
bool R_IsStereoActive();
// The test hook: while on, the query answers true.
void R_SetStereoActiveForTest(bool on);
void R_QueueStereoOverheadText(const char *text, int length, const float *origin, float scale, const uint8_t *color);

// The height of the water surface at a point: the simulated water when it covers the point, else
// the world's static water; -3.4028235e38 when there is none.
float R_GetWaterHeight(const float *point);

// --- Cinematics --------------------------------------------------------------------------------
// Full-screen videos decoded on the "Cinematic" thread. Flags: 0x1 the back end does not wait for an
// opening video, 0x2 loop, 0x4 video sound, 0x8 play from memory, 0x20 the video is a raw file of the
// asset database, 0x40 (with 0x1) never pause on a starved read buffer. An empty name stops playback.
void R_Cinematic_Init(size_t arenaBytes = 0x1800000);
void R_Cinematic_Shutdown();
void R_Cinematic_StartPlayback(const char *name, uint32_t flags, float volume);
// The back end's step at the start of every frame: lets the thread run one step, binds the planes.
void R_Cinematic_UpdateFrame();
bool R_Cinematic_WaitForThread(bool waitAll);
bool R_Cinematic_IsFinished();
bool R_Cinematic_IsStarved();
// Whether a video is current.
bool R_Cinematic_IsPlaying();
void R_Cinematic_BeginLostDevice();
void R_Cinematic_EndLostDevice();

// --- Models ------------------------------------------------------------------------------------
struct material_t;
// A material by name from the asset database, or from its material file with the image track.
material_t *Material_RegisterFromAsset(const char *name);
material_t *Material_RegisterFromFile(const char *name, int imageTrack);
// r_modelVertColor (registered on first use): 0 replaces model vertex colours with white at load.
bool R_ModelVertColorEnabled();
// Releases one renderer object of a model surface.
void R_ReleaseSurfaceBuffer(void *buffer);
// A loaded model's surface buffers on the renderer's device (none without one), and their release.
void R_CreateXModelBuffers(XModel *model);
void R_FreeXModelBuffers(XModel *model);
// The level-of-detail origin and the (scale, bias) pairs for models without and with deformed
// surfaces; r_warm_dobj makes every model that would not be drawn take level 0.
struct lod_params_t {
  float origin[3];
  float ramp[2][2];
};
extern lod_params_t rg_lodParams;
bool R_WarmDObjEnabled();

// --- Texture files ("images/<name>.vki") --------------------------------------------------------
enum img_format_t : uint8_t {
  IMG_FORMAT_ARGB32 = 1,
  IMG_FORMAT_RGB24 = 2,
  IMG_FORMAT_LUMINANCE_ALPHA = 3,
  IMG_FORMAT_LUMINANCE = 4,
  IMG_FORMAT_ALPHA = 5,
  IMG_FORMAT_WAVELET_ARGB32 = 6,
  IMG_FORMAT_WAVELET_RGB24 = 7,
  IMG_FORMAT_WAVELET_LUMINANCE_ALPHA = 8,
  IMG_FORMAT_WAVELET_LUMINANCE = 9,
  IMG_FORMAT_WAVELET_ALPHA = 10,
  IMG_FORMAT_DXT1 = 11,
  IMG_FORMAT_DXT3 = 12,
  IMG_FORMAT_DXT5 = 13,
};
constexpr uint32_t IMAGE_FLAG_NOPICMIP = 0x1;
constexpr uint32_t IMAGE_FLAG_NOMIPMAPS = 0x2;
constexpr uint32_t IMAGE_FLAG_CUBEMAP = 0x4;
constexpr uint32_t IMAGE_FLAG_VOLMAP = 0x8;
constexpr uint32_t IMAGE_FLAG_DYNAMIC = 0x10000;
constexpr uint32_t IMAGE_FLAG_RENDER_TARGET = 0x20000;
constexpr uint32_t IMAGE_FLAG_SYSTEMMEM = 0x40000;
// The three prefix codes of the wavelet stream, as bit strings in stream order: the code of
// `magnitude` in table 1-3 (null when the table has none), and each table's escape code with the
// width of the plain number behind it and the bias subtracted from that number.
const char *R_WaveletMagnitudeCode(int table, int magnitude);
const char *R_WaveletEscapeCode(int table, int *numberBits, int *bias);

// --- Materials, technique sets, state maps, shaders and their arguments ----------------------------
#include "gfx/r_material.h"

// --- Material aliases ----------------------------------------------------------------------------
// A "$" name standing for a registered material (the UI's key and material files fill them); a
// later registration of the same alias replaces the earlier one. Null when the alias is unknown.
void Material_RegisterAlias(const char *alias, material_t *material);
material_t *Material_FindAlias(const char *alias);

// --- Draw surfaces: the 64-bit keys, the partial lists, their sorts and merge ---------------------
#include "gfx/r_drawsurf.h"

// --- Animated models in the scene --------------------------------------------------------------
// What the renderer reads of an animated model instance, and the client game's calls it needs,
// filled by the host (a test may point an entry elsewhere).
struct DObj;
struct XModel;
struct dobj_anim_mat_t;
struct gfx_dobj_desc_t {
  int modelCount;
  XModel *const *models;
  int boneCount;
  const uint32_t *hiddenParts;  // 128 bits, bit (31 - i % 32) of word i / 32 for bone i
  bool hasAnimTree;
  float radius;
};
struct gfx_model_hooks_t {
  bool (*describeDObj)(const DObj *obj, gfx_dobj_desc_t *out);
  // The bone matrices of the masked bones under the instance's lock; null when there are none.
  const dobj_anim_mat_t *(*calcSkeleton)(DObj *obj, const uint32_t *mask, const void *placement);
  // Takes and clears the placement's request word: 0 none, 1 bounds wanted, 2 skinning wanted.
  int (*takeRenderRequest)(const void *placement);
  void (*placementFrame)(const void *placement, float *origin, float *angles);
  // True when nothing solid lies between the points (the light grid's corner tests).
  bool (*lightGridSight)(const float *start, const float *end);
};
extern gfx_model_hooks_t gfx_model_hooks;
// Adds an animated or single-model entity for this scene.
void R_AddDObjToScene(const void *placement, uint32_t flags, float firstFloat, float secondFloat, const DObj *obj,
                      int entnum, const float *lightingOrigin, float thirdFloat, float fourthFloat,
                      int alternateModel);
// Adds a brush-model entity (one of the world's submodels) for this scene; one without surfaces
// is not added.
struct gfx_brush_model_t;
void R_AddBrushModelToScene(const gfx_brush_model_t *bmodel, const float *origin, const float *angles, int entnum);

// Impact marks on models walk the triangle trees of the surfaces' rigid runs, which the
// animated-model subsystem owns; without the walk models receive no marks.
struct XSurface;
struct GfxPackedVertex;
typedef bool (*gfx_mark_triangle_visitor_t)(void *context, const GfxPackedVertex *const *verts,
                                            const GfxPackedVertex *const *same);
struct gfx_mark_hooks_t {
  bool (*visitTrianglesInBox)(const XSurface *surface, int runIndex, const float *mins, const float *maxs,
                              gfx_mark_triangle_visitor_t visitor, void *context);
};
extern gfx_mark_hooks_t gfx_mark_hooks;

// Whether the renderer has started (a client without a window or a device has none).
bool R_IsInitialized();

// A blast disturbance on the foliage near `point` from weapon fire: the parameter set (strength,
// radius, speed, offset along the axis's forward vector, rate) is kept as given; repeated shots of
// one owner refresh its slot.
void R_DisturbFoliage(const float parms[5], int owner, const float point[3], const float (*axis)[3]);

// A particle cloud of the scene: the caller fills it after its draw surface is added. The sprite
// set's unit cube is put at the origin and sized by the scale; every sprite spreads by the two radii
// along the axis direction, in the colour.
struct gfx_particle_cloud_record_t {
  float origin[3];
  float radius[2];
  float axis[2];
  uint8_t color[4];  // blue, green, red, alpha
  float endpoint[3];
  float scale;
  uint32_t vertexBuffer;
  uint8_t reserved[12];
};
static_assert(sizeof(gfx_particle_cloud_record_t) == 64);
// Reserves one of the frame's 256 cloud records and adds its draw surface: the record to fill, or
// null (limit reached or a material without an effect technique).
gfx_particle_cloud_record_t *R_AddParticleCloudToScene(const material_t *material);

// The client game's effects work of a frame, handed to the worker threads with its local client's
// effects system: "fx non dependent" (3, the effects-done event reset first), "fx spot light" (2)
// and "fx remaining" (4, which queues the effect and mark vertex work the scene waits for). Any
// other type is refused (false).
struct fx_system_t;
bool R_QueueEffectsWorkerCmd(int type, fx_system_t *system, int localClientNum);

// A probe-generation run (r_reflectionProbeGenerate): renders the loaded world's probes at scene
// time `sceneTime`, writes them into the per-user copy of its map and shows them. Then, with
// r_reflectionProbeGenerateExit, the engine's quit is queued; a failed generation prints why and
// ends the run without quitting. Nothing happens with the setting off; the setting is off after.
void R_GenerateReflectionProbes(int sceneTime);

// --- Dynamic entities -------------------------------------------------------------------------
// A dynamic entity of a kind (0 model, 1 brush) by its index within the kind, linked into the
// cells its world box touches; unlinking clears it from every cell.
void R_LinkDynEntToCells(int dynEntId, int kind, const float mins[3], const float maxs[3]);
void R_UnlinkDynEntFromCells(int dynEntId, int kind);
// The world's brush model of a submodel index (null without a world or past its models), its
// surface count, its local box, and the world box a moved one is culled by.
gfx_brush_model_t *R_GetWorldBrushModel(int index);
int R_BrushModelSurfaceCount(const gfx_brush_model_t *bmodel);
void R_BrushModelLocalBounds(const gfx_brush_model_t *bmodel, float mins[3], float maxs[3]);
void R_SetBrushModelWorldBounds(gfx_brush_model_t *bmodel, const float mins[3], const float maxs[3]);
