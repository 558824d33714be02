// y_math.cpp: the engine's geometric conventions in code: vectors, angles, planes,
// bounds, the colour and direction tables, and small number helpers.
//
// Most of this is textbook linear algebra on floats. The parts that peers and stored
// data depend on are exact here: the 16-bit angle quantisation (truncation before the
// mask), the direction byte table shared by the encoder and the decoder, and the order
// of operations in AngleVectors (sines in double precision, narrowed to float).
#include "shared/y_math.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

const vec3_t vec3_origin = {0, 0, 0};
const vec3_t axisDefault[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const vec4_t colorBlack = {0, 0, 0, 1};

// 0-9 are the classic escape colours; a-x walk the colour wheel in 15-degree steps
// (the in-between channels are tan 15 = 0.26795, 0.5 and sqrt(3) - 1 = 0.73205); y and z
// are two extra tones.
const vec4_t g_color_table[COLOR_TABLE_SIZE] = {
	{0.0f, 0.0f, 0.0f, 1.0f},            // 0
	{1.0f, 0.0f, 0.0f, 1.0f},            // 1
	{0.0f, 1.0f, 0.0f, 1.0f},            // 2
	{1.0f, 1.0f, 0.0f, 1.0f},            // 3
	{0.2f, 0.2f, 1.0f, 1.0f},            // 4
	{0.0f, 1.0f, 1.0f, 1.0f},            // 5
	{1.0f, 0.0f, 1.0f, 1.0f},            // 6
	{1.0f, 1.0f, 1.0f, 1.0f},            // 7
	{1.0f, 0.5f, 0.0f, 1.0f},            // 8
	{0.6f, 0.6f, 1.0f, 1.0f},            // 9
	{1.0f, 0.0f, 0.0f, 1.0f},            // a
	{1.0f, 0.26795f, 0.0f, 1.0f},        // b
	{1.0f, 0.5f, 0.0f, 1.0f},            // c
	{1.0f, 0.73205f, 0.0f, 1.0f},        // d
	{1.0f, 1.0f, 0.0f, 1.0f},            // e
	{0.73205f, 1.0f, 0.0f, 1.0f},        // f
	{0.5f, 1.0f, 0.0f, 1.0f},            // g
	{0.26795f, 1.0f, 0.0f, 1.0f},        // h
	{0.0f, 1.0f, 0.0f, 1.0f},            // i
	{0.0f, 1.0f, 0.26795f, 1.0f},        // j
	{0.0f, 1.0f, 0.5f, 1.0f},            // k
	{0.0f, 1.0f, 0.73205f, 1.0f},        // l
	{0.0f, 1.0f, 1.0f, 1.0f},            // m
	{0.0f, 0.73205f, 1.0f, 1.0f},        // n
	{0.0f, 0.5f, 1.0f, 1.0f},            // o
	{0.0f, 0.26795f, 1.0f, 1.0f},        // p
	{0.0f, 0.0f, 1.0f, 1.0f},            // q
	{0.26795f, 0.0f, 1.0f, 1.0f},        // r
	{0.5f, 0.0f, 1.0f, 1.0f},            // s
	{0.73205f, 0.0f, 1.0f, 1.0f},        // t
	{1.0f, 0.0f, 1.0f, 1.0f},            // u
	{1.0f, 0.0f, 0.73205f, 1.0f},        // v
	{1.0f, 0.0f, 0.5f, 1.0f},            // w
	{1.0f, 0.0f, 0.26795f, 1.0f},        // x
	{0.854f, 0.85f, 0.466f, 1.0f},       // y
	{0.5f, 0.5f, 0.5f, 1.0f},            // z
};

// The vertices of a geodesic sphere: an icosahedron with (+-1, 0, +-phi) and its
// rotations as corners, each face divided into 16 triangles by cutting every edge in
// four (points interpolated linearly on the flat face, then pushed out to unit length).
// The first six and the last entry are fixed by the wire format's history; the rest run
// from the top of the sphere down and, at one height, by azimuth. Encoder and decoder
// share this table, so its order must never change.
const vec3_t bytedirs[NUMVERTEXNORMALS] = {
	{-0.525731f, 0.000000f, 0.850651f}, {-0.442863f, 0.238856f, 0.864188f}, {-0.295242f, 0.000000f, 0.955423f},
	{-0.309017f, 0.500000f, 0.809017f}, {-0.162460f, 0.262866f, 0.951057f}, {0.000000f, 0.000000f, 1.000000f},
	{0.295242f, 0.000000f, 0.955423f}, {-0.162460f, -0.262866f, 0.951057f}, {0.162460f, -0.262866f, 0.951057f},
	{0.162460f, 0.262866f, 0.951057f}, {-0.442863f, -0.238856f, 0.864188f}, {0.442863f, -0.238856f, 0.864188f},
	{0.442863f, 0.238856f, 0.864188f}, {0.000000f, -0.525731f, 0.850651f}, {0.525731f, 0.000000f, 0.850651f},
	{0.000000f, 0.525731f, 0.850651f}, {-0.309017f, -0.500000f, 0.809017f}, {0.309017f, -0.500000f, 0.809017f},
	{0.309017f, 0.500000f, 0.809017f}, {-0.681718f, -0.147621f, 0.716567f}, {0.681718f, -0.147621f, 0.716567f},
	{0.681718f, 0.147621f, 0.716567f}, {-0.681718f, 0.147621f, 0.716567f}, {-0.587785f, -0.425325f, 0.688191f},
	{0.587785f, -0.425325f, 0.688191f}, {0.587785f, 0.425325f, 0.688191f}, {-0.587785f, 0.425325f, 0.688191f},
	{-0.147621f, -0.716567f, 0.681718f}, {0.147621f, -0.716567f, 0.681718f}, {0.147621f, 0.716567f, 0.681718f},
	{-0.147621f, 0.716567f, 0.681718f}, {-0.425325f, -0.688191f, 0.587785f}, {0.425325f, -0.688191f, 0.587785f},
	{0.425325f, 0.688191f, 0.587785f}, {-0.425325f, 0.688191f, 0.587785f}, {0.000000f, -0.850651f, 0.525731f},
	{0.850651f, 0.000000f, 0.525731f}, {0.000000f, 0.850651f, 0.525731f}, {-0.850651f, 0.000000f, 0.525731f},
	{-0.809017f, -0.309017f, 0.500000f}, {0.809017f, -0.309017f, 0.500000f}, {0.809017f, 0.309017f, 0.500000f},
	{-0.809017f, 0.309017f, 0.500000f}, {-0.238856f, -0.864188f, 0.442863f}, {0.238856f, -0.864188f, 0.442863f},
	{0.238856f, 0.864188f, 0.442863f}, {-0.238856f, 0.864188f, 0.442863f}, {-0.688191f, -0.587785f, 0.425325f},
	{0.688191f, -0.587785f, 0.425325f}, {0.688191f, 0.587785f, 0.425325f}, {-0.688191f, 0.587785f, 0.425325f},
	{-0.500000f, -0.809017f, 0.309017f}, {0.500000f, -0.809017f, 0.309017f}, {0.500000f, 0.809017f, 0.309017f},
	{-0.500000f, 0.809017f, 0.309017f}, {0.000000f, -0.955423f, 0.295242f}, {0.000000f, 0.955423f, 0.295242f},
	{-0.951057f, -0.162460f, 0.262866f}, {0.951057f, -0.162460f, 0.262866f}, {0.951057f, 0.162460f, 0.262866f},
	{-0.951057f, 0.162460f, 0.262866f}, {-0.864188f, -0.442863f, 0.238856f}, {0.864188f, -0.442863f, 0.238856f},
	{0.864188f, 0.442863f, 0.238856f}, {-0.864188f, 0.442863f, 0.238856f}, {-0.262866f, -0.951057f, 0.162460f},
	{0.262866f, -0.951057f, 0.162460f}, {0.262866f, 0.951057f, 0.162460f}, {-0.262866f, 0.951057f, 0.162460f},
	{-0.716567f, -0.681718f, 0.147621f}, {0.716567f, -0.681718f, 0.147621f}, {0.716567f, 0.681718f, 0.147621f},
	{-0.716567f, 0.681718f, 0.147621f}, {-0.955423f, -0.295242f, 0.000000f}, {-0.850651f, -0.525731f, 0.000000f},
	{-0.525731f, -0.850651f, 0.000000f}, {0.000000f, -1.000000f, 0.000000f}, {0.525731f, -0.850651f, 0.000000f},
	{0.850651f, -0.525731f, 0.000000f}, {0.955423f, -0.295242f, 0.000000f}, {1.000000f, 0.000000f, 0.000000f},
	{0.955423f, 0.295242f, 0.000000f}, {0.850651f, 0.525731f, 0.000000f}, {0.525731f, 0.850651f, 0.000000f},
	{0.000000f, 1.000000f, 0.000000f}, {-0.525731f, 0.850651f, 0.000000f}, {-0.850651f, 0.525731f, 0.000000f},
	{-0.955423f, 0.295242f, 0.000000f}, {-1.000000f, 0.000000f, 0.000000f}, {-0.716567f, -0.681718f, -0.147621f},
	{0.716567f, -0.681718f, -0.147621f}, {0.716567f, 0.681718f, -0.147621f}, {-0.716567f, 0.681718f, -0.147621f},
	{-0.262866f, -0.951057f, -0.162460f}, {0.262866f, -0.951057f, -0.162460f}, {0.262866f, 0.951057f, -0.162460f},
	{-0.262866f, 0.951057f, -0.162460f}, {-0.864188f, -0.442863f, -0.238856f}, {0.864188f, -0.442863f, -0.238856f},
	{0.864188f, 0.442863f, -0.238856f}, {-0.864188f, 0.442863f, -0.238856f}, {-0.951057f, -0.162460f, -0.262866f},
	{0.951057f, -0.162460f, -0.262866f}, {0.951057f, 0.162460f, -0.262866f}, {-0.951057f, 0.162460f, -0.262866f},
	{0.000000f, -0.955423f, -0.295242f}, {0.000000f, 0.955423f, -0.295242f}, {-0.500000f, -0.809017f, -0.309017f},
	{0.500000f, -0.809017f, -0.309017f}, {0.500000f, 0.809017f, -0.309017f}, {-0.500000f, 0.809017f, -0.309017f},
	{0.688191f, -0.587785f, -0.425325f}, {0.688191f, 0.587785f, -0.425325f}, {-0.688191f, 0.587785f, -0.425325f},
	{-0.238856f, -0.864188f, -0.442863f}, {0.238856f, -0.864188f, -0.442863f}, {0.238856f, 0.864188f, -0.442863f},
	{-0.238856f, 0.864188f, -0.442863f}, {-0.809017f, -0.309017f, -0.500000f}, {0.809017f, -0.309017f, -0.500000f},
	{0.809017f, 0.309017f, -0.500000f}, {-0.809017f, 0.309017f, -0.500000f}, {0.000000f, -0.850651f, -0.525731f},
	{0.850651f, 0.000000f, -0.525731f}, {0.000000f, 0.850651f, -0.525731f}, {-0.850651f, 0.000000f, -0.525731f},
	{-0.425325f, -0.688191f, -0.587785f}, {0.425325f, -0.688191f, -0.587785f}, {0.425325f, 0.688191f, -0.587785f},
	{-0.425325f, 0.688191f, -0.587785f}, {-0.147621f, -0.716567f, -0.681718f}, {0.147621f, -0.716567f, -0.681718f},
	{0.147621f, 0.716567f, -0.681718f}, {-0.147621f, 0.716567f, -0.681718f}, {-0.587785f, -0.425325f, -0.688191f},
	{0.587785f, -0.425325f, -0.688191f}, {0.587785f, 0.425325f, -0.688191f}, {-0.587785f, 0.425325f, -0.688191f},
	{-0.681718f, -0.147621f, -0.716567f}, {0.681718f, -0.147621f, -0.716567f}, {0.681718f, 0.147621f, -0.716567f},
	{-0.681718f, 0.147621f, -0.716567f}, {-0.309017f, -0.500000f, -0.809017f}, {0.309017f, -0.500000f, -0.809017f},
	{0.309017f, 0.500000f, -0.809017f}, {-0.309017f, 0.500000f, -0.809017f}, {0.000000f, -0.525731f, -0.850651f},
	{0.525731f, 0.000000f, -0.850651f}, {0.000000f, 0.525731f, -0.850651f}, {-0.525731f, 0.000000f, -0.850651f},
	{-0.442863f, -0.238856f, -0.864188f}, {0.442863f, -0.238856f, -0.864188f}, {0.442863f, 0.238856f, -0.864188f},
	{-0.442863f, 0.238856f, -0.864188f}, {-0.162460f, -0.262866f, -0.951057f}, {0.162460f, -0.262866f, -0.951057f},
	{0.162460f, 0.262866f, -0.951057f}, {-0.162460f, 0.262866f, -0.951057f}, {0.295242f, 0.000000f, -0.955423f},
	{-0.295242f, 0.000000f, -0.955423f}, {0.000000f, 0.000000f, -1.000000f}, {-0.688191f, -0.587785f, -0.425325f},
};

// ---- Vector operations ------------------------------------------------------------------

vec_t VectorLength(const vec3_t v) { return sqrtf(DotProduct(v, v)); }

vec_t Distance(const vec3_t a, const vec3_t b) {
	vec3_t d;
	VectorSubtract(b, a, d);
	return VectorLength(d);
}

vec_t DistanceSquared(const vec3_t a, const vec3_t b) {
	vec3_t d;
	VectorSubtract(b, a, d);
	return DotProduct(d, d);
}

vec_t _DotProduct(const vec3_t a, const vec3_t b) { return DotProduct(a, b); }
void _VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) { VectorSubtract(a, b, out); }
void _VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) { VectorAdd(a, b, out); }
void _VectorCopy(const vec3_t in, vec3_t out) { VectorCopy(in, out); }
void _VectorScale(const vec3_t in, vec_t scale, vec3_t out) { VectorScale(in, scale, out); }
void _VectorMA(const vec3_t a, float scale, const vec3_t b, vec3_t out) { VectorMA(a, scale, b, out); }

void Vector4Scale(const vec4_t in, vec_t scale, vec4_t out) {
	out[0] = in[0] * scale;
	out[1] = in[1] * scale;
	out[2] = in[2] * scale;
	out[3] = in[3] * scale;
}

vec_t VectorNormalize(vec3_t v) {
	float length = DotProduct(v, v);
	if (length != 0.0f) {
		length = sqrtf(length);
		float ilength = 1.0f / length;
		v[0] *= ilength;
		v[1] *= ilength;
		v[2] *= ilength;
	}
	return length;
}

vec_t VectorNormalize2(const vec3_t v, vec3_t out) {
	float length = DotProduct(v, v);
	if (length != 0.0f) {
		length = sqrtf(length);
		float ilength = 1.0f / length;
		out[0] = v[0] * ilength;
		out[1] = v[1] * ilength;
		out[2] = v[2] * ilength;
	} else {
		VectorClear(out);
	}
	return length;
}

void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out) {
	out[0] = DotProduct(in, matrix[0]);
	out[1] = DotProduct(in, matrix[1]);
	out[2] = DotProduct(in, matrix[2]);
}

void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]) {
	for (int i = 0; i < 3; i++)
		for (int j = 0; j < 3; j++)
			out[i][j] = in1[i][0] * in2[0][j] + in1[i][1] * in2[1][j] + in1[i][2] * in2[2][j];
}

void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal) {
	float nn = DotProduct(normal, normal);
	if (nn == 0.0f) {  // no plane to project on: 0/0 would spread NaN through the caller
		VectorCopy(p, dst);
		return;
	}
	float d = DotProduct(normal, p) / nn;
	dst[0] = p[0] - d * normal[0];
	dst[1] = p[1] - d * normal[1];
	dst[2] = p[2] - d * normal[2];
}

void PerpendicularVector(vec3_t dst, const vec3_t src) {
	// The axis least aligned with src gives the best-conditioned projection.
	int pos = 0;
	float minelem = 1.0f;
	for (int i = 0; i < 3; i++) {
		if (fabsf(src[i]) < minelem) {
			pos = i;
			minelem = fabsf(src[i]);
		}
	}
	vec3_t tempvec = {0, 0, 0};
	tempvec[pos] = 1.0f;
	ProjectPointOnPlane(dst, tempvec, src);
	VectorNormalize(dst);
}

void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up) {
	// Any vector that is not parallel to forward will do; this shuffle never is for a
	// unit forward vector.
	right[0] = forward[2];
	right[1] = -forward[0];
	right[2] = forward[1];
	float d = DotProduct(right, forward);
	VectorMA(right, -d, forward, right);
	VectorNormalize(right);
	CrossProduct(right, forward, up);
}

void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees) {
	// Frame: f = dir, r perpendicular to it, u = r x f. (u, r, f) is right-handed, so a
	// right-handed turn about f takes u towards r.
	vec3_t r, u;
	PerpendicularVector(r, dir);
	CrossProduct(r, dir, u);

	float rad = DEG2RAD(degrees);
	float c = cosf(rad), s = sinf(rad);
	float pu = DotProduct(point, u);
	float pr = DotProduct(point, r);
	float pf = DotProduct(point, dir);
	float nu = pu * c - pr * s;
	float nr = pu * s + pr * c;
	for (int i = 0; i < 3; i++)
		dst[i] = nu * u[i] + nr * r[i] + pf * dir[i];
}

void RotateAroundDirection(vec3_t axis[3], float yaw) {
	PerpendicularVector(axis[1], axis[0]);
	if (yaw != 0.0f) {
		vec3_t temp;
		VectorCopy(axis[1], temp);
		RotatePointAroundVector(axis[1], axis[0], temp, yaw);
	}
	CrossProduct(axis[0], axis[1], axis[2]);
}

void AxisClear(vec3_t axis[3]) {
	for (int i = 0; i < 3; i++)
		VectorCopy(axisDefault[i], axis[i]);
}

void AxisCopy(const vec3_t in[3], vec3_t out[3]) {
	for (int i = 0; i < 3; i++)
		VectorCopy(in[i], out[i]);
}

// ---- Bounds and planes ------------------------------------------------------------------

void ClearBounds(vec3_t mins, vec3_t maxs) {
	mins[0] = mins[1] = mins[2] = EMPTY_BOUNDS_MIN;
	maxs[0] = maxs[1] = maxs[2] = EMPTY_BOUNDS_MAX;
}

void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs) {
	for (int i = 0; i < 3; i++) {
		if (v[i] < mins[i])
			mins[i] = v[i];
		if (v[i] > maxs[i])
			maxs[i] = v[i];
	}
}

bool BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2) {
	for (int i = 0; i < 3; i++)
		if (maxs[i] < mins2[i] || mins[i] > maxs2[i])
			return false;
	return true;
}

bool BoundsIntersectSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, vec_t radius) {
	for (int i = 0; i < 3; i++)
		if (origin[i] - radius > maxs[i] || origin[i] + radius < mins[i])
			return false;
	return true;
}

bool BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t origin) {
	for (int i = 0; i < 3; i++)
		if (origin[i] > maxs[i] || origin[i] < mins[i])
			return false;
	return true;
}

float RadiusFromBounds(const vec3_t mins, const vec3_t maxs) {
	vec3_t corner;
	for (int i = 0; i < 3; i++) {
		float a = fabsf(mins[i]);
		float b = fabsf(maxs[i]);
		corner[i] = a > b ? a : b;
	}
	return VectorLength(corner);
}

void SetPlaneSignbits(plane_t *out) {
	int bits = 0;
	for (int j = 0; j < 3; j++)
		if (out->normal[j] < 0)
			bits |= 1 << j;
	out->signbits = (uint8_t)bits;
}

int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *p) {
	if (p->type < 3) {
		if (p->dist <= emins[p->type])
			return 1;
		if (p->dist >= emaxs[p->type])
			return 2;
		return 3;
	}

	// dist1: the corner farthest along the normal; dist2: the one farthest against it.
	// The sign bits pick the corner per axis; a caller's bits above 7 mean no corner.
	float dist1 = 0.0f, dist2 = 0.0f;
	if (p->signbits < 8) {
		for (int i = 0; i < 3; i++) {
			if (p->signbits & (1 << i)) {
				dist1 += p->normal[i] * emins[i];
				dist2 += p->normal[i] * emaxs[i];
			} else {
				dist1 += p->normal[i] * emaxs[i];
				dist2 += p->normal[i] * emins[i];
			}
		}
	}
	int sides = 0;
	if (dist1 >= p->dist)
		sides = 1;
	if (dist2 < p->dist)
		sides |= 2;
	return sides;
}

bool PlaneFromPoints(plane_t *plane, const vec3_t a, const vec3_t b, const vec3_t c) {
	vec3_t d1, d2;
	VectorSubtract(b, a, d1);
	VectorSubtract(c, a, d2);
	CrossProduct(d2, d1, plane->normal);
	if (VectorNormalize(plane->normal) == 0.0f)
		return false;
	plane->dist = DotProduct(a, plane->normal);
	return true;
}

// ---- Angles -------------------------------------------------------------------------------

static constexpr double RAD_TO_DEG = 57.29577951308232;

void vectoangles(const vec3_t value1, vec3_t angles) {
	double yaw, pitch;
	if (value1[1] == 0.0f && value1[0] == 0.0f) {
		yaw = 0.0;
		pitch = value1[2] > 0.0f ? 90.0 : 270.0;
	} else {
		if (value1[0] != 0.0f) {
			yaw = atan2((double)value1[1], (double)value1[0]) * RAD_TO_DEG;
		} else if (value1[1] > 0.0f) {
			yaw = 90.0;
		} else {
			yaw = 270.0;
		}
		if (yaw < 0.0)
			yaw += 360.0;
		double forward = sqrt((double)value1[0] * value1[0] + (double)value1[1] * value1[1]);
		pitch = atan2((double)value1[2], forward) * RAD_TO_DEG;
		if (pitch < 0.0)
			pitch += 360.0;
	}
	angles[PITCH] = (float)-pitch;
	angles[YAW] = (float)yaw;
	angles[ROLL] = 0.0f;
}

void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up) {
	const double toRad = M_PI / 180.0;
	float sy = (float)sin(angles[YAW] * toRad);
	float cy = (float)cos(angles[YAW] * toRad);
	float sp = (float)sin(angles[PITCH] * toRad);
	float cp = (float)cos(angles[PITCH] * toRad);
	float sr = (float)sin(angles[ROLL] * toRad);
	float cr = (float)cos(angles[ROLL] * toRad);

	if (forward) {
		forward[0] = cp * cy;
		forward[1] = cp * sy;
		forward[2] = -sp;
	}
	if (right) {
		right[0] = -sr * sp * cy + cr * sy;
		right[1] = -sr * sp * sy - cr * cy;
		right[2] = -sr * cp;
	}
	if (up) {
		up[0] = cr * sp * cy + sr * sy;
		up[1] = cr * sp * sy - sr * cy;
		up[2] = cr * cp;
	}
}

void AnglesToAxis(const vec3_t angles, vec3_t axis[3]) {
	vec3_t right;
	AngleVectors(angles, axis[0], right, axis[2]);
	VectorSubtract(vec3_origin, right, axis[1]);
}

// Truncates towards zero before the mask, as the network conversion does: -1 becomes
// 359.000244, -0.001 becomes 0. The float-to-int conversion is kept in range so that a
// wild angle from a module gives some angle instead of undefined behaviour.
float AngleMod(float a) {
	float units = a * 65536.0f / 360.0f;
	int i = 0;
	if (units > -2147483648.0f && units < 2147483648.0f)
		i = (int)units;
	else if (std::isfinite(units))
		i = (int)fmodf(units, 65536.0f);
	return (360.0f / 65536.0f) * (float)(i & 65535);
}

float AngleNormalize360(float angle) { return AngleMod(angle); }

float AngleNormalize180(float angle) {
	angle = AngleNormalize360(angle);
	if (angle > 180.0f)
		angle -= 360.0f;
	return angle;
}

float AngleDelta(float angle1, float angle2) { return AngleNormalize180(angle1 - angle2); }

float AngleSubtract(float a1, float a2) {
	float a = a1 - a2;
	// Far outside one turn the +-360 steps would be lost to rounding (and loop for ever
	// on an infinity); fold first. Within ten turns the steps below are exact enough.
	if (!(fabsf(a) <= 3600.0f))
		a = fmodf(a, 360.0f);
	while (a > 180.0f)
		a -= 360.0f;
	while (a < -180.0f)
		a += 360.0f;
	return a;
}

void AnglesSubtract(const vec3_t v1, const vec3_t v2, vec3_t v3) {
	v3[0] = AngleSubtract(v1[0], v2[0]);
	v3[1] = AngleSubtract(v1[1], v2[1]);
	v3[2] = AngleSubtract(v1[2], v2[2]);
}

float LerpAngle(float from, float to, float frac) {
	if (to - from > 180.0f)
		to -= 360.0f;
	if (to - from < -180.0f)
		to += 360.0f;
	return from + frac * (to - from);
}

// ---- Numbers, colours and random values ------------------------------------------------------

int Y_rand(int *seed) {
	*seed = (int)((unsigned)*seed * 69069u + 1u);
	return *seed;
}

float Y_random(int *seed) { return (float)(Y_rand(seed) & 0xffff) / 65536.0f; }

float Y_crandom(int *seed) { return 2.0f * (Y_random(seed) - 0.5f); }

signed char ClampChar(int i) {
	if (i < -128)
		return -128;
	if (i > 127)
		return 127;
	return (signed char)i;
}

signed char ClampCharMove(int i) {
	if (i < -127)
		return -127;
	if (i > 127)
		return 127;
	return (signed char)i;
}

signed short ClampShort(int i) {
	if (i < -32768)
		return -32768;
	if (i > 32767)
		return 32767;
	return (signed short)i;
}

// One colour channel times 255, truncated, low 8 bits. Out-of-range floats (which a
// plain conversion would leave undefined) give 0.
static unsigned ColorChannelBits(float v) {
	float x = v * 255.0f;
	if (!(x > -2147483648.0f && x < 2147483648.0f))
		return 0;
	return (unsigned)(int)x & 0xffu;
}

unsigned ColorBytes3(float r, float g, float b) {
	return ColorChannelBits(r) | ColorChannelBits(g) << 8 | ColorChannelBits(b) << 16;
}

unsigned ColorBytes4(float r, float g, float b, float a) {
	return ColorBytes3(r, g, b) | ColorChannelBits(a) << 24;
}

float NormalizeColor(const vec3_t in, vec3_t out) {
	float max = in[0];
	if (in[1] > max)
		max = in[1];
	if (in[2] > max)
		max = in[2];
	if (max == 0.0f) {
		VectorClear(out);
	} else {
		out[0] = in[0] / max;
		out[1] = in[1] / max;
		out[2] = in[2] / max;
	}
	return max;
}

int ColorIndexFromChar(char ccode) {
	if (ccode >= '0' && ccode <= '9')
		return ccode - '0';
	if (ccode >= 'a' && ccode <= 'z')
		return ccode - 'a' + 10;
	if (ccode >= 'A' && ccode <= 'Z')
		return ccode - 'A' + 10;
	return 7;
}

float Y_rsqrt(float number) {
	// One Newton step after the bit-level estimate: relative error below 0.18%, which is
	// what the renderer's normalising loops accept in exchange for no division.
	int32_t i;
	float y;
	memcpy(&i, &number, sizeof(i));
	i = 0x5f3759df - (i >> 1);
	memcpy(&y, &i, sizeof(y));
	return y * (1.5f - 0.5f * number * y * y);
}

float Y_fabs(float f) {
	uint32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	bits &= 0x7fffffffu;
	memcpy(&f, &bits, sizeof(f));
	return f;
}

int Y_log2(int val) {
	// Shifted as unsigned so that a negative value ends (at 31) instead of looping.
	unsigned v = (unsigned)val;
	int answer = 0;
	while ((v >>= 1) != 0)
		answer++;
	return answer;
}

static constexpr double LN2 = 0.69314718055994530942;

float Y_log2f(float f) { return logf(f) * (float)(1.0 / LN2); }

float Y_exp2f(float f) { return expf(f * (float)LN2); }

bool Y_isnan(float f) {
	// On the bits, so that it holds under any floating-point optimisation flags.
	uint32_t bits;
	memcpy(&bits, &f, sizeof(bits));
	return (bits & 0x7f800000u) == 0x7f800000u && (bits & 0x007fffffu) != 0;
}

float Y_atof(const char *str) {
	if (!str)
		return 0.0f;
	double d = strtod(str, nullptr);
	// Narrowing a double beyond the float range is undefined: treat it as the infinity
	// it would have become.
	if (!std::isfinite(d) || fabs(d) > (double)FLT_MAX)
		return 0.0f;
	return (float)d;
}

float Y_acos(float c) {
	if (!(c >= -1.0f && c <= 1.0f))
		return (float)M_PI;
	return (float)acos((double)c);
}

int DirToByte(const vec3_t dir) {
	if (!dir)
		return 0;
	float bestd = 0.0f;
	int best = 0;
	for (int i = 0; i < NUMVERTEXNORMALS; i++) {
		float d = DotProduct(dir, bytedirs[i]);
		if (d > bestd) {
			bestd = d;
			best = i;
		}
	}
	return best;
}

void ByteToDir(int b, vec3_t dir) {
	if (b < 0 || b >= NUMVERTEXNORMALS) {
		VectorClear(dir);
		return;
	}
	VectorCopy(bytedirs[b], dir);
}
