// cl_cin.h: the RoQ video codec the cinematic player (cl_cin.cpp) drives, in cl_roq.cpp:
// the colour and DPCM tables, the codebook, the block lists and the vector-quantised
// picture decoder with motion blocks, the sound chunks and the 256 x 256 resampling. It
// works on chunk bodies in memory and never reads or writes outside its own buffers: every
// byte a chunk asks for is checked against the chunk's size, every block against the frame.
#pragma once

#include "shared/y_shared.h"

constexpr int ROQ_MAX_SIDE = 512;       // the frame buffers' width and height
constexpr int ROQ_MAX_CHUNK = 65536;    // the largest chunk body accepted
constexpr int ROQ_MAX_BLOCKS = 32768;   // block-list entries (8x8 blocks and their 4x4s)
// A video of at most 512 x 512 never fills the block lists: each 8x8 block takes five
// entries (itself and its four 4x4 blocks).
static_assert((ROQ_MAX_SIDE / 8) * (ROQ_MAX_SIDE / 8) * 5 < ROQ_MAX_BLOCKS, "block lists hold every block");

constexpr int ROQ_ID = 0x1084;
constexpr int ROQ_QUAD_INFO = 0x1001;
constexpr int ROQ_CODEBOOK = 0x1002;
constexpr int ROQ_QUAD_VQ = 0x1011;
constexpr int ROQ_QUAD_JPEG = 0x1012;
constexpr int ROQ_QUAD_HANG = 0x1013;
constexpr int ROQ_SOUND_MONO = 0x1020;
constexpr int ROQ_SOUND_STEREO = 0x1021;
constexpr int ROQ_PACKET = 0x1030;

struct roqCodec_t {
	int width, height;       // the video's, 0 before its quad info
	int numBlocks;           // 8x8 blocks wholly inside the video, in list order
	short blockX[ROQ_MAX_BLOCKS / 5], blockY[ROQ_MAX_BLOCKS / 5];
	byte frames[2][ROQ_MAX_SIDE * ROQ_MAX_SIDE * 4];  // RGBA, rows width x 4 bytes apart
	byte vq2[256][2 * 2 * 4];
	byte vq4[256][4 * 4 * 4];
	byte vq8[256][8 * 8 * 4];
	int yy[256], ub[256], vr[256], ug[256], vg[256];
	short dpcm[256];
};

// The colour and DPCM tables.
void ROQ_BuildTables(roqCodec_t *c);
// Sets the video size and builds the block lists; false for a size outside 1..512.
bool ROQ_SetSize(roqCodec_t *c, int width, int height);
// Reads a codebook chunk; false when its cells run past the chunk.
bool ROQ_Codebook(roqCodec_t *c, const byte *data, int size, int arg);
// Decodes a picture chunk into frame buffer `target`, the other buffer holding the previous
// frame; meanX and meanY are the chunk argument's signed bytes. False when the codes ask
// for more bytes than the chunk holds (the blocks decoded so far stay).
bool ROQ_DecodeFrame(roqCodec_t *c, int target, const byte *data, int size, int meanX, int meanY);
// Decodes a sound chunk into samples (room for ROQ_MAX_CHUNK values); the number of
// sample frames (one value each in mono, a left and right pair in stereo).
int ROQ_SoundMono(const roqCodec_t *c, const byte *data, int size, int arg, short *samples);
int ROQ_SoundStereo(const roqCodec_t *c, const byte *data, int size, int arg, short *samples);
// Resamples a width x height RGBA frame to 256 x 256 (out: 256 x 256 x 4 bytes), filling
// every output pixel whatever the sides.
void ROQ_Resample256(const byte *frame, int width, int height, byte *out);
