// snd_mem.cpp: the sound table and the sample memory. Sounds are registered by name into a
// table of 4096 records found through a 128-bucket name hash; handle 0 is always
// "sound/feedback/hit.wav". Samples are decoded through the codecs, resampled to the device
// rate by taking the nearest earlier frame, and kept as 16-bit values in 1024-value chunks
// of one pool allocated once; when the pool runs dry the sound used longest ago gives its
// chunks back and is loaded again on its next use.

#include "sound/snd_local.h"

sfx_t s_knownSfx[MAX_SFX];
int s_numSfx;
static sfx_t *sfxHash[SFX_HASH_SIZE];

int (*s_clock)(void) = Com_Milliseconds;

static cvar_t *com_soundMegs;

// ---- The chunk pool --------------------------------------------------------------------------------

static sndChunk_t *sndBuffer;    // every chunk, one allocation
static int sndBufferChunks;      // its chunk count, or 0 while there is none
static sndChunk_t *sndFreelist;  // last freed, first reused
static int sndFreeBytes, sndUsedBytes;

int SND_PoolChunks(int soundMegs, int speed, bool *clamped) {
	// Counted in 64 bits: a legal com_soundMegs at a high rate passes 2^31 bytes.
	int64_t chunks = ((int64_t)soundMegs * speed * 12 / 22050) * 128;
	const int64_t most = INT32_MAX / SND_CHUNK_BYTES;
	*clamped = chunks > most;
	if (chunks > most)
		chunks = most;
	return chunks < 1 ? 1 : (int)chunks;
}

void SND_setup(void) {
	com_soundMegs = Cvar_Get("com_soundMegs", "8", CVAR_ARCHIVE | CVAR_LATCH, "1", "512", CV_INTEGER);
	bool clamped;
	const int chunks = SND_PoolChunks(com_soundMegs->integer, dma.speed, &clamped);
	const int bytes = chunks * SND_CHUNK_BYTES;
	if (clamped)
		Com_WDPrintf("com_soundMegs %d at %d Hz is more sound memory than fits; using %d bytes\n",
		             com_soundMegs->integer, dma.speed, bytes);

	if (chunks != sndBufferChunks || !sndBuffer) {
		free(sndBuffer);
		sndBuffer = (sndChunk_t *)malloc((size_t)bytes);
		sndBufferChunks = sndBuffer ? chunks : 0;
		if (!sndBuffer)
			Com_Error(ERR_FATAL, "Error allocating %i bytes for sound buffer", bytes);
	}

	memset(sndBuffer, 0, (size_t)bytes);
	sndFreelist = nullptr;
	for (int i = chunks - 1; i >= 0; i--) {
		sndBuffer[i].next = sndFreelist;
		sndFreelist = &sndBuffer[i];
	}
	sndFreeBytes = bytes;
	sndUsedBytes = 0;

	Com_Printf("Sound memory manager started\n");
}

void SND_shutdown(void) {
	free(sndBuffer);
	sndBuffer = nullptr;
	sndBufferChunks = 0;
	sndFreelist = nullptr;
	sndFreeBytes = sndUsedBytes = 0;
}

sndChunk_t *SND_malloc(void) {
	while (!sndFreelist)
		if (!S_FreeOldestSound())
			return nullptr;
	sndChunk_t *c = sndFreelist;
	sndFreelist = c->next;
	sndFreeBytes -= SND_CHUNK_BYTES;
	sndUsedBytes += SND_CHUNK_BYTES;
	c->next = nullptr;
	return c;
}

void SND_free(sndChunk_t *chunk) {
	chunk->next = sndFreelist;
	sndFreelist = chunk;
	sndFreeBytes += SND_CHUNK_BYTES;
	sndUsedBytes -= SND_CHUNK_BYTES;
}

static void SND_freeChain(sndChunk_t *chunk) {
	while (chunk) {
		sndChunk_t *next = chunk->next;
		SND_free(chunk);
		chunk = next;
	}
}

int SND_FreeBytes(void) {
	return sndFreeBytes;
}

int SND_UsedBytes(void) {
	return sndUsedBytes;
}

const byte *SND_PoolBlock(void) {
	return (const byte *)sndBuffer;
}

void S_DisplayFreeMemory(void) {
	Com_Printf("%d bytes free sound buffer memory, %d total used\n", sndFreeBytes, sndUsedBytes);
}

// Each call evicts one record that was in memory, so a caller looping until chunks are free
// ends after at most one pass over the table.
bool S_FreeOldestSound(void) {
	int oldest = s_clock();
	int used = 0;
	for (int i = 1; i < s_numSfx; i++) {
		const sfx_t *sfx = &s_knownSfx[i];
		if (sfx->inMemory && sfx->lastTimeUsed - oldest < 0) {
			used = i;
			oldest = sfx->lastTimeUsed;
		}
	}
	sfx_t *sfx = &s_knownSfx[used];
	if (!sfx->inMemory)
		return false;  // nothing else to give: the default sound is not loaded either
	Com_DPrintf("S_FreeOldestSound: freeing sound %s\n", sfx->soundName);
	SND_freeChain(sfx->soundData);
	sfx->inMemory = false;
	sfx->soundData = nullptr;
	return true;
}

// ---- Loading and resampling ------------------------------------------------------------------------

// One sample value of the decoded data as 16 bits: 8-bit values are unsigned.
template <int width>
static inline short S_SampleValue(const byte *data, int64_t index) {
	if (width == 1)
		return (short)((data[index] - 128) * 256);
	short v;
	memcpy(&v, data + index * 2, 2);
	return v;
}

// n output frames from the source frame samplefrac / 256 on, samplefrac advancing by
// fracstep per frame. A template per format keeps the inner loop free of tests.
template <int width, int channels>
static void S_ResampleRun(short *out, const byte *data, int n, int64_t *samplefrac, int64_t fracstep) {
	int64_t frac = *samplefrac;
	if (width == 2) {
		// A whole frame at a time: both values of a stereo frame move together.
		constexpr size_t frameBytes = 2 * channels;
		byte *dst = (byte *)out;
		for (int f = 0; f < n; f++, frac += fracstep)
			memcpy(dst + (size_t)f * frameBytes, data + (frac >> 8) * (int64_t)frameBytes, frameBytes);
	} else {
		for (int f = 0; f < n; f++, frac += fracstep) {
			const int64_t src = (frac >> 8) * channels;
			for (int c = 0; c < channels; c++)
				out[f * channels + c] = S_SampleValue<width>(data, src + c);
		}
	}
	*samplefrac = frac;
}

// Stores the decoded frames resampled to the device rate in a fresh chain of chunks; false
// when the pool cannot hold them even with every other sound evicted.
static bool S_ResampleIntoChunks(sfx_t *sfx, const sndFormat_t *info, const byte *data, int outFrames) {
	const float stepscale = (float)info->rate / (float)dma.speed;
	const int64_t fracstep = (int64_t)(256.0f * stepscale);
	const int channels = info->channels;
	const int framesPerChunk = SND_CHUNK_SIZE / channels;
	// Equal rates give each output frame its own source frame: 16-bit runs are plain copies.
	const bool copy = fracstep == 256 && info->width == 2;
	void (*run)(short *, const byte *, int, int64_t *, int64_t) =
	    info->width == 1 ? (channels == 1 ? S_ResampleRun<1, 1> : S_ResampleRun<1, 2>)
	                     : (channels == 1 ? S_ResampleRun<2, 1> : S_ResampleRun<2, 2>);

	sndChunk_t *head = nullptr, *tail = nullptr;
	int64_t samplefrac = 0;
	for (int frame = 0; frame < outFrames;) {
		sndChunk_t *chunk = SND_malloc();
		if (!chunk) {
			SND_freeChain(head);
			return false;
		}
		if (tail)
			tail->next = chunk;
		else
			head = chunk;
		tail = chunk;

		const int n = outFrames - frame < framesPerChunk ? outFrames - frame : framesPerChunk;
		if (copy)
			memcpy(chunk->sndChunk, data + (int64_t)frame * channels * 2, (size_t)n * channels * 2);
		else
			run(chunk->sndChunk, data, n, &samplefrac, fracstep);
		chunk->size = n * channels;
		frame += n;
	}
	sfx->soundData = head;
	return true;
}

// What S_LoadSound answers besides success.
constexpr int LOAD_OK = 1, LOAD_FAILED = 0, LOAD_NO_ROOM = -1;

static int S_LoadSound(sfx_t *sfx, const char *filename) {
	sndFormat_t info;
	byte *data = (byte *)S_CodecLoad(filename, &info);
	if (!data)
		return LOAD_FAILED;

	// Only 8- and 16-bit mono or stereo at a real rate can be resampled (the readers refuse
	// the rest; this holds for any codec).
	const bool usable = (info.width == 1 || info.width == 2) && (info.channels == 1 || info.channels == 2) &&
	                    info.rate > 0 && info.samples > 0 &&
	                    (int64_t)info.samples * info.channels * info.width <= info.size;
	if (!usable) {
		Hunk_FreeTempMemory(data);
		return LOAD_FAILED;
	}

	if (info.width == 1)
		Com_DPrintf(S_COLOR_YELLOW "WARNING: %s is a 8 bit audio file.\n", sfx->soundName);
	if (info.rate != 22050)
		Com_DPrintf(S_COLOR_YELLOW "WARNING: %s is not a 22kHz audio file.\n", sfx->soundName);

	sfx->lastTimeUsed = s_clock() + 1;

	const float stepscale = (float)info.rate / (float)dma.speed;
	const float outFloat = (float)info.samples / stepscale;
	// A sound longer than the whole pool could never be held: refuse it before evicting.
	const float capacity = (float)sndBufferChunks * (float)(SND_CHUNK_SIZE / info.channels);
	if (!(outFloat < capacity)) {
		Hunk_FreeTempMemory(data);
		return LOAD_NO_ROOM;
	}
	int outFrames = (int)outFloat;
	// The float quotient may round up past the last source frame; never read beyond it.
	const int64_t fracstep = (int64_t)(256.0f * stepscale);
	while (outFrames > 0 && (((int64_t)(outFrames - 1) * fracstep) >> 8) >= info.samples)
		outFrames--;
	if (outFrames <= 0) {
		Hunk_FreeTempMemory(data);
		return LOAD_FAILED;
	}

	const bool stored = S_ResampleIntoChunks(sfx, &info, data + info.dataofs, outFrames);
	Hunk_FreeTempMemory(data);
	if (!stored)
		return LOAD_NO_ROOM;
	sfx->soundLength = outFrames;
	sfx->soundChannels = info.channels;
	return LOAD_OK;
}

// The record keeps the name it was registered with whether it loads under that name or under
// "sound/": a name that loads from neither stays one record, however often it is asked for.
void S_memoryLoad(sfx_t *sfx) {
	sfx->inMemory = false;
	int result = S_LoadSound(sfx, sfx->soundName);
	char altName[MAX_GAMEPATH];
	if (result == LOAD_FAILED) {
		Com_sprintf(altName, sizeof(altName), "sound/%s", sfx->soundName);
		result = S_LoadSound(sfx, altName);
		if (result == LOAD_FAILED)
			Com_DPrintf(S_COLOR_YELLOW "WARNING: Couldn't load sound: " S_COLOR_WHITE "%s\n", altName);
	}
	if (result == LOAD_NO_ROOM)
		Com_WDPrintf("%s does not fit into the sound memory (com_soundMegs %d)\n", sfx->soundName,
		             com_soundMegs ? com_soundMegs->integer : 0);
	sfx->defaultSound = result != LOAD_OK;
	sfx->inMemory = true;
}

// ---- The table ----------------------------------------------------------------------------------------

int S_HashSFXName(const char *name) {
	int hash = 0;
	for (int i = 0; name[i] != '\0' && name[i] != '.'; i++) {
		int letter = (signed char)Y_tolower((byte)name[i]);
		if (letter == '\\')
			letter = '/';
		hash += letter * (i + 119);
	}
	return hash & (SFX_HASH_SIZE - 1);
}

void S_ClearSfxHash(void) {
	memset(sfxHash, 0, sizeof(sfxHash));
}

static sfx_t *S_FindName(const char *name) {
	const int hash = S_HashSFXName(name);
	for (sfx_t *sfx = sfxHash[hash]; sfx; sfx = sfx->next)
		if (!Y_stricmp(sfx->soundName, name))
			return sfx;

	int i;
	for (i = 0; i < s_numSfx; i++)
		if (!s_knownSfx[i].soundName[0])
			break;
	if (i == s_numSfx) {
		if (s_numSfx == MAX_SFX)
			Com_Error(ERR_FATAL, "S_FindName: out of sfx_t");
		s_numSfx++;
	}

	sfx_t *sfx = &s_knownSfx[i];
	memset(sfx, 0, sizeof(*sfx));
	Y_strncpyz(sfx->soundName, name, sizeof(sfx->soundName));
	sfx->next = sfxHash[hash];
	sfxHash[hash] = sfx;
	return sfx;
}

// Finds or makes the name's record and loads it when it is not in memory; 0 for a sound no
// codec can load.
static sfxHandle_t S_RegisterName(const char *name) {
	sfx_t *sfx = S_FindName(name);
	if (!sfx->soundData)
		S_memoryLoad(sfx);
	if (sfx->defaultSound) {
		Com_WPrintf("Could not find %s - using default.\n", sfx->soundName);
		return 0;
	}
	return (sfxHandle_t)(sfx - s_knownSfx);
}

// The table as the first registration after the base system started builds it.
static void S_BuildSoundTable(void) {
	SND_setup();
	memset(s_knownSfx, 0, sizeof(s_knownSfx));
	s_numSfx = 0;
	S_ClearSfxHash();
	S_RegisterName("sound/feedback/hit.wav");  // handle 0
}

void S_Base_BeginRegistration(void) {
	s_soundMuted = false;
	if (s_numSfx == 0)
		S_BuildSoundTable();
}

sfxHandle_t S_Base_RegisterSound(const char *name, bool compressed) {
	if (!s_soundStarted)
		return 0;

	if (strlen(name) >= MAX_GAMEPATH) {
		Com_Printf("Sound name exceeds MAX_YPATH\n");
		return 0;
	}
	if (name[0] == '\0') {
		Com_WPrintf("Sound name is empty.\n");
		return 0;
	}
	if (name[0] == '*') {
		Com_WPrintf("Tried to load player sound directly: %s\n", name);
		return 0;
	}

	// Asked for before any registration began (a console command right after start-up):
	// build the table first, so that handle 0 and the pool exist.
	if (s_numSfx == 0)
		S_BuildSoundTable();
	return S_RegisterName(name);
}

bool S_IsDefaultSound(const char *name) {
	return s_numSfx > 0 && !s_knownSfx[0].defaultSound && !Y_stricmp(s_knownSfx[0].soundName, name);
}

void S_Base_SoundList(void) {
	int total = 0;
	for (int i = 0; i < s_numSfx; i++) {
		const sfx_t *sfx = &s_knownSfx[i];
		Com_Printf("%6i[%s] : %s[%s]\n", sfx->soundLength, "16bit", sfx->soundName,
		           sfx->inMemory ? "resident " : "paged out");
		total += sfx->soundLength;
	}
	Com_Printf("Total resident: %i\n", total);
	S_DisplayFreeMemory();
}
