#pragma once
// The connect and download screens' text layer and the byte-size and duration formats they use.
#include "ui/ui_public.h"

// "1.50 EXE_MEGABYTE"-like texts (the unit translated) into a 64-character buffer.
void UI_FormatSize(char *out, int bytes);
void UI_FormatTime(char *out, int seconds);
void UI_DrawCenteredText(font_t *font, const char *text, float scale, float x, float y, const float *color);
void UI_DrawAnimatedDots(font_t *font, const char *message);
void UI_DrawDownloadScreen(font_t *font, const char *name);
// The remaining-time ring back to its start (every sample 60 seconds) and the dots clock unset.
void UI_ResetConnectScreen();
