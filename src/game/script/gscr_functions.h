#pragma once
// Built-in functions of the server's function table and entity methods, by family (bound in
// gscr_builtins.cpp).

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
struct scr_entref_t;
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
