// cl_cin.cpp: the cinematic player. Sixteen handles play RoQ files: full-screen cinematics
// (the `cinematic` command, which takes the client into its cinematic state until the video
// ends or the skip key), videos the user interface draws, and videos the renderer's shaders
// show on surfaces. One shared decoder (cl_roq.cpp) works for one handle at a time; running
// another handle restarts that one's file. A handle advances 30 frames a second of the
// client's scaled clock, reading one chunk per step (the chunk and the next one's header);
// damaged files end their video with a warning.

#include "client/cl_cin.h"

#include <cstdlib>
#include <cstring>

#include "client/cl_local.h"
#include "sound/snd_public.h"

constexpr int MAX_VIDEO_HANDLES = 16;

constexpr int CINEMATIC_IDLE = 0;
constexpr int CINEMATIC_PLAY = 1;
constexpr int CINEMATIC_EOF = 2;
constexpr int CINEMATIC_LOOPED = 5;

constexpr int CINEMATIC_FULLSCREEN = 1;
constexpr int CINEMATIC_LOOP = 2;
constexpr int CINEMATIC_HOLD = 4;
constexpr int CINEMATIC_SILENT = 8;
constexpr int CINEMATIC_SHADER = 16;

constexpr int ROQ_RATE = 22050;

namespace {

struct cinematic_t {
	char fileName[260];  // empty: the handle is free
	fileHandle_t file;
	int fileSize;
	int status, flags;
	int xpos, ypos, width, height;
	bool dirty;
	int videoWidth, videoHeight, drawWidth, drawHeight;
	int startTime, lastTime;
	int numQuads;         // frames decoded, -1 before the quad info
	int filePos;          // bytes read of the file
	int chunkId, chunkSize, chunkArg;  // the chunk the next step reads
	int playOnWalls;
	const byte *frame;    // the newest decoded frame, or null
};

cinematic_t cinTable[MAX_VIDEO_HANDLES];
int CL_handle = -1;
int cinOwner = -1;  // the handle whose video the shared decoder holds
roqCodec_t cinCodec;
byte cinChunk[ROQ_MAX_CHUNK + 8];
short cinSamples[ROQ_MAX_CHUNK];
byte cinResampled[256 * 256 * 4];

int CIN_Now(void) {
	return cin_clock ? cin_clock() : CL_ScaledMilliseconds();
}

bool CIN_Valid(int handle) {
	return handle >= 0 && handle < MAX_VIDEO_HANDLES && cinTable[handle].fileName[0];
}

int CIN_Short(const byte *p) {
	return p[0] | (p[1] << 8);
}

void CIN_ParseHeader(cinematic_t *c, const byte *p) {
	c->chunkId = CIN_Short(p);
	c->chunkSize = p[2] | (p[3] << 8) | (p[4] << 16);
	c->chunkArg = CIN_Short(p + 6);
	if (c->chunkId == ROQ_QUAD_HANG)
		c->chunkSize = 0;
}

// Opens the file from its start and reads the file header and the first chunk's header.
bool CIN_OpenFile(cinematic_t *c) {
	if (c->file)
		FS_FCloseFile(c->file);
	c->file = 0;
	c->fileSize = FS_FOpenFileRead(c->fileName, &c->file, true);
	if (c->fileSize <= 0 || !c->file) {
		Com_DPrintf("play(%s), ROQSize<=0\n", c->fileName);
		if (c->file)
			FS_FCloseFile(c->file);
		c->file = 0;
		return false;
	}
	byte head[16];
	if (c->fileSize < 16 || FS_Read(head, 16, c->file) != 16 || CIN_Short(head) != ROQ_ID) {
		Com_DPrintf("trFMV::play(), invalid RoQ ID\n");
		FS_FCloseFile(c->file);
		c->file = 0;
		return false;
	}
	CIN_ParseHeader(c, head + 8);
	c->filePos = 16;
	c->numQuads = -1;  // a restart keeps showing the last frame until the first new one
	c->startTime = c->lastTime = CIN_Now();
	return true;
}

void CIN_Shutdown(int handle);

// Plays the file again from its start (a loop, or a handle taking the decoder back).
void CIN_Restart(int handle) {
	cinematic_t *c = &cinTable[handle];
	cinOwner = handle;
	if (!CIN_OpenFile(c)) {
		c->status = CINEMATIC_EOF;
		return;
	}
	c->status = CINEMATIC_LOOPED;
}

void CIN_Damaged(cinematic_t *c, const char *why) {
	Com_WDPrintf("Cinematic %s: %s\n", c->fileName, why);
	c->status = CINEMATIC_EOF;
}

void CIN_Sound(cinematic_t *c, const byte *data, int size, bool stereo) {
	if (c->flags & CINEMATIC_SILENT)
		return;
	const float volume = s_volume ? s_volume->value : 1.0f;
	if (!stereo) {
		const int n = ROQ_SoundMono(&cinCodec, data, size, c->chunkArg, cinSamples);
		S_RawSamples(n, ROQ_RATE, 2, 1, (const byte *)cinSamples, volume);
		return;
	}
	if (c->numQuads == -1) {
		// The first sound of the video starts at the current sound time.
		S_Update(333);
		s_rawend = s_soundtime;
	}
	const int n = ROQ_SoundStereo(&cinCodec, data, size, c->chunkArg, cinSamples);
	S_RawSamples(n, ROQ_RATE, 2, 2, (const byte *)cinSamples, volume);
}

void CIN_QuadInfo(cinematic_t *c, const byte *data, int size) {
	if (c->numQuads != -1)
		return;
	if (size < 4) {
		CIN_Damaged(c, "short quad info");
		return;
	}
	const int w = CIN_Short(data), h = CIN_Short(data + 2);
	if (!ROQ_SetSize(&cinCodec, w, h)) {
		Com_WDPrintf("Cinematic %s: a video of %i x %i is refused (at most %i x %i)\n", c->fileName, w, h,
		            ROQ_MAX_SIDE, ROQ_MAX_SIDE);
		c->status = CINEMATIC_EOF;
		return;
	}
	c->videoWidth = c->drawWidth = w;
	c->videoHeight = c->drawHeight = h;
	const glconfig_t *config = re.GetConfig ? re.GetConfig() : nullptr;
	if (config && (config->hardwareType == 3 || config->maxTextureSize <= 256)) {
		if (c->drawWidth > 256)
			c->drawWidth = 256;
		if (c->drawHeight > 256)
			c->drawHeight = 256;
		if (w != 256 || h != 256)
			Com_Printf("HACK: approxmimating cinematic for Rage Pro or Voodoo\n");
	}
	c->startTime = c->lastTime = CIN_Now();
	c->numQuads = 0;
}

// Handles one chunk whose body is in memory; packet chunks hand their inner chunks back
// here (a packet inside a packet is damage).
void CIN_HandleChunk(cinematic_t *c, const byte *data, int size, bool inPacket) {
	switch (c->chunkId) {
	case ROQ_QUAD_INFO:
		CIN_QuadInfo(c, data, size);
		break;
	case ROQ_CODEBOOK:
		if (!ROQ_Codebook(&cinCodec, data, size, c->chunkArg))
			CIN_Damaged(c, "codebook larger than its chunk");
		break;
	case ROQ_QUAD_VQ: {
		if (c->numQuads < 0) {
			CIN_Damaged(c, "picture before the quad info");
			break;
		}
		const int target = c->numQuads & 1;
		const int meanX = (signed char)(c->chunkArg >> 8), meanY = (signed char)(c->chunkArg & 0xff);
		if (!ROQ_DecodeFrame(&cinCodec, target, data, size, meanX, meanY)) {
			CIN_Damaged(c, "picture codes run past their chunk");
			break;
		}
		if (c->numQuads == 0)
			memcpy(cinCodec.frames[1], cinCodec.frames[0], sizeof(cinCodec.frames[0]));
		c->frame = cinCodec.frames[target];
		c->numQuads++;
		c->dirty = true;
		break;
	}
	case ROQ_QUAD_JPEG:
	case ROQ_QUAD_HANG:
		break;
	case ROQ_SOUND_MONO:
		CIN_Sound(c, data, size, false);
		break;
	case ROQ_SOUND_STEREO:
		CIN_Sound(c, data, size, true);
		break;
	case ROQ_PACKET: {
		if (inPacket) {
			CIN_Damaged(c, "packet inside a packet");
			break;
		}
		int pos = 0;
		for (int left = c->chunkArg; left > 0 && c->status != CINEMATIC_EOF; left--) {
			if (size - pos < 8) {
				CIN_Damaged(c, "packet holds fewer chunks than it counts");
				break;
			}
			CIN_ParseHeader(c, data + pos);
			pos += 8;
			if (c->chunkSize > size - pos) {
				CIN_Damaged(c, "chunk runs past its packet");
				break;
			}
			CIN_HandleChunk(c, data + pos, c->chunkSize, true);
			pos += c->chunkSize;
		}
		break;
	}
	default:
		CIN_Damaged(c, va("unknown chunk 0x%04x", c->chunkId));
		break;
	}
}

// The end of the file: held, looped or finished.
void CIN_EndOfFile(int handle) {
	cinematic_t *c = &cinTable[handle];
	if (c->flags & CINEMATIC_HOLD)
		c->status = CINEMATIC_IDLE;
	else if (c->flags & CINEMATIC_LOOP)
		CIN_Restart(handle);
	else
		c->status = CINEMATIC_EOF;
}

// Reads and handles one chunk, and the header of the next.
void CIN_Step(int handle) {
	cinematic_t *c = &cinTable[handle];
	const int left = c->fileSize - c->filePos;
	if (left <= 0 || c->chunkSize > left) {
		CIN_EndOfFile(handle);
		return;
	}
	const int want = c->chunkSize + 8, n = want < left ? want : left;
	if (FS_Read(cinChunk, n, c->file) != n) {
		CIN_EndOfFile(handle);
		return;
	}
	c->filePos += n;
	const int size = c->chunkSize;
	CIN_HandleChunk(c, cinChunk, size, false);
	if (c->status == CINEMATIC_EOF)
		return;
	if (n < want) {
		c->filePos = c->fileSize;  // the last chunk: the next step ends the video
		return;
	}
	CIN_ParseHeader(c, cinChunk + size);
	if (c->chunkId == ROQ_ID || c->chunkSize > ROQ_MAX_CHUNK) {
		Com_DPrintf("roq_size>65536||roq_id==0x1084\n");
		CIN_Damaged(c, c->chunkId == ROQ_ID ? "a second file header" : "chunk larger than 65536 bytes");
	}
}

void CIN_Shutdown(int handle) {
	cinematic_t *c = &cinTable[handle];
	Com_DPrintf("finished cinematic\n");
	c->status = CINEMATIC_IDLE;
	if (c->file)
		FS_FCloseFile(c->file);
	c->file = 0;
	if (c->flags & CINEMATIC_FULLSCREEN) {
		cls.state = CA_DISCONNECTED;
		const char *next = Cvar_VariableString("nextmap");
		if (next[0]) {
			Cbuf_AddText(va("%s\n", next));
			Cvar_Set("nextmap", "");
		}
		CL_handle = -1;
	}
	if (cinOwner == handle)
		cinOwner = -1;
	memset(c, 0, sizeof(*c));
	c->status = CINEMATIC_EOF;
}

// The frame as the renderer takes it: the frame itself, or its 256 x 256 resample when the
// drawn size was cut for the renderer.
const byte *CIN_FrameToHand(const cinematic_t *c, int *cols, int *rows) {
	if (c->drawWidth == c->videoWidth && c->drawHeight == c->videoHeight) {
		*cols = c->videoWidth;
		*rows = c->videoHeight;
		return c->frame;
	}
	if (c->dirty)
		ROQ_Resample256(c->frame, c->videoWidth, c->videoHeight, cinResampled);
	*cols = *rows = 256;
	return cinResampled;
}

}  // namespace

int (*cin_clock)(void);

int CIN_PlayCinematic(const char *arg, int x, int y, int w, int h, int flags) {
	char name[260];
	if (!arg)
		arg = "";
	if (!strchr(arg, '/') && !strchr(arg, '\\'))
		Com_sprintf(name, sizeof(name), "video/%s", arg);
	else
		Y_strncpyz(name, arg, sizeof(name));
	if (!(flags & CINEMATIC_FULLSCREEN))
		for (int i = 0; i < MAX_VIDEO_HANDLES; i++)
			if (cinTable[i].fileName[0] && !strcmp(cinTable[i].fileName, name))
				return i;

	Com_DPrintf("CIN_PlayCinematic( %s )\n", arg);
	cinOwner = -1;
	memset(&cinCodec, 0, sizeof(cinCodec));
	ROQ_BuildTables(&cinCodec);
	int handle = -1;
	for (int i = 0; i < MAX_VIDEO_HANDLES && handle < 0; i++)
		if (!cinTable[i].fileName[0])
			handle = i;
	if (handle < 0)
		Com_Error(ERR_DROP, "CIN_HandleForVideo: none free");

	cinematic_t *c = &cinTable[handle];
	memset(c, 0, sizeof(*c));
	Y_strncpyz(c->fileName, name, sizeof(c->fileName));
	c->xpos = x;
	c->ypos = y;
	c->width = w;
	c->height = h;
	c->dirty = true;
	c->videoWidth = c->videoHeight = c->drawWidth = c->drawHeight = ROQ_MAX_SIDE;
	c->flags = flags;
	c->playOnWalls = (flags & CINEMATIC_FULLSCREEN) ? 1 : Cvar_VariableIntegerValue("r_inGameVideo");
	if (!CIN_OpenFile(c)) {
		memset(c, 0, sizeof(*c));
		return -1;
	}
	if ((flags & CINEMATIC_FULLSCREEN) && CL_UIRunning())
		CL_UISetActiveMenu(0);
	cinOwner = handle;
	c->status = CINEMATIC_PLAY;
	Com_DPrintf("trFMV::play(), playing %s\n", arg);
	if (flags & CINEMATIC_FULLSCREEN)
		cls.state = CA_CINEMATIC;
	Con_Close();
	if (!(flags & CINEMATIC_SILENT))
		s_rawend = s_soundtime;
	return handle;
}

// A video at its end: a looping one starts again, any other is shut down.
static int CIN_Finish(int handle) {
	cinematic_t *c = &cinTable[handle];
	if (c->flags & CINEMATIC_LOOP) {
		CIN_Restart(handle);
		if (c->status != CINEMATIC_EOF)
			return c->status;
	}
	CIN_Shutdown(handle);
	return CINEMATIC_EOF;
}

int CIN_RunCinematic(int handle) {
	if (!CIN_Valid(handle))
		return CINEMATIC_EOF;
	cinematic_t *c = &cinTable[handle];
	if (c->status == CINEMATIC_EOF)
		return CIN_Finish(handle);  // ended outside a run (the first frame's steps)
	if (cinOwner != handle) {
		CIN_Restart(handle);
		if (c->status == CINEMATIC_EOF) {
			CIN_Shutdown(handle);
			return CINEMATIC_EOF;
		}
	}
	if (c->playOnWalls < -1)
		return c->status;
	if ((c->flags & CINEMATIC_FULLSCREEN) && cls.state != CA_CINEMATIC)
		return c->status;
	if (c->status == CINEMATIC_IDLE)
		return c->status;

	const int now = CIN_Now();
	if ((c->flags & CINEMATIC_SHADER) && abs(now - c->lastTime) > 100)
		c->startTime += now - c->lastTime;  // a pause: resume where the video was
	int due = (now - c->startTime) * 3 / 100;
	// Up to the frame due, never past it: a step that decoded ahead waits for the clock.
	while (c->numQuads < due && c->status == CINEMATIC_PLAY) {
		const int start = c->startTime;
		CIN_Step(handle);
		if (c->startTime != start)
			due = (now - c->startTime) * 3 / 100;
	}
	c->lastTime = now;
	if (c->status == CINEMATIC_LOOPED) {
		c->status = CINEMATIC_PLAY;
		return CINEMATIC_PLAY;
	}
	if (c->status == CINEMATIC_EOF)
		return CIN_Finish(handle);
	return c->status;
}

int CIN_StopCinematic(int handle) {
	if (!CIN_Valid(handle))
		return CINEMATIC_EOF;
	cinematic_t *c = &cinTable[handle];
	Com_DPrintf("trFMV::stop(), closing %s\n", c->fileName);
	if ((c->flags & CINEMATIC_FULLSCREEN) && cls.state != CA_CINEMATIC)
		return c->status;
	CIN_Shutdown(handle);
	return CINEMATIC_EOF;
}

void CIN_SetExtents(int handle, int x, int y, int w, int h) {
	if (!CIN_Valid(handle) || cinTable[handle].status == CINEMATIC_EOF)
		return;
	cinematic_t *c = &cinTable[handle];
	c->xpos = x;
	c->ypos = y;
	c->width = w;
	c->height = h;
	c->dirty = true;
}

void CIN_DrawCinematic(int handle) {
	if (!CIN_Valid(handle) || cinTable[handle].status == CINEMATIC_EOF || !cinTable[handle].frame)
		return;
	cinematic_t *c = &cinTable[handle];
	float x = (float)c->xpos, y = (float)c->ypos, w = (float)c->width, h = (float)c->height;
	if (Cvar_VariableIntegerValue("cl_cinematics_arc")) {
		x = x * cls.scale + cls.biasX;
		y = y * cls.scale + cls.biasY;
		w *= cls.scale;
		h *= cls.scale;
		if (cls.biasX != 0.0f || cls.biasY != 0.0f) {
			static const float black[4] = {0, 0, 0, 1};
			re.SetColor(black);
			re.DrawStretchPic(0, 0, (float)cls.glconfig.vidWidth, (float)cls.glconfig.vidHeight, 0, 0, 0, 0,
			                  cls.whiteShader);
			re.SetColor(nullptr);
		}
	} else {
		SCR_AdjustFrom640(&x, &y, &w, &h, 1);
	}
	int cols, rows;
	const byte *pixels = CIN_FrameToHand(c, &cols, &rows);
	re.DrawStretchRaw((int)x, (int)y, (int)w, (int)h, cols, rows, (byte *)pixels, handle, c->dirty);
	c->dirty = false;
}

void CIN_UploadCinematic(int handle) {
	if (!CIN_Valid(handle) || !cinTable[handle].frame)
		return;
	cinematic_t *c = &cinTable[handle];
	if (c->dirty) {
		if (c->playOnWalls == 0 || c->playOnWalls == -1)
			c->playOnWalls--;
		else if (c->playOnWalls < -1)
			c->dirty = false;
	}
	int cols, rows;
	const byte *pixels = CIN_FrameToHand(c, &cols, &rows);
	if (c->dirty && cols == c->videoWidth && rows == c->videoHeight)
		re.UploadCinematic(c->videoWidth, c->videoHeight, c->drawWidth, c->drawHeight, (byte *)pixels, handle, true);
	else
		re.UploadCinematic(cols, rows, cols, rows, (byte *)pixels, handle, c->dirty);
	c->dirty = false;
	if (Cvar_VariableIntegerValue("r_inGameVideo"))
		c->playOnWalls = 1;
	else if (c->playOnWalls == 1)
		c->playOnWalls = 0;
}

void CIN_CloseAllVideos(void) {
	for (int i = 0; i < MAX_VIDEO_HANDLES; i++) {
		if (!cinTable[i].fileName[0])
			continue;
		if (CIN_StopCinematic(i) != CINEMATIC_EOF) {
			// A full-screen video outside the cinematic state: released without its ending.
			if (cinTable[i].file)
				FS_FCloseFile(cinTable[i].file);
			memset(&cinTable[i], 0, sizeof(cinTable[i]));
			if (CL_handle == i)
				CL_handle = -1;
		}
	}
	cinOwner = -1;
}

void SCR_RunCinematic(void) {
	if (CL_handle >= 0 && CL_handle < MAX_VIDEO_HANDLES)
		CIN_RunCinematic(CL_handle);
}

void SCR_DrawCinematic(void) {
	if (CL_handle >= 0 && CL_handle < MAX_VIDEO_HANDLES)
		CIN_DrawCinematic(CL_handle);
}

void SCR_StopCinematic(void) {
	if (CL_handle >= 0 && CL_handle < MAX_VIDEO_HANDLES) {
		CIN_StopCinematic(CL_handle);
		S_StopAllSounds();
		CL_handle = -1;
	}
}

void CL_PlayCinematic_f(void) {
	Com_DPrintf("CL_PlayCinematic_f\n");
	if (cls.state == CA_CINEMATIC)
		SCR_StopCinematic();
	const char *arg = Cmd_Argv(1), *s = Cmd_Argv(2);
	int bits = CINEMATIC_FULLSCREEN;
	if (s[0] == '1') {
		bits |= CINEMATIC_HOLD;
	} else {
		if (!Y_stricmp(arg, "demoend.roq") || !Y_stricmp(arg, "end.roq"))
			bits |= CINEMATIC_HOLD;
		if (s[0] == '2')
			bits |= CINEMATIC_LOOP;
	}
	S_StopAllSounds();
	CL_handle = CIN_PlayCinematic(arg, 0, 0, 640, 480, bits);
	if (CL_handle < 0)
		return;
	// Up to the first frame now, so that the first screen shows it. Every step reads a
	// chunk or ends the video, so this ends with the file.
	const int handle = CL_handle;
	while (CIN_Valid(handle) && !cinTable[handle].frame && cinTable[handle].status == CINEMATIC_PLAY)
		CIN_Step(handle);
}
