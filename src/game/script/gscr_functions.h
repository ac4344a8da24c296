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

// Spawning entities from script.
void GScr_Spawn();
void GScr_SpawnCollision();
void GScr_SpawnVehicle();
void GScr_SpawnPlane();
void GScr_SpawnHelicopter();
void GScr_PrecacheTurret();
