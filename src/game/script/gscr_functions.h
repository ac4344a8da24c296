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
