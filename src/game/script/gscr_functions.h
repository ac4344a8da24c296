#pragma once
// Built-in functions of the server's function table, by family (bound in gscr_builtins.cpp).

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
// The handler that answers the int 0 (getassignedteam, issplitscreen).
void GScr_ReturnZero();
void GScr_DisableDestructiblePieces();
void GScr_EnableAllDestructiblePieces();

// Animation trees and animations.
void GScr_GetAtrLoaded();
void GScr_FindAnimByName();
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
