#pragma once
#include <cmath>
#include <string>

#include "game/game_public.h"
#include "script/script_public.h"
// Built-in functions of the server's function table and entity methods, by family (bound in
// gscr_builtins.cpp).

// Seconds given to a built-in, as whole milliseconds rounded the way the engine rounds floats.
inline int GScr_SecondsToMs(float seconds) {
  return static_cast<int>(std::lrint(static_cast<double>(seconds) * 1000.0 + 9.313225746154785e-10));
}
// The command that sets a client system's state ("9 INDEX INFO"), cut to the 1023 characters a
// client takes, as the reliable store would: a full info framed in it overran va's buffer, which
// dropped the server.
std::string GScr_ClientSysStateCommand(int index, const char *info);
// Whether the built-in running now has raised a script error (its caller stops reading parameters).
inline bool GScr_ErrorPending() { return Scr_GetPendingError(SCRIPTINSTANCE_SERVER) != nullptr; }

// Random numbers, math and vectors.
void GScr_RandomInt();
void GScr_RandomFloat();
void GScr_RandomIntRange();
void GScr_RandomFloatRange();
void GScr_sin();
void GScr_cos();
void GScr_tan();
void GScr_asin();
void GScr_acos();
void GScr_atan();
void GScr_int();
void GScr_abs();
void GScr_min();
void GScr_max();
void GScr_floor();
void GScr_ceil();
void GScr_sqrt();
void GScr_VectorFromLineToPoint();
void GScr_PointOnSegmentNearestToPoint();
void GScr_Distance();
void GScr_Distance2D();
void GScr_DistanceSquared();
void GScr_Length();
void GScr_LengthSquared();
void GScr_Closer();
void GScr_VectorDot();
void GScr_VectorCross();
void GScr_VectorNormalize();
void GScr_VectorToAngles();
void GScr_VectorLerp();
void GScr_AnglesToUp();
void GScr_AnglesToRight();
void GScr_AnglesToForward();
void GScr_CombineAngles();
void GScr_AngleClamp180();
void GScr_AbsAngleClamp180();

// Strings.
void GScr_IsSubStr();
void GScr_GetSubStr();
void GScr_ToLower();
void GScr_StrTok();

// Precache and effects.
void GScr_PrecacheModel();
void GScr_PrecacheShellShock();
void GScr_PrecacheItem();
void GScr_PrecacheShader();
void GScr_PrecacheString();
void GScr_LoadFX();
void GScr_PlayFX();
void GScr_PlayFXOnTag();
void GScr_PlayLoopedFX();
void GScr_SpawnFX();
void GScr_TriggerFX();
void GScr_GrenadeExplosionEffect();

// Game log, obituaries, telefrag tests and precached name lists.
void GScr_LogPrint();
void GScr_WorldEntNumber();
void GScr_GetStartTime();
void GScr_Obituary();
void GScr_ReviveObituary();
void GScr_PositionWouldTelefrag();
void GScr_BoundsWouldTelefrag();
void GScr_PrecacheMenu();
void GScr_PrecacheStatusIcon();
void GScr_PrecacheHeadIcon();
void GScr_PrecacheLocationSelector();


// Spawning entities from script.
void GScr_Spawn();
void GScr_SpawnCollision();
void GScr_SpawnVehicle();
void GScr_SpawnPlane();
void GScr_SpawnHelicopter();
void GScr_PrecacheTurret();
void GScr_SpawnTurretBuiltin();

// Entity methods: attachments, hidden parts and linking.
void GScr_Attach(scr_entref_t ref);
void GScr_Detach(scr_entref_t ref);
void GScr_DetachAll(scr_entref_t ref);
void GScr_GetAttachSize(scr_entref_t ref);
void GScr_GetAttachModelName(scr_entref_t ref);
void GScr_GetAttachTagName(scr_entref_t ref);
void GScr_GetAttachIgnoreCollision(scr_entref_t ref);
void GScr_HidePart(scr_entref_t ref);
void GScr_ShowPart(scr_entref_t ref);
void GScr_ShowAllParts(scr_entref_t ref);
void GScr_SetVisibleToSquad(scr_entref_t ref);
void GScr_LinkTo(scr_entref_t ref);
void GScr_Unlink(scr_entref_t ref);
void GScr_EnableLinkTo(scr_entref_t ref);

// Entity methods: queries and state (and the function getbrushmodelcenter).
void GScr_GetOrigin(scr_entref_t ref);
void GScr_GetAngles(scr_entref_t ref);
void GScr_GetMins(scr_entref_t ref);
void GScr_GetMaxs(scr_entref_t ref);
void GScr_GetAbsMins(scr_entref_t ref);
void GScr_GetAbsMaxs(scr_entref_t ref);
void GScr_GetEye(scr_entref_t ref);
void GScr_GetEyeApprox(scr_entref_t ref);
void GScr_GetVelocity(scr_entref_t ref);
void GScr_GetClanId(scr_entref_t ref);
void GScr_GetClanName(scr_entref_t ref);
void GScr_GetNormalHealth(scr_entref_t ref);
void GScr_SetNormalHealth(scr_entref_t ref);
void GScr_GetStance(scr_entref_t ref);
void GScr_IsTouching(scr_entref_t ref);
void GScr_UseBy(scr_entref_t ref);
void GScr_SetModel(scr_entref_t ref);
void GScr_SetEnemyModel(scr_entref_t ref);
void GScr_DoDamage(scr_entref_t ref);
void GScr_Show(scr_entref_t ref);
void GScr_Hide(scr_entref_t ref);
void GScr_Ghost(scr_entref_t ref);
void GScr_ShowToPlayer(scr_entref_t ref);
void GScr_SetContents(scr_entref_t ref);
void GScr_DisconnectPaths(scr_entref_t ref);
void GScr_ConnectPaths(scr_entref_t ref);
void GScr_SetStableMissile(scr_entref_t ref);
void GScr_SetMoveSpeedScale(scr_entref_t ref);
void GScr_GetBrushModelCenter();

// Objectives, the artillery marker and squad markers.
struct objective_state_t;
// False for a name other than "empty", "active", "invisible" and "current".
bool G_ObjectiveStateFromString(scr_string_t name, int *state);
void G_SetObjectiveIcon(unsigned int param, objective_state_t *obj);
// A world point's place on the minimap, each of u and v clamped to 0..1.
void G_WorldToMinimap(const float *point, float *u, float *v);
void GScr_Objective_Add();
void GScr_Objective_Delete();
void GScr_Objective_State();
void GScr_Objective_Icon();
void GScr_Objective_Position();
void GScr_Objective_OnEntity();
void GScr_Objective_Current();
void GScr_Objective_Team();
void GScr_ArtilleryIconLocation();
void GScr_Objective_Squad();
void GScr_Clear_Objective_Squad();
void GScr_Obituary_Squad();

// Level flow, teams, scores and votes.
// Team 2 for "allies", 1 for "axis" and, with allowNone, 0 for "none"; another name is the error
// "Illegal team string ..." at the parameter.
int GScr_TeamParam(unsigned int param, bool allowNone);
// The map's north yaw in degrees (configstring 1342).
float G_GetNorthYaw();
void GScr_MapRestart();
void GScr_Map();
void GScr_ExitLevel();
void GScr_MakeDvarServerInfo();
void GScr_AllClientsPrint();
void GScr_ClientPrint();
void GScr_MapExists();
void GScr_IsValidGameType();
void GScr_SetVoteString();
void GScr_SetVoteTime();
void GScr_SetVoteYesCount();
void GScr_SetVoteNoCount();
void GScr_KickPlayer();
void GScr_BanPlayer();
void GScr_ResetTimeout();
void GScr_IsPlayer();
void GScr_IsPlayerNumber();
void GScr_SetWinningPlayer();
void GScr_SetWinningTeam();
void GScr_Announcement();
void GScr_ClientAnnouncement();
void GScr_GetTeamScore();
void GScr_SetTeamScore();
void GScr_SetClientNameMode();
void GScr_UpdateClientNames();
void GScr_GetTeamPlayersAlive();
void GScr_SetTeamRadar();
void GScr_GetTeamRadar();
void GScr_GetAssignedTeam();
void GScr_IsSplitscreen();
void GScr_SetMapCenter();
void GScr_SetGameEndTime();
void GScr_SetMiniMap();
void GScr_GetNorthYaw();

// Spawn points, influencers and point tests.
void GScr_PlaceSpawnPoint(scr_entref_t ref);
void GScr_ClearSpawnPoints();
void GScr_SetSpawnPointRandomVariation();
void GScr_ClearSpawnPointsBaseWeight();
void GScr_SetSpawnPointsBaseWeight();
void GScr_AddSpawnPoints();
void GScr_GetSortedSpawnPoints();
void GScr_IsSpawnPointVisible();
void GScr_AddSphereInfluencer();
void GScr_AddCylinderInfluencer();
void GScr_RemoveInfluencer();
void GScr_EnableInfluencer();
void GScr_SetInfluencerTeamMask();
void GScr_SetDebugSideSwitch();
void GScr_CollisionTestPointsInSphere();
void GScr_CollisionTestPointsInCylinder();
void GScr_CollisionTestPointsInPill();
void GScr_CollisionTestPointsInCone();
void GScr_CollisionTestPointsInBox();
void GScr_QSortScoredSpawnPointsAscending();
void GScr_Matrix4x4TransformPoints();

// Value tests, dvars and time.
void GScr_IsString();
void GScr_IsAlive();
void GScr_GetDvar();
void GScr_GetDvarFloat();
void GScr_SetDvar();
void GScr_GetTime();
void GScr_GetEntByNum();

// Sounds.
void GScr_SoundExists();

// Weapon queries. GScr_ReportBadWeaponName raises the error of a weapon name that names nothing
// (at parameter 0): "none" is not valid, any other asks for precaching.
void GScr_ReportBadWeaponName(const char *name);
void GScr_WeaponFireTime();
void GScr_IsWeaponClipOnly();
void GScr_IsWeaponDetonationTimed();
void GScr_WeaponClipSize();
void GScr_WeaponIsSemiAuto();
void GScr_WeaponIsBoltAction();
void GScr_WeaponType();
void GScr_WeaponClass();
void GScr_WeaponMountable();
void GScr_WeaponInventoryType();
void GScr_WeaponStartAmmo();
void GScr_WeaponMaxAmmo();
void GScr_WeaponAltWeaponName();
void GScr_GetWeaponModel();

// Traces.
void GScr_BulletTrace();
void GScr_BulletTracePassed();
void GScr_SightTracePassed();
void GScr_PhysicsTrace();
void GScr_PlayerPhysicsTrace();

// Music, ambience, fog, cull distance and vision sets.
void GScr_MusicPlay();
void GScr_MusicStop();
void GScr_SoundFade();
void GScr_AmbientPlay();
void GScr_AmbientStop();
void GScr_SetExpFog();
void GScr_SetVolFog();
void GScr_SetCullDist();
void GScr_VisionSetNaked();
void GScr_VisionSetNight();

// Radius damage, physics events, earthquakes and dynamic entities.
void GScr_RadiusDamage();
void GScr_SetPlayerIgnoreRadiusDamage();
void GScr_PhysicsExplosionSphere();
void GScr_PhysicsExplosionCylinder();
void GScr_PhysicsJolt();
void GScr_Earthquake();
void GScr_CreateDynEntAndLaunch();

struct gentity;
struct scr_entref_t;

// Stats, leaderboard rows and trigger claims.
void GScr_GetStat(scr_entref_t ref);
void GScr_SetStat(scr_entref_t ref);
void GScr_RemovePlayerFromStatsLB(scr_entref_t ref);
void GScr_SetStatLBByName(scr_entref_t ref);
void GScr_SetTeamForTrigger(scr_entref_t ref);
void GScr_ClientClaimTrigger(scr_entref_t ref);
void GScr_ClientReleaseTrigger(scr_entref_t ref);
void GScr_ReleaseClaimedTrigger(scr_entref_t ref);

// Tables, array keys, client systems, fixed AI and vehicle answers, destructible switches.
void GScr_TableLookup();
void GScr_TableLookupIString();
void GScr_GetArrayKeys();
void GScr_ClientSysRegister();
void GScr_ClientSysSetState();
void GScr_IsAI();
void GScr_GetAITriggerFlags();
void GScr_GetMaxVehicles();
void GScr_DisableDestructiblePieces();
void GScr_EnableAllDestructiblePieces();

// Animation trees and animations.
void GScr_GetAtrLoaded();
void GScr_FindAnimByName();
// The number among the loaded animation trees (1 up) of the tree built over a list, 0 for none:
// the high half of the script animation values of that tree.
struct xanim_list_t;
int GScr_AnimTreeNumber(const xanim_list_t *list);
void GScr_GetAnimLength();
void GScr_AnimHasNotetrack();
void GScr_GetNotetrackTimes();
void GScr_GetMoveDelta();
void GScr_GetAngleDelta();

// Tags, parts, local coordinates, aiming points, lights, turret arcs and actor spawners.
void GScr_GetNumParts();
void GScr_GetPartName();
void GScr_GetEntNum(scr_entref_t ref);
void GScr_GetTagOrigin(scr_entref_t ref);
void GScr_GetTagAngles(scr_entref_t ref);
void GScr_LocalToWorldCoords(scr_entref_t ref);
void GScr_GetShootAtPos(scr_entref_t ref);
void GScr_GetLightColor(scr_entref_t ref);
void GScr_SetLightColor(scr_entref_t ref);
void GScr_GetLightIntensity(scr_entref_t ref);
void GScr_SetLightIntensity(scr_entref_t ref);
void GScr_GetLightRadius(scr_entref_t ref);
void GScr_SetLightRadius(scr_entref_t ref);
void GScr_GetLightFovInner(scr_entref_t ref);
void GScr_GetLightFovOuter(scr_entref_t ref);
void GScr_SetLightFovRange(scr_entref_t ref);
void GScr_GetLightExponent(scr_entref_t ref);
void GScr_SetLightExponent(scr_entref_t ref);
void GScr_SetRightArc(scr_entref_t ref);
void GScr_SetLeftArc(scr_entref_t ref);
void GScr_SetTopArc(scr_entref_t ref);
void GScr_SetBottomArc(scr_entref_t ref);
void GScr_SpawnActor(scr_entref_t ref);
// How many tag matrices were computed (the rest came from the one-entry cache), for tests.
int GScr_TagMatrixComputations();

