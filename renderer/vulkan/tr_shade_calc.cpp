// tr_shade_calc.cpp: the per-vertex arithmetic of shader stages done on the processor
// while a batch is drawn: waveforms from the five 1024-entry tables, the vertex
// deformations, the entity, wave and lighting colour and alpha generators, fog coordinates
// and the fog terms of the uniform block, environment coordinates, the texture-coordinate
// modifiers and the four-dimensional value noise. Everything works on the first
// tess.numVertexes vertexes of the batch. Built once into the shared back-end library.
//
// Waveform inputs come from scripts and modules; a phase, frequency, time or amplitude that
// is not finite gives table index 0 and the value 0, never an undefined conversion.

#include <cmath>

#include "renderer/vulkan/tr_shade_calc.h"

// ---- Waveforms ------------------------------------------------------------------------------------

const float *TableForFunc(int func) {
	// Noise has no table, so GF_NOISE lands in the default branch like an invalid function.
	// Callers that accept noise must handle it before they come here, as RB_CalcWaveColor does.
	switch (func) {
	case GF_SIN: return tr.sinTable;
	case GF_SQUARE: return tr.squareTable;
	case GF_TRIANGLE: return tr.triangleTable;
	case GF_SAWTOOTH: return tr.sawToothTable;
	case GF_INVERSE_SAWTOOTH: return tr.inverseSawToothTable;
	default: break;
	}
	ri.Error(ERR_DROP, "TableForFunc called with invalid function '%d' in shader '%s'", func,
	         tess.shader ? tess.shader->name : "");
	// If the error call comes back, the caller still gets a table it can index.
	return tr.sinTable;
}

int R_WaveIndex(double x) {
	const double scaled = x * FUNCTABLE_SIZE;
	// Beyond this range the low bits are gone anyway; outside it (NaN too) index 0.
	if (!(scaled > -9.0e15 && scaled < 9.0e15))
		return 0;
	// The argument counts periods. 1.25 scales to 1280 and masks to entry 256; -0.25 scales to
	// -256 and wraps to entry 768. The cast goes through a 64-bit integer because the accepted
	// range is far wider than an int.
	return (int)((long long)scaled & FUNCTABLE_MASK);
}

float EvalWaveForm(const waveform_t *wf) {
	const float *table = TableForFunc(wf->func);
	const double x = wf->phase + tess.shaderTime * wf->frequency;
	// The base is tested too, since an infinite or NaN base would pass straight through the sum
	// into positions and colours.
	if (!std::isfinite(x) || !std::isfinite(wf->amplitude) || !std::isfinite(wf->base))
		return 0.0f;
	return table[R_WaveIndex(x)] * wf->amplitude + wf->base;
}

static float Clamp01(float v) {
	if (!(v > 0.0f))
		return 0.0f;  // NaN too
	return v > 1.0f ? 1.0f : v;
}

static byte ToByte255(float v) {
	// Truncation of v x 255, clamped (NaN as 0).
	const float s = v * 255.0f;
	// The range is settled before the cast, because converting a float that does not fit the
	// integer type is undefined. For example 0.5 gives 127.5 and is stored as 127.
	if (!(s > 0.0f))
		return 0;
	return s >= 255.0f ? 255 : (byte)(int)s;
}

// ---- Deformations ---------------------------------------------------------------------------------

void RB_CalcDeformVertexes(const deform_t *ds) {
	// With no frequency the batch shares one offset along its normals and the spread is not used.
	// Otherwise each vertex gets its own phase from its position, so the wave runs across the
	// surface.
	if (ds->wave.frequency == 0.0f) {
		const float v = EvalWaveForm(&ds->wave);
		for (int i = 0; i < tess.numVertexes; i++)
			VectorMA(tess.xyz[i], v, tess.normal[i], tess.xyz[i]);
		return;
	}
	const float *table = TableForFunc(ds->wave.func);
	for (int i = 0; i < tess.numVertexes; i++) {
		const float *p = tess.xyz[i];
		// The coordinate sum times the spread shifts the phase: with a spread of 0.01 a vertex at
		// (10, 20, 20) is half a period ahead of one at the origin.
		const double x = ((p[0] + p[1] + p[2]) * ds->spread + ds->wave.phase) + tess.shaderTime * ds->wave.frequency;
		float v = table[R_WaveIndex(x)] * ds->wave.amplitude + ds->wave.base;
		// R_WaveIndex has already turned a bad argument into entry 0, but that entry plus the base
		// could still move the vertex. Forcing 0 leaves the position as it was.
		if (!std::isfinite(v) || !std::isfinite(x))
			v = 0.0f;
		VectorMA(tess.xyz[i], v, tess.normal[i], tess.xyz[i]);
	}
}

void RB_CalcDeformNormals(const deform_t *ds) {
	const double t = ds->wave.frequency * tess.shaderTime;
	for (int i = 0; i < tess.numVertexes; i++) {
		const float x = 0.98f * tess.xyz[i][0], y = 0.98f * tess.xyz[i][1], z = 0.98f * tess.xyz[i][2];
		float *n = tess.normal[i];
		// The three components sample the same noise field at places 100 units apart in x, so they
		// vary independently instead of pushing the normal along one diagonal. Time is the fourth
		// dimension, which makes the change smooth from frame to frame.
		n[0] += R_NoiseGet4f(x, y, z, t) * ds->wave.amplitude;
		n[1] += R_NoiseGet4f(x + 100, y, z, t) * ds->wave.amplitude;
		n[2] += R_NoiseGet4f(x + 200, y, z, t) * ds->wave.amplitude;
		const float len2 = DotProduct(n, n);
		// A normal that the noise has cancelled to zero length, or made non-finite, is left
		// unscaled, because it has no usable reciprocal length.
		if (len2 > 0.0f && std::isfinite(len2))
			VectorScale(n, Y_rsqrt(len2), n);
	}
}

void RB_CalcBulgeVertexes(const deform_t *ds) {
	// The bulge runs on the scene's time, converted from milliseconds to seconds, and not on the
	// batch's shader time as the waveforms do.
	const double now = backEnd.sceneRefdef.time * 0.001 * ds->bulgeSpeed;
	for (int i = 0; i < tess.numVertexes; i++) {
		const double x = (tess.texCoords[i][0] * ds->bulgeWidth + now) * 162.97466f;
		// The argument is already in table entries rather than periods, so it is divided by the
		// table size to cancel the multiplication inside R_WaveIndex.
		const float v = tr.sinTable[R_WaveIndex(x / FUNCTABLE_SIZE)] * ds->bulgeHeight;
		if (std::isfinite(v))
			VectorMA(tess.xyz[i], v, tess.normal[i], tess.xyz[i]);
	}
}

void RB_CalcMoveVertexes(const deform_t *ds) {
	const float v = EvalWaveForm(&ds->wave);
	vec3_t offset;
	VectorScale(ds->moveVector, v, offset);
	for (int i = 0; i < tess.numVertexes; i++)
		VectorAdd(tess.xyz[i], offset, tess.xyz[i]);
}

void GlobalVectorToLocal(const vec3_t in, vec3_t out) {
	// This rotates without translating, so it suits directions and not points. If the axes are not
	// of unit length, the result carries their length; AutospriteDeform corrects for that.
	const viewOrientation_t &o = backEnd.entityOrientation;
	out[0] = DotProduct(in, o.axis[0]);
	out[1] = DotProduct(in, o.axis[1]);
	out[2] = DotProduct(in, o.axis[2]);
}

void DeformText(const char *text) {
	// The text takes its place, height and facing from the batch's first four vertexes. They are
	// read completely before the counts are cleared, because the character quads are then appended
	// over them.
	if (tess.numVertexes < 4)
		return;  // nothing to place the text on
	vec3_t mid = {0, 0, 0};
	float top = -999999.0f, bottom = 999999.0f;
	for (int i = 0; i < 4; i++) {
		VectorAdd(mid, tess.xyz[i], mid);
		top = tess.xyz[i][2] > top ? tess.xyz[i][2] : top;
		bottom = tess.xyz[i][2] < bottom ? tess.xyz[i][2] : bottom;
	}
	VectorScale(mid, 0.25f, mid);
	const float h = (top - bottom) * 0.5f;
	const float *n = tess.normal[0];
	// This horizontal vector is perpendicular to the normal. With a horizontal unit normal, a
	// character's half width is three quarters of its half height.
	vec3_t width = {n[1] * 0.75f * h, -n[0] * 0.75f * h, 0.0f};
	vec3_t height = {0.0f, 0.0f, h};
	const int len = (int)strlen(text);
	vec3_t origin;
	// The row is centred on the middle of the quad. Each character steps back two half widths, so
	// three characters sit at +2, 0 and -2 widths. An empty string draws nothing and leaves the
	// batch empty.
	VectorMA(mid, (float)(len - 1), width, origin);
	tess.numIndexes = tess.numVertexes = 0;
	static const byte white[4] = {255, 255, 255, 255};
	for (int i = 0; i < len; i++) {
		// The cast keeps character codes above 127 positive, so that the row and column taken from
		// them stay within 0 to 15.
		const int ch = (byte)text[i];
		if (ch != ' ') {
			// The font image is a grid of 16 by 16 cells, with the low four bits as column and the
			// high four as row. 'A' is 65, so column 1 and row 4, which gives s 0.0625 and t 0.25.
			const float s1 = (float)(ch & 15) / 16.0f, t1 = (float)(ch >> 4) / 16.0f;
			RB_AddQuadStampExt(origin, width, height, white, s1, t1, s1 + 1.0f / 16, t1 + 1.0f / 16);
		}
		VectorMA(origin, -2.0f, width, origin);
	}
}

// The autosprite deformations take the batch as quads: 4 vertexes and 6 indexes each.
static void WarnOddQuads(const char *deform) {
	const char *name = tess.shader ? tess.shader->name : "";
	// These are warnings and nothing more: the callers carry on with the whole groups. Eight
	// vertexes should come with twelve indexes.
	if (tess.numVertexes & 3)
		ri.Printf(PRINT_WARNING, "%s shader %s had odd vertex count\n", deform, name);
	if (tess.numIndexes != (tess.numVertexes >> 2) * 6)
		ri.Printf(PRINT_WARNING, "%s shader %s had odd index count\n", deform, name);
}

// A view axis (0 forward, 1 left, 2 up) in the space of the entity being drawn.
static void ViewAxisInEntitySpace(int axis, vec3_t out) {
	const sceneEntity_t *ent = backEnd.drawEntity;
	// The world's vertexes are already in world space, so the view axis needs no conversion for
	// it, nor when no entity is set.
	if (ent && ent != &tr.worldEntity)
		GlobalVectorToLocal(backEnd.viewParams.orientation.axis[axis], out);
	else
		VectorCopy(backEnd.viewParams.orientation.axis[axis], out);
}

// Every group of 4 vertexes becomes a quad facing the camera, of the group's size. Whole
// groups only: a partial last group would read past the batch's vertexes.
static void AutospriteDeform(void) {
	WarnOddQuads("Autosprite");
	const int groups = tess.numVertexes / 4;
	// The quads are rebuilt from copies, because RB_AddQuadStamp appends to the same arrays the
	// old vertexes are in. The copies are static, which keeps them off the stack but means this
	// function cannot run on two threads at once.
	static vec4_t xyz[SHADER_MAX_VERTEXES];
	static byte colors[SHADER_MAX_VERTEXES][4];
	memcpy(xyz, tess.xyz, sizeof(xyz[0]) * (size_t)groups * 4);
	memcpy(colors, tess.vertexColors, sizeof(colors[0]) * (size_t)groups * 4);
	tess.numIndexes = tess.numVertexes = 0;

	vec3_t leftDir, upDir;
	const sceneEntity_t *ent = backEnd.drawEntity;
	ViewAxisInEntitySpace(1, leftDir);
	ViewAxisInEntitySpace(2, upDir);
	for (int g = 0; g < groups; g++) {
		const float *v = xyz[g * 4];
		vec3_t mid, delta, left, up;
		for (int k = 0; k < 3; k++)
			mid[k] = 0.25f * (v[k] + xyz[g * 4 + 1][k] + xyz[g * 4 + 2][k] + xyz[g * 4 + 3][k]);
		VectorSubtract(v, mid, delta);
		// The distance from centre to corner becomes half a side of a square. A 10 by 10 quad has
		// a corner distance of about 7.07, giving a radius of 5.
		const float radius = VectorLength(delta) * 0.707f;
		VectorScale(leftDir, radius, left);
		VectorScale(upDir, radius, up);
		// A mirrored view swaps handedness; reversing the left vector keeps the quad's winding
		// facing the viewer.
		if (backEnd.viewParams.portalView == 2)
			VectorSubtract(vec3_origin, left, left);
		if (ent && ent->e.nonNormalizedAxes) {
			// Directions brought into entity space carry the length of scaled axes, which would
			// change the sprite's size, so it is divided out here. An axis of zero length
			// collapses the quad onto its midpoint instead of dividing by zero.
			const float axisLength = VectorLength(ent->e.axis[0]);
			const float scale = axisLength != 0.0f ? 1.0f / axisLength : 0.0f;
			VectorScale(left, scale, left);
			VectorScale(up, scale, up);
		}
		RB_AddQuadStamp(mid, left, up, colors[g * 4]);
	}
}

// The six edges of a quad as pairs of its vertexes.
static const int edgeVerts[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Every quad of the batch becomes a beam along its long axis, turned about that axis to
// face the camera: its two short edges are turned across the line of sight, in place.
// Whole quads only, as for autosprite.
static void Autosprite2Deform(void) {
	WarnOddQuads("Autosprite2");
	vec3_t forward;
	ViewAxisInEntitySpace(0, forward);
	const int quads = tess.numVertexes / 4;
	for (int q = 0; q < quads; q++) {
		const int i = q * 4, k = q * 6;
		float lengths[2] = {999999, 999999};
		int nums[2] = {0, 0};
		// This finds the two shortest of the six edges by squared length. When a new shortest
		// turns up, the former one moves to second place. A 2 by 10 quad has squared lengths 4, 4,
		// 100, 100, 104 and 104, so its two short ends are chosen.
		for (int j = 0; j < 6; j++) {
			vec3_t edge;
			VectorSubtract(tess.xyz[i + edgeVerts[j][0]], tess.xyz[i + edgeVerts[j][1]], edge);
			const float l = DotProduct(edge, edge);
			if (l < lengths[0]) {
				nums[1] = nums[0];
				lengths[1] = lengths[0];
				nums[0] = j;
				lengths[0] = l;
			} else if (l < lengths[1]) {
				nums[1] = j;
				lengths[1] = l;
			}
		}
		vec3_t mid[2], major, minor;
		// Both midpoints are taken before any vertex is written, since the loop below overwrites
		// the positions they come from.
		for (int j = 0; j < 2; j++) {
			const float *a = tess.xyz[i + edgeVerts[nums[j]][0]], *b = tess.xyz[i + edgeVerts[nums[j]][1]];
			for (int c = 0; c < 3; c++)
				mid[j][c] = 0.5f * (a[c] + b[c]);
		}
		VectorSubtract(mid[1], mid[0], major);
		// The cross product is at right angles to both the beam's axis and the view direction, so
		// the ends spread across the line of sight.
		CrossProduct(major, forward, minor);
		VectorNormalize(minor);
		for (int j = 0; j < 2; j++) {
			const int a = i + edgeVerts[nums[j]][0], b = i + edgeVerts[nums[j]][1];
			const float half = 0.5f * std::sqrt(lengths[j]);
			// The edge's direction in the quad's triangles keeps the quad's winding.
			bool forwardEdge = false;
			for (int n = k; n < k + 5; n++) {
				if (tess.indexes[n] == (uint32_t)a && tess.indexes[n + 1] == (uint32_t)b)
					forwardEdge = true;
			}
			const float sign = forwardEdge ? 1.0f : -1.0f;
			VectorMA(mid[j], -sign * half, minor, tess.xyz[a]);
			VectorMA(mid[j], sign * half, minor, tess.xyz[b]);
		}
	}
}

void RB_DeformTessGeometry(void) {
	if (!tess.shader)
		return;
	// Deformations run in the order of the shader's list, each on the result of the one before.
	// Text and autosprites rebuild the batch and its vertex count, so later entries work on the
	// new vertexes.
	for (int i = 0; i < tess.shader->numDeforms; i++) {
		const deform_t *ds = &tess.shader->deforms[i];
		switch (ds->type) {
		case DEFORM_NONE: break;
		case DEFORM_WAVE: RB_CalcDeformVertexes(ds); break;
		case DEFORM_NORMALS: RB_CalcDeformNormals(ds); break;
		case DEFORM_BULGE: RB_CalcBulgeVertexes(ds); break;
		case DEFORM_MOVE: RB_CalcMoveVertexes(ds); break;
		case DEFORM_AUTOSPRITE: AutospriteDeform(); break;
		case DEFORM_AUTOSPRITE2: Autosprite2Deform(); break;
		case DEFORM_PROJECTION_SHADOW: RB_ProjectionShadowDeform(); break;
		default:
			// Text deformations occupy a range of type values, and the offset into that range
			// selects the scene's string. Types outside it leave the batch alone.
			if (ds->type >= DEFORM_TEXT0 && ds->type < DEFORM_TEXT0 + MAX_RENDER_STRINGS)
				DeformText(backEnd.sceneRefdef.text[ds->type - DEFORM_TEXT0]);
			break;
		}
	}
}

// ---- Shadows ---------------------------------------------------------------------------------------

void RB_ShadowLightDir(vec3_t out) {
	const sceneEntity_t *ent = backEnd.drawEntity;
	if (!ent) {
		VectorSet(out, 0, 0, 1);
		return;
	}
	const bool shadowDir = r_dlightMode->integer == 2 && cg_shadows->integer == 2;
	VectorCopy(shadowDir ? ent->shadowLightDir : ent->lightDir, out);
}

void RB_ProjectionShadowDeform(void) {
	const viewOrientation_t &o = backEnd.entityOrientation;
	// This is the world's up direction in the entity's space. With groundDist, the height of the
	// entity's origin above the shadow plane, it gives a vertex's height directly from its local
	// position.
	const vec3_t ground = {o.axis[0][2], o.axis[1][2], o.axis[2][2]};
	const float groundDist = o.origin[2] - (backEnd.drawEntity ? backEnd.drawEntity->e.shadowPlane : 0.0f);
	vec3_t light;
	RB_ShadowLightDir(light);
	float d = DotProduct(light, ground);
	// A light grazing the ground would throw the shadow far away: it is steepened to 0.5.
	if (d < 0.5f) {
		// Adding a multiple of the unit ground normal raises the dot product by that multiple: 0.1
		// needs a lift of 0.4 to reach 0.5. The dot product is then taken again so that the
		// division below matches the changed light.
		const double lift = 0.5 - (double)d;
		for (int k = 0; k < 3; k++)
			light[k] = (float)((double)light[k] + (double)ground[k] * lift);
		d = DotProduct(light, ground);
	}
	const float inv = 1.0f / d;
	// The step is scaled to descend exactly one unit, so subtracting it h times puts a vertex at
	// height h onto the plane.
	const vec3_t step = {light[0] * inv, light[1] * inv, light[2] * inv};
	for (int i = 0; i < tess.numVertexes; i++) {
		const float h = DotProduct(tess.xyz[i], ground) + groundDist;
		tess.xyz[i][0] -= step[0] * h;
		tess.xyz[i][1] -= step[1] * h;
		tess.xyz[i][2] -= step[2] * h;
	}
}

// ---- Colours and alphas ---------------------------------------------------------------------------

static const byte *EntityColor(void) {
	// With no entity this is null, and the loops that test it leave the colours untouched.
	return backEnd.drawEntity ? backEnd.drawEntity->e.shaderRGBA : nullptr;
}

void RB_CalcColorFromEntity(byte (*colors)[4]) {
	const byte *c = EntityColor();
	for (int i = 0; c && i < tess.numVertexes; i++)
		memcpy(colors[i], c, 4);
}

void RB_CalcColorFromOneMinusEntity(byte (*colors)[4]) {
	const byte *c = EntityColor();
	for (int i = 0; c && i < tess.numVertexes; i++) {
		for (int k = 0; k < 4; k++)
			colors[i][k] = (byte)~c[k];
	}
}

void RB_CalcAlphaFromEntity(byte (*colors)[4]) {
	const byte *c = EntityColor();
	for (int i = 0; c && i < tess.numVertexes; i++)
		colors[i][3] = c[3];
}

void RB_CalcAlphaFromOneMinusEntity(byte (*colors)[4]) {
	const byte *c = EntityColor();
	for (int i = 0; c && i < tess.numVertexes; i++)
		colors[i][3] = (byte)(255 - c[3]);
}

void RB_CalcWaveColor(const waveform_t *wf, byte (*colors)[4]) {
	float v;
	if (wf->func == GF_NOISE) {
		// Here the phase is multiplied by the frequency along with the time, unlike in
		// EvalWaveForm, and the result is not scaled by identityLight.
		v = wf->base + R_NoiseGet4f(0, 0, 0, wf->frequency * (wf->phase + tess.shaderTime)) * wf->amplitude;
	} else {
		v = EvalWaveForm(wf) * tr.identityLight;
	}
	const byte g = ToByte255(v);
	for (int i = 0; i < tess.numVertexes; i++) {
		colors[i][0] = colors[i][1] = colors[i][2] = g;
		// Alpha is overwritten as well, so an alpha generator has to run after this one for its
		// value to survive.
		colors[i][3] = 255;
	}
}

void RB_CalcWaveAlpha(const waveform_t *wf, byte (*colors)[4]) {
	const byte a = (byte)(int)(Clamp01(EvalWaveForm(wf)) * 255.0f);
	for (int i = 0; i < tess.numVertexes; i++)
		colors[i][3] = a;
}

void RB_CalcSpecularAlpha(byte (*colors)[4]) {
	static const vec3_t lightOrigin = {-960, 1980, 96};
	const float *viewOrigin = backEnd.entityOrientation.viewOrigin;
	for (int i = 0; i < tess.numVertexes; i++) {
		const float *p = tess.xyz[i], *n = tess.normal[i];
		vec3_t l, viewer, reflected;
		VectorSubtract(lightOrigin, p, l);
		VectorNormalize(l);
		const float d = DotProduct(n, l);
		for (int k = 0; k < 3; k++)
			reflected[k] = 2.0f * d * n[k] - l[k];
		VectorSubtract(viewOrigin, p, viewer);
		const float len = VectorLength(viewer);
		const float e = len > 0.0f ? DotProduct(reflected, viewer) / len : 0.0f;
		// A reflection pointing away from the viewer must be stopped here, because the even power
		// below would turn a negative value into a highlight. The negated test also catches NaN.
		if (!(e >= 0.0f)) {
			colors[i][3] = 0;
			continue;
		}
		// The fourth power narrows the highlight: 0.8 gives 0.4096 and an alpha of 104.
		colors[i][3] = ToByte255(e * e * e * e);
	}
}

void RB_CalcDiffuseColor(byte (*colors)[4]) {
	const sceneEntity_t *ent = backEnd.drawEntity;
	if (!ent)
		return;
	for (int i = 0; i < tess.numVertexes; i++) {
		const float incoming = DotProduct(tess.normal[i], ent->lightDir);
		// A vertex turned away from the light takes the packed ambient colour, alpha included.
		if (!(incoming > 0.0f)) {
			memcpy(colors[i], ent->ambientLightInt, 4);
			continue;
		}
		for (int k = 0; k < 3; k++) {
			// Light values are on a 0 to 255 scale: ambient 40 plus half of a directed 200 gives
			// 140. Sums above 255 are clamped so that the byte does not wrap.
			const float v = ent->ambientLight[k] + incoming * ent->directedLight[k];
			colors[i][k] = v >= 255.0f ? 255 : (v > 0.0f ? (byte)(int)v : 0);
		}
		colors[i][3] = 255;
	}
}

// ---- Fog ------------------------------------------------------------------------------------------

static const worldFog_t *BatchFog(void) {
	// Fog number 0 means no fog, so the first entry of the array is never returned.
	if (!tr.world || tess.fogNum <= 0 || tess.fogNum >= tr.world->numFogs)
		return nullptr;
	return &tr.world->fogs[tess.fogNum];
}

// The fog terms of the batch's fog volume in the current orientation.
static void FogVectors(const worldFog_t *fog, vec4_t distance, vec4_t depth, float *eyeT, int *eyeOutside) {
	const viewOrientation_t &o = backEnd.entityOrientation;
	const viewOrientation_t &view = backEnd.viewParams.orientation;
	const float *m = o.modelMatrix;
	vec3_t local;
	VectorSubtract(o.origin, view.origin, local);
	// A position's dot product with the first three terms, plus the fourth, gives the distance
	// coordinate s. The depth vector works the same way for the height relative to the fog's
	// surface.
	distance[0] = -m[2] * fog->tcScale;
	distance[1] = -m[6] * fog->tcScale;
	distance[2] = -m[10] * fog->tcScale;
	distance[3] = DotProduct(local, view.axis[0]) * fog->tcScale + 1.0f / 512;
	// The surface plane is turned into entity space, and the eye's signed distance to it decides
	// whether the eye is outside. Fog without a surface gets zero depth and an eye inside, so its
	// vertexes count as fogged.
	if (fog->hasSurface) {
		depth[0] = DotProduct(fog->surface, o.axis[0]);
		depth[1] = DotProduct(fog->surface, o.axis[1]);
		depth[2] = DotProduct(fog->surface, o.axis[2]);
		depth[3] = DotProduct(o.origin, fog->surface) - fog->surface[3];
		*eyeT = DotProduct(o.viewOrigin, depth) + depth[3];
		*eyeOutside = *eyeT < 0.0f;
	} else {
		depth[0] = depth[1] = depth[2] = depth[3] = 0.0f;
		*eyeT = 1.0f;
		*eyeOutside = 0;
	}
}

void RB_CalcFogTexCoords(float (*st)[2]) {
	const worldFog_t *fog = BatchFog();
	if (!fog)
		return;
	vec4_t distance, depth;
	float eyeT;
	int eyeOutside;
	FogVectors(fog, distance, depth, &eyeT, &eyeOutside);
	for (int i = 0; i < tess.numVertexes; i++) {
		const float *p = tess.xyz[i];
		const float s = DotProduct(p, distance) + distance[3];
		float t = DotProduct(p, depth) + depth[3];
		// From outside, t / (t - eyeT) is the share of the sight line inside the fog. With the eye
		// at -10 and a vertex at 30 it is 0.75, giving about 0.734. The divisor cannot be zero,
		// since eyeT is negative and t is at least 1 here.
		if (eyeOutside)
			t = t < 1.0f ? 1.0f / 32 : 1.0f / 32 + 30.0f / 32 * t / (t - eyeT);
		else
			t = t < 0.0f ? 1.0f / 32 : 31.0f / 32;
		st[i][0] = s;
		st[i][1] = t;
	}
}

const fogProgramParms_t *RB_CalcFogProgramParms(void) {
	static const float black[4] = {0, 0, 0, 1};
	// The result is one static block that the next call overwrites, so it has to be used before
	// then. Its colour is a pointer into the world's fog or to the static black, not a copy.
	static fogProgramParms_t parms;
	memset(&parms, 0, sizeof(parms));
	const worldFog_t *fog = BatchFog();
	if (!fog) {
		parms.eyeT = 1.0f;
		parms.fogColor = black;
		return &parms;
	}
	FogVectors(fog, parms.fogDistanceVector, parms.fogDepthVector, &parms.eyeT, &parms.eyeOutside);
	parms.fogColor = fog->color;
	return &parms;
}

// Each vertex's remaining visibility through the fog, 0..1.
static void FogFactors(float *f) {
	float st[SHADER_MAX_VERTEXES][2];
	RB_CalcFogTexCoords(st);
	for (int i = 0; i < tess.numVertexes; i++)
		f[i] = 1.0f - R_FogFactor(st[i][0], st[i][1]);
}

static void ModulateByFog(byte (*colors)[4], int first, int last) {
	// This test has to come first: without a fog RB_CalcFogTexCoords writes nothing, and
	// FogFactors would read uninitialised coordinates.
	if (!BatchFog())
		return;
	float f[SHADER_MAX_VERTEXES];
	FogFactors(f);
	for (int i = 0; i < tess.numVertexes; i++) {
		for (int k = first; k <= last; k++)
			colors[i][k] = (byte)(int)(colors[i][k] * Clamp01(f[i]));
	}
}

void RB_CalcModulateColorsByFog(byte (*colors)[4]) { ModulateByFog(colors, 0, 2); }
void RB_CalcModulateAlphasByFog(byte (*colors)[4]) { ModulateByFog(colors, 3, 3); }
void RB_CalcModulateRGBAsByFog(byte (*colors)[4]) { ModulateByFog(colors, 0, 3); }

// ---- Environment coordinates -----------------------------------------------------------------------

// The unit vector from a position towards a point (zero when they coincide).
static void Towards(const float *from, const float *to, vec3_t out) {
	VectorSubtract(to, from, out);
	const float len2 = DotProduct(out, out);
	VectorScale(out, len2 > 0.0f ? Y_rsqrt(len2) : 0.0f, out);
}

void RB_CalcEnvironmentTexCoords(float (*st)[2]) {
	const float *viewOrigin = backEnd.entityOrientation.viewOrigin;
	for (int i = 0; i < tess.numVertexes; i++) {
		vec3_t v;
		Towards(tess.xyz[i], viewOrigin, v);
		const float *n = tess.normal[i];
		const float d = DotProduct(n, v);
		// The view vector is reflected about the normal, and its y and z are mapped from -1..1 to
		// 0..1, with t flipped. A reflection along x lands in the middle, at (0.5, 0.5).
		st[i][0] = (2.0f * n[1] * d - v[1] + 1.0f) * 0.5f;
		st[i][1] = (1.0f - (2.0f * n[2] * d - v[2])) * 0.5f;
	}
}

void RB_CalcEnvironmentTexCoordsFP(float (*st)[2], int screenMap) {
	const sceneEntity_t *ent = backEnd.drawEntity;
	if (!ent || !(ent->e.renderfx & RF_FIRST_PERSON)) {
		RB_CalcEnvironmentTexCoords(st);
		return;
	}
	const viewOrientation_t &o = backEnd.entityOrientation;
	const bool firstScene = screenMap && backEnd.viewParams.frameSceneNum == 1;
	for (int i = 0; i < tess.numVertexes; i++) {
		const float *p = tess.xyz[i], *n = tess.normal[i];
		vec3_t v;
		Towards(p, o.viewOrigin, v);
		const float d = DotProduct(n, v);
		if (firstScene) {
			// In the first scene of a screen map both coordinates are mirrored: each is 1 minus
			// what RB_CalcEnvironmentTexCoords would give.
			st[i][0] = (1.0f - (2.0f * n[1] * d - v[1])) * 0.5f;
			st[i][1] = (2.0f * n[2] * d - v[2] + 1.0f) * 0.5f;
			continue;
		}
		vec3_t b, g, e;
		Towards(p, o.origin, b);
		Towards(p, o.axis[1], g);
		Towards(p, o.axis[2], e);
		st[i][0] = (2.0f * n[1] * d + 4.0f * g[1] - (v[1] + 5.0f * b[1]) + 1.0f) * 0.33f;
		st[i][1] = (1.0f - (2.0f * n[2] * d + 4.0f * e[2] - (v[2] + 5.0f * b[2]))) * 0.33f;
	}
}

// ---- Texture-coordinate modifiers -------------------------------------------------------------------

void RB_CalcTurbulentTexCoords(const waveform_t *wf, const float (*src)[2], float (*dst)[2]) {
	const double now = wf->phase + tess.shaderTime * wf->frequency;
	// The phase needs no such check, because R_WaveIndex turns a non-finite argument into entry 0.
	const float amplitude = std::isfinite(wf->amplitude) ? wf->amplitude : 0.0f;
	for (int i = 0; i < tess.numVertexes; i++) {
		const float *p = tess.xyz[i];
		// One period spans 1024 units, so vertexes 512 apart in x are displaced in opposite
		// directions. s follows x and z while t follows y.
		dst[i][0] = src[i][0] + tr.sinTable[R_WaveIndex((p[0] + p[2]) * (1.0 / 1024) + now)] * amplitude;
		dst[i][1] = src[i][1] + tr.sinTable[R_WaveIndex(p[1] * (1.0 / 1024) + now)] * amplitude;
	}
}

void RB_CalcScaleTexCoords(const float scale[2], const float (*src)[2], float (*dst)[2]) {
	for (int i = 0; i < tess.numVertexes; i++) {
		dst[i][0] = src[i][0] * scale[0];
		dst[i][1] = src[i][1] * scale[1];
	}
}

static float Fraction(double x) {
	if (!std::isfinite(x))
		return 0.0f;
	// Dropping whole repeats keeps the offset small, so precision does not fade as time grows.
	// Rounding down also handles negative speeds: -0.25 becomes 0.75.
	return (float)(x - std::floor(x));
}

void RB_CalcScrollTexCoords(const float speed[2], const float (*src)[2], float (*dst)[2]) {
	const float a = Fraction(speed[0] * tess.shaderTime), b = Fraction(speed[1] * tess.shaderTime);
	for (int i = 0; i < tess.numVertexes; i++) {
		dst[i][0] = src[i][0] + a;
		dst[i][1] = src[i][1] + b;
	}
}

void RB_CalcTransformTexCoords(const texMod_t *tm, const float (*src)[2], float (*dst)[2]) {
	for (int i = 0; i < tess.numVertexes; i++) {
		// Both coordinates are read before either is written, so source and destination may be the
		// same array.
		const float s = src[i][0], t = src[i][1];
		dst[i][0] = s * tm->matrix[0][0] + t * tm->matrix[1][0] + tm->translate[0];
		dst[i][1] = s * tm->matrix[0][1] + t * tm->matrix[1][1] + tm->translate[1];
	}
}

void RB_CalcStretchTexCoords(const waveform_t *wf, const float (*src)[2], float (*dst)[2]) {
	const float v = EvalWaveForm(wf);
	float p = v != 0.0f ? 1.0f / v : 0.0f;
	if (!std::isfinite(p))
		p = 0.0f;
	texMod_t tm = {};
	tm.matrix[0][0] = tm.matrix[1][1] = p;
	// The translation keeps the centre of the texture fixed. A wave value of 2 gives a scale of
	// 0.5 and a shift of 0.25, so 0..1 maps to 0.25..0.75. A value of 0 collapses the coordinates
	// to 0.5.
	tm.translate[0] = tm.translate[1] = (1.0f - p) * 0.5f;
	RB_CalcTransformTexCoords(&tm, src, dst);
}

void RB_CalcRotateTexCoords(float degsPerSecond, const float (*src)[2], float (*dst)[2]) {
	const double x = -degsPerSecond * tess.shaderTime * 2.8444445f;
	// The angle is in table entries: 90 degrees a second after one second gives -256, which masks
	// to 768. The cosine is read a quarter of the table further on, wrapping to entry 0.
	const int i = (x > -2.0e9 && x < 2.0e9) ? (int)x : 0;
	const float sn = tr.sinTable[i & FUNCTABLE_MASK];
	const float cs = tr.sinTable[(i + FUNCTABLE_SIZE / 4) & FUNCTABLE_MASK];
	texMod_t tm = {};
	tm.matrix[0][0] = cs;
	tm.matrix[0][1] = sn;
	tm.matrix[1][0] = -sn;
	tm.matrix[1][1] = cs;
	// These offsets rotate about (0.5, 0.5) instead of the corner. In the 90 degree example they
	// are 0 and 1, so (s, t) becomes (t, 1 - s) and the centre stays put.
	tm.translate[0] = 0.5f - 0.5f * cs + 0.5f * sn;
	tm.translate[1] = 0.5f - 0.5f * sn - 0.5f * cs;
	RB_CalcTransformTexCoords(&tm, src, dst);
}
