#pragma once
// The squad built-ins of game-type scripts, over the server's squad records.
void GScr_IsSquadLeader();
void GScr_GetPlayerSquad();
void GScr_GetPlayerSquadId();
void GScr_LeaveSquad();
void GScr_CreateSquad();
void GScr_JoinSquad();
void GScr_LockSquad();
void GScr_UnlockSquad();
