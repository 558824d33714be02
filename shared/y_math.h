// y_math.h: vector, angle, plane, bounds, number and colour helpers (y_math.cpp).
//
// Conventions: right-handed vectors of three floats; Euler angles in degrees indexed
// pitch, yaw, roll, where a positive pitch looks down; an axis is three rows (forward,
// left, up); the network carries angles as 16-bit values, 65536 units per turn.
// The small vector operations are inline here; the underscore forms are out-of-line
// copies for callers that need an address or want the call.
#pragma once

#include <cstdint>

typedef float vec_t;
typedef vec_t vec2_t[2];
typedef vec_t vec3_t[3];
typedef vec_t vec4_t[4];

#ifndef M_PI
#define M_PI 3.14159265358979323846
#endif

// Angle indexes.
constexpr int PITCH = 0;  // up / down
constexpr int YAW = 1;    // left / right
constexpr int ROLL = 2;   // tilt

// ---- Planes ----------------------------------------------------------------------------
// Types below 3 are axial (the normal is exactly +1 on that axis); every other value is a
// general plane, including the negated axial planes of the collision model's boxes.
constexpr int PLANE_X = 0;
constexpr int PLANE_Y = 1;
constexpr int PLANE_Z = 2;
constexpr int PLANE_NON_AXIAL = 3;

// The record reaches game modules inside trace results: its layout is fixed.
struct plane_t {
	vec3_t normal;
	float dist;
	uint8_t type;      // PLANE_X..PLANE_Z, or PLANE_NON_AXIAL and above
	uint8_t signbits;  // bit i set when normal[i] < 0
	uint8_t pad[2];
};
static_assert(sizeof(plane_t) == 20, "plane_t layout is shared with modules");

constexpr float EMPTY_BOUNDS_MIN = 99999.0f;   // what ClearBounds stores in mins
constexpr float EMPTY_BOUNDS_MAX = -99999.0f;  // and in maxs

// ---- Shared constant tables -----------------------------------------------------------------
extern const vec3_t vec3_origin;
extern const vec3_t axisDefault[3];
extern const vec4_t colorBlack;

constexpr int COLOR_TABLE_SIZE = 36;
extern const vec4_t g_color_table[COLOR_TABLE_SIZE];  // indexed by ColorIndexFromChar

constexpr int NUMVERTEXNORMALS = 162;
extern const vec3_t bytedirs[NUMVERTEXNORMALS];       // the directions of DirToByte

// ---- Inline vector operations ------------------------------------------------------------
inline vec_t DotProduct(const vec3_t a, const vec3_t b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out) {
	out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2];
}
inline void VectorAdd(const vec3_t a, const vec3_t b, vec3_t out) {
	out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2];
}
inline void VectorCopy(const vec3_t in, vec3_t out) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; }
inline void VectorScale(const vec3_t in, vec_t s, vec3_t out) {
	out[0] = in[0] * s; out[1] = in[1] * s; out[2] = in[2] * s;
}
inline void VectorMA(const vec3_t a, vec_t s, const vec3_t b, vec3_t out) {
	out[0] = a[0] + s * b[0]; out[1] = a[1] + s * b[1]; out[2] = a[2] + s * b[2];
}
inline void VectorClear(vec3_t v) { v[0] = v[1] = v[2] = 0.0f; }
inline void VectorSet(vec3_t v, vec_t x, vec_t y, vec_t z) { v[0] = x; v[1] = y; v[2] = z; }
inline void VectorNegate(const vec3_t in, vec3_t out) { out[0] = -in[0]; out[1] = -in[1]; out[2] = -in[2]; }
inline void Vector4Copy(const vec4_t in, vec4_t out) {
	out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; out[3] = in[3];
}
inline void CrossProduct(const vec3_t a, const vec3_t b, vec3_t out) {
	out[0] = a[1] * b[2] - a[2] * b[1];
	out[1] = a[2] * b[0] - a[0] * b[2];
	out[2] = a[0] * b[1] - a[1] * b[0];
}
inline bool VectorCompare(const vec3_t a, const vec3_t b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }
inline vec_t VectorLengthSquared(const vec3_t v) { return DotProduct(v, v); }
vec_t VectorLength(const vec3_t v);
vec_t Distance(const vec3_t a, const vec3_t b);
vec_t DistanceSquared(const vec3_t a, const vec3_t b);

inline float DEG2RAD(float a) { return a * (float)(M_PI / 180.0); }
inline float RAD2DEG(float a) { return a * (float)(180.0 / M_PI); }

// The 16-bit network angle: 65536 units per turn; the integer conversion truncates
// towards zero before the mask. Angles beyond the int range (or NaN) give 0 rather than
// an undefined conversion.
inline int ANGLE2SHORT(float a) {
	float units = a * 65536.0f / 360.0f;
	return units > -2147483648.0f && units < 2147483648.0f ? (int)units & 65535 : 0;
}
inline float SHORT2ANGLE(int s) { return (float)s * (360.0f / 65536.0f); }

// ---- Vector operations -----------------------------------------------------------------------
vec_t _DotProduct(const vec3_t a, const vec3_t b);
void _VectorSubtract(const vec3_t a, const vec3_t b, vec3_t out);
void _VectorAdd(const vec3_t a, const vec3_t b, vec3_t out);
void _VectorCopy(const vec3_t in, vec3_t out);
void _VectorScale(const vec3_t in, vec_t scale, vec3_t out);
void _VectorMA(const vec3_t a, float scale, const vec3_t b, vec3_t out);
void Vector4Scale(const vec4_t in, vec_t scale, vec4_t out);

vec_t VectorNormalize(vec3_t v);                     // returns the length; zero stays zero
vec_t VectorNormalize2(const vec3_t v, vec3_t out);  // zero gives a zero out and 0
void VectorRotate(const vec3_t in, const vec3_t matrix[3], vec3_t out);
void MatrixMultiply(const float in1[3][3], const float in2[3][3], float out[3][3]);
void ProjectPointOnPlane(vec3_t dst, const vec3_t p, const vec3_t normal);
void PerpendicularVector(vec3_t dst, const vec3_t src);  // src must be unit length
void MakeNormalVectors(const vec3_t forward, vec3_t right, vec3_t up);
void RotatePointAroundVector(vec3_t dst, const vec3_t dir, const vec3_t point, float degrees);
void RotateAroundDirection(vec3_t axis[3], float yaw);
void AxisClear(vec3_t axis[3]);
void AxisCopy(const vec3_t in[3], vec3_t out[3]);

// ---- Bounds and planes ---------------------------------------------------------------------
void ClearBounds(vec3_t mins, vec3_t maxs);
void AddPointToBounds(const vec3_t v, vec3_t mins, vec3_t maxs);
bool BoundsIntersect(const vec3_t mins, const vec3_t maxs, const vec3_t mins2, const vec3_t maxs2);
bool BoundsIntersectSphere(const vec3_t mins, const vec3_t maxs, const vec3_t origin, vec_t radius);
bool BoundsIntersectPoint(const vec3_t mins, const vec3_t maxs, const vec3_t origin);
float RadiusFromBounds(const vec3_t mins, const vec3_t maxs);
void SetPlaneSignbits(plane_t *out);
int BoxOnPlaneSide(const vec3_t emins, const vec3_t emaxs, const plane_t *p);  // 1 front, 2 back, 3 across
// Normal (c - a) x (b - a), normalised; false for collinear points. Type and sign bits
// are left alone.
bool PlaneFromPoints(plane_t *plane, const vec3_t a, const vec3_t b, const vec3_t c);

// ---- Angles --------------------------------------------------------------------------------------
void vectoangles(const vec3_t value1, vec3_t angles);
void AngleVectors(const vec3_t angles, vec3_t forward, vec3_t right, vec3_t up);  // outputs may be null
void AnglesToAxis(const vec3_t angles, vec3_t axis[3]);
float AngleMod(float a);
float AngleNormalize360(float angle);
float AngleNormalize180(float angle);
float AngleDelta(float angle1, float angle2);
float AngleSubtract(float a1, float a2);
void AnglesSubtract(const vec3_t v1, const vec3_t v2, vec3_t v3);
float LerpAngle(float from, float to, float frac);

// ---- Numbers, colours and random values ----------------------------------------------------
int Y_rand(int *seed);
float Y_random(int *seed);
float Y_crandom(int *seed);
signed char ClampChar(int i);
signed char ClampCharMove(int i);
signed short ClampShort(int i);
unsigned ColorBytes3(float r, float g, float b);
unsigned ColorBytes4(float r, float g, float b, float a);
float NormalizeColor(const vec3_t in, vec3_t out);
int ColorIndexFromChar(char ccode);  // '0'..'9' 0..9, letters 10..35, else 7
float Y_rsqrt(float f);              // about 0.18% relative error at most
float Y_fabs(float f);
int Y_log2(int val);
float Y_log2f(float f);
float Y_exp2f(float f);
bool Y_isnan(float f);

// The standard string-to-number conversion narrowed to a float; an infinite or
// not-a-number result gives 0.
float Y_atof(const char *str);
float Y_acos(float c);  // outside -1..1: pi

int DirToByte(const vec3_t dir);  // 0 for null or a direction with no positive dot product
void ByteToDir(int b, vec3_t dir);
