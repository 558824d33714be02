// tr_arc.cpp: the aspect-ratio corrections of 2D pictures on wide (or tall) screens. The
// games lay their 2D out on 640 x 480; these rules keep crosshairs square, fit the user
// interface into the centred 4:3 area or shrink its pictures about their centres, and
// carry two games' own menu fixes; and the field of view of client-game scenes on such
// screens. Pure arithmetic on the settings handed in, so that the rules can be checked
// without a renderer around them.

#include <cmath>

#include "renderer/common/tr_local.h"

int R_ScaleCorrectionRect(float *x, float *y, float *w, float *h, int mode, const arcSettings_t *s) {
	if (mode == 0 || s->suspended || s->width <= 0 || s->height <= 0)
		return mode;
	const float W = (float)s->width, H = (float)s->height;
	if (mode == 1) {
		if (W > H) {
			*x = (W - H * 4.0f / 3.0f) / 2.0f + (*x * 640.0f / W) * (H / 480.0f);
			*w = (*w * 640.0f / W) * (H / 480.0f);
		} else {
			*y = (H - W * 3.0f / 4.0f) / 2.0f + (*y * 480.0f / H) * (W / 640.0f);
			*h = (*h * 480.0f / H) * (W / 640.0f);
		}
	} else if (W > H) {
		const float nw = (*w * 640.0f / W) * (H / 480.0f);
		*x += (*w - nw) / 2.0f;
		*w = nw;
	} else {
		const float nh = (*h * 480.0f / H) * (W / 640.0f);
		*y += (*h - nh) / 2.0f;
		*h = nh;
	}
	return mode;
}

void R_AspectPicRect(float *x, float *y, float *w, float *h, const char *shaderName, int fromCGame,
                     const arcSettings_t *s) {
	if (s->suspended || s->width <= 0 || s->height <= 0)
		return;
	const float W = (float)s->width, H = (float)s->height;
	const char *game = s->game ? s->game : "";
	if (fromCGame || Y_stristr(shaderName, "ui/assets/")) {
		if (Y_stristr(shaderName, "crosshair") && s->crosshairs) {
			// Two games draw square crosshairs themselves.
			if (Y_stricmp(game, "duskfall") && Y_stricmp(game, "surfeitplus")) {
				const float nw = (*w * 640.0f / W) * (H / 480.0f);
				*x += (*w - nw) / 2.0f;
				*w = nw;
			}
		} else if (*w < W && *h < H && s->uiMode >= 1) {
			R_ScaleCorrectionRect(x, y, w, h, s->uiMode, s);
		}
	} else if (!Y_stricmp(game, "tidewave") && s->tidewaveFix) {
		if (s->tidewaveFix == 1) {
			*x += (H * 4.0f / 3.0f - W) / 2.0f;
		} else {
			*x += (W - H * 640.0f / 480.0f) / 2.0f;
			*w = *w / (W / 640.0f) * (H / 480.0f);
		}
	}
}

void R_WidescreenFov(float *fovX, float *fovY, int width, int height) {
	if (width <= 0 || height <= 0)
		return;
	// 73.739792 is the vertical angle a 90 degree view has on 4:3.
	const double toRad = M_PI / 180.0, aspect = (double)width / height;
	const double base = (double)*fovX / *fovY >= 1.3333 ? *fovX * (73.739792 / 90.0) : *fovY;
	const double fx = 2.0 * atan(tan(base * toRad / 2.0) * aspect);
	*fovX = (float)(fx / toRad);
	*fovY = (float)(2.0 * atan(tan(fx / 2.0) / aspect) / toRad);
}
