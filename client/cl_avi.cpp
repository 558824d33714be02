// cl_avi.cpp: video capture during demo playback. Each client frame the renderer reads the
// frame back and hands it here (raw BGR rows or motion JPEG); the mixer hands each mixed
// sound block. Both go into an AVI file in the home path, its index written to a side file
// and appended at the end, the header written again with the final counts; or into the
// standard input of an encoder program (ffmpeg) started without a shell. A file that would
// pass 4 GiB is closed and capture goes on in "NAME-NN.avi".

#include <cstdint>
#include <cstring>

#include "client/cl_local.h"
#include "core/completion.h"
#include "sound/snd_public.h"

constexpr int INDEX_FILE_EXTENSION_LEN = 10;  // ".index.dat"
constexpr int MAX_AVI_BUFFER = 2048;
constexpr int MAX_PACK_LEN = 16;
constexpr int PCM_BUFFER_SIZE = 44100;

uint64_t cl_aviSplitSize = 0x100000000ull;

namespace {

struct aviFileData_t {
	bool fileOpen, pipe;
	fileHandle_t f;
	char fileName[MAX_QPATH];
	fileHandle_t idxF;
	uint64_t fileSize;
	int moviSize, moviOffset;
	int numIndices;
	int frameRate, framePeriod;
	int width, height;
	int numVideoFrames, maxRecordSize;
	bool motionJpeg;
	bool audio;
	int audioRate, audioFormat, audioChannels, audioBits, audioSize;  // audioSize: bytes per sample frame
	int numAudioFrames, audioBytes;
	int audioThreshold;
	int chunkStack[MAX_PACK_LEN];
	int chunkStackTop;
	byte *cBuffer, *eBuffer;
};

aviFileData_t afd;
byte buffer[MAX_AVI_BUFFER];
int bufIndex;
byte pcmCaptureBuffer[PCM_BUFFER_SIZE];
int bytesInBuffer;
char videoName[64];  // the capture's name without extension, for the split files
int videoSplit;

void CL_AVIFail(void) {
	// The files are let go before the error, which must not find a capture to close again.
	if (afd.f)
		afd.pipe ? FS_PipeClose(afd.f) : FS_FCloseFile(afd.f);
	if (afd.idxF)
		FS_FCloseFile(afd.idxF);
	if (afd.cBuffer)
		Z_Free(afd.cBuffer);
	if (afd.eBuffer)
		Z_Free(afd.eBuffer);
	memset(&afd, 0, sizeof(afd));
	Com_Error(ERR_DROP, "Failed to write avi file");
}

void SafeFS_Write(const void *data, int len, fileHandle_t f) {
	if (FS_Write(data, len, f) < len)
		CL_AVIFail();
}

void WRITE_STRING(const char *s) {
	memcpy(buffer + bufIndex, s, strlen(s));
	bufIndex += (int)strlen(s);
}

void WRITE_4BYTES(int x) {
	for (int i = 0; i < 4; i++)
		buffer[bufIndex + i] = (byte)((unsigned)x >> (8 * i));
	bufIndex += 4;
}

void WRITE_2BYTES(int x) {
	buffer[bufIndex] = (byte)x;
	buffer[bufIndex + 1] = (byte)((unsigned)x >> 8);
	bufIndex += 2;
}

void START_CHUNK(const char *s) {
	if (afd.chunkStackTop == MAX_PACK_LEN)
		Com_Error(ERR_DROP, "ERROR: Top of chunkstack breached");
	afd.chunkStack[afd.chunkStackTop++] = bufIndex;
	WRITE_STRING(s);
	WRITE_4BYTES(0);
}

void END_CHUNK(void) {
	const int endIndex = bufIndex;
	if (afd.chunkStackTop <= 0)
		Com_Error(ERR_DROP, "ERROR: Bottom of chunkstack breached");
	afd.chunkStackTop--;
	bufIndex = afd.chunkStack[afd.chunkStackTop] + 4;
	WRITE_4BYTES(endIndex - bufIndex - 4);
	bufIndex = endIndex;
	bufIndex = (bufIndex + 1) & ~1;
}

// The header into buffer, with the counts as they stand; final adds the RIFF and movie-list
// sizes (0 until then).
void CL_AVIWriteHeader(bool final) {
	bufIndex = 0;
	afd.chunkStackTop = 0;
	START_CHUNK("RIFF");
	WRITE_STRING("AVI ");
	{
		START_CHUNK("LIST");
		WRITE_STRING("hdrl");
		WRITE_STRING("avih");
		WRITE_4BYTES(56);
		WRITE_4BYTES(afd.framePeriod);
		WRITE_4BYTES(afd.maxRecordSize * afd.frameRate);
		WRITE_4BYTES(0);
		WRITE_4BYTES(afd.pipe ? 0x100 : 0x110);  // interleaved, and an index in a file
		WRITE_4BYTES(afd.numVideoFrames);
		WRITE_4BYTES(0);
		WRITE_4BYTES(afd.audio ? 2 : 1);
		WRITE_4BYTES(afd.maxRecordSize);
		WRITE_4BYTES(afd.width);
		WRITE_4BYTES(afd.height);
		for (int i = 0; i < 4; i++)
			WRITE_4BYTES(0);
		{
			START_CHUNK("LIST");
			WRITE_STRING("strl");
			WRITE_STRING("strh");
			WRITE_4BYTES(56);
			WRITE_STRING("vids");
			if (afd.motionJpeg)
				WRITE_STRING("MJPG");
			else
				WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(1);
			WRITE_4BYTES(afd.frameRate);
			WRITE_4BYTES(0);
			WRITE_4BYTES(afd.numVideoFrames);
			WRITE_4BYTES(afd.maxRecordSize);
			WRITE_4BYTES(-1);
			WRITE_4BYTES(0);
			WRITE_2BYTES(0);
			WRITE_2BYTES(0);
			WRITE_2BYTES(afd.width);
			WRITE_2BYTES(afd.height);
			WRITE_STRING("strf");
			WRITE_4BYTES(40);
			WRITE_4BYTES(40);
			WRITE_4BYTES(afd.width);
			WRITE_4BYTES(afd.height);
			WRITE_2BYTES(1);
			WRITE_2BYTES(24);
			if (afd.motionJpeg) {
				WRITE_STRING("MJPG");
				WRITE_4BYTES(afd.width * afd.height);
			} else {
				WRITE_4BYTES(0);
				WRITE_4BYTES(afd.width * afd.height * 3);
			}
			for (int i = 0; i < 4; i++)
				WRITE_4BYTES(0);
			END_CHUNK();
		}
		if (afd.audio) {
			START_CHUNK("LIST");
			WRITE_STRING("strl");
			WRITE_STRING("strh");
			WRITE_4BYTES(56);
			WRITE_STRING("auds");
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(0);
			WRITE_4BYTES(afd.audioSize);
			WRITE_4BYTES(afd.audioSize * afd.audioRate);
			WRITE_4BYTES(0);
			WRITE_4BYTES(afd.audioBytes / afd.audioSize);
			WRITE_4BYTES(0);
			WRITE_4BYTES(-1);
			WRITE_4BYTES(afd.audioSize);
			for (int i = 0; i < 4; i++)
				WRITE_2BYTES(0);
			WRITE_STRING("strf");
			WRITE_4BYTES(18);
			WRITE_2BYTES(afd.audioFormat);
			WRITE_2BYTES(afd.audioChannels);
			WRITE_4BYTES(afd.audioRate);
			WRITE_4BYTES(afd.audioSize * afd.audioRate);
			WRITE_2BYTES(afd.audioSize);
			WRITE_2BYTES(afd.audioBits);
			WRITE_2BYTES(0);
			END_CHUNK();
		}
		END_CHUNK();
	}
	afd.moviOffset = bufIndex;
	START_CHUNK("LIST");
	WRITE_STRING("movi");
	afd.chunkStackTop = 0;  // the RIFF and movie-list sizes are known at the close only
	if (final) {
		const unsigned riff = (unsigned)(afd.fileSize - 8), movi = (unsigned)afd.moviSize;
		for (int i = 0; i < 4; i++) {
			buffer[4 + i] = (byte)(riff >> (8 * i));
			buffer[afd.moviOffset + 4 + i] = (byte)(movi >> (8 * i));
		}
	}
}

bool CL_AVIOpen(const char *fileName, bool pipe);

// Before each chunk of a file: a chunk that would take it past 4 GiB (with its index)
// closes it and goes on in the next split file; the chunk is dropped then.
bool CL_CheckFileSize(int bytesToAdd) {
	if (afd.pipe)
		return false;
	const uint64_t newSize = afd.fileSize + 16ull * (uint64_t)afd.numIndices + 4 + (uint64_t)bytesToAdd;
	if (newSize < cl_aviSplitSize)
		return false;
	// Pending audio goes on into the next file (unless it is the chunk that split).
	const int pending = bytesInBuffer;
	bytesInBuffer = 0;
	CL_CloseAVI();
	videoSplit++;
	if (CL_AVIOpen(va("%s-%02d.avi", videoName, videoSplit), false))
		bytesInBuffer = pending;
	return true;
}

void CL_AVIWriteIndex(const char *code, int flags, int offset, int length) {
	bufIndex = 0;
	WRITE_STRING(code);
	WRITE_4BYTES(flags);
	WRITE_4BYTES(offset);
	WRITE_4BYTES(length);
	SafeFS_Write(buffer, 16, afd.idxF);
	afd.numIndices++;
}

// One "00dc" or "01wb" chunk: header, data, a zero byte after odd lengths.
void CL_AVIWriteChunk(const char *code, int flags, const byte *data, int size) {
	static const byte pad = 0;
	const int padding = size & 1;
	bufIndex = 0;
	WRITE_STRING(code);
	WRITE_4BYTES(size);
	SafeFS_Write(buffer, 8, afd.f);
	SafeFS_Write(data, size, afd.f);
	if (padding)
		SafeFS_Write(&pad, 1, afd.f);
	if (afd.pipe)
		return;
	CL_AVIWriteIndex(code, flags, afd.moviSize, size);
	afd.fileSize += (uint64_t)(size + padding + 8);
	afd.moviSize += size + padding + 8;
}

void CL_FlushCaptureBuffer(void) {
	if (!bytesInBuffer)
		return;
	if (CL_CheckFileSize(8 + bytesInBuffer + (bytesInBuffer & 1))) {
		bytesInBuffer = 0;
		return;
	}
	afd.numAudioFrames++;
	CL_AVIWriteChunk("01wb", 0, pcmCaptureBuffer, bytesInBuffer);
	if (!afd.pipe)
		afd.audioBytes += bytesInBuffer;
	bytesInBuffer = 0;
}

bool CL_AVIOpen(const char *fileName, bool pipe) {
	if (afd.fileOpen)
		return false;
	memset(&afd, 0, sizeof(afd));
	Y_strncpyz(afd.fileName, fileName, sizeof(afd.fileName));
	if (pipe) {
		// The encoder's words: fixed ones, the format setting split at blanks (nothing
		// quoted or expanded), the output's full path as one word. No shell sees any of it.
		static char format[MAX_CVAR_VALUE_STRING];
		static char *argv[MAX_STRING_TOKENS + 12];
		static char outPath[MAX_OSPATH];
		static const char *const fixed[] = {"ffmpeg", "-f", "avi", "-i", "-", "-threads", "0", "-y"};
		int argc = 0;
		for (const char *word : fixed)
			argv[argc++] = (char *)word;
		Cvar_VariableStringBuffer("cl_aviPipeFormat", format, sizeof(format));
		if (strpbrk(format, "&>|") || strstr(format, "::") || strstr(format, "../") || strstr(format, "..\\")) {
			Com_WPrintf("Invalid pipe format: %s\n", format);
			return false;
		}
		for (char *p = format; *p && argc < MAX_STRING_TOKENS + 10;) {
			while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
				*p++ = '\0';
			if (!*p)
				break;
			argv[argc++] = p;
			while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
				p++;
		}
		Y_strncpyz(outPath, FS_BuildOSPath(FS_GetHomePath(), FS_GetCurrentGameDir(), afd.fileName), sizeof(outPath));
		argv[argc++] = outPath;
		argv[argc] = nullptr;
		afd.f = FS_PipeOpenWriteArgv(argv, afd.fileName, va("%s-log.txt", afd.fileName));
		if (!afd.f)
			return false;
		afd.pipe = true;
	} else {
		afd.f = FS_FOpenFileWrite(afd.fileName);
		if (!afd.f)
			return false;
		afd.idxF = FS_FOpenFileWrite(va("%s.index.dat", afd.fileName));
		if (!afd.idxF) {
			FS_FCloseFile(afd.f);
			afd.f = 0;
			return false;
		}
		afd.motionJpeg = Cvar_VariableIntegerValue("cl_aviMotionJpeg") != 0;
	}

	afd.frameRate = cl_aviFrameRate->integer > 0 ? cl_aviFrameRate->integer : 1;
	afd.framePeriod = (int)(1000000.0 / afd.frameRate);
	afd.width = cls.captureWidth;
	afd.height = cls.captureHeight;
	afd.cBuffer = (byte *)Z_Malloc(afd.width * afd.height * 4 + 15);
	afd.eBuffer = (byte *)Z_Malloc(((afd.width * 3 + 3) & ~3) * afd.height);

	afd.audio = Cvar_VariableIntegerValue("s_init") != 0 && dma.speed > 0 && dma.channels > 0 && dma.samplebits > 0;
	if (afd.audio) {
		afd.audioRate = dma.speed;
		afd.audioChannels = dma.channels;
		afd.audioBits = dma.samplebits;
		afd.audioFormat = dma.isfloat ? 3 : 1;
		afd.audioSize = afd.audioChannels * afd.audioBits / 8;
		afd.audioThreshold = (afd.audioRate * afd.audioSize + afd.frameRate - 1) / afd.frameRate;
	}
	bytesInBuffer = 0;

	CL_AVIWriteHeader(false);
	SafeFS_Write(buffer, bufIndex, afd.f);
	if (!afd.pipe) {
		afd.fileSize = (uint64_t)bufIndex;
		bufIndex = 0;
		WRITE_STRING("idx1");
		WRITE_4BYTES(0);
		SafeFS_Write(buffer, bufIndex, afd.idxF);
		afd.moviSize = 4;
	}
	s_capture.VideoRecording = CL_VideoRecording;
	s_capture.WriteAVIAudioFrame = CL_WriteAVIAudioFrame;
	s_capture.soundFrameRemainder = &clc.aviSoundFrameRemainder;
	afd.fileOpen = true;
	return true;
}

}  // namespace

bool CL_OpenAVIForWriting(const char *fileName, bool pipe) {
	return CL_AVIOpen(fileName, pipe);
}

bool CL_VideoRecording(void) {
	return afd.fileOpen;
}

void CL_TakeVideoFrame(void) {
	if (!afd.fileOpen || !re.TakeVideoFrame)
		return;
	re.TakeVideoFrame(afd.width, afd.height, afd.cBuffer, afd.eBuffer, afd.motionJpeg);
}

void CL_WriteAVIVideoFrame(const byte *imageBuffer, int size) {
	if (!afd.fileOpen || !imageBuffer || size < 0)
		return;
	if (CL_CheckFileSize(8 + size + (size & 1)))
		return;
	afd.numVideoFrames++;
	CL_AVIWriteChunk("00dc", 16, imageBuffer, size);
	if (!afd.pipe && size > afd.maxRecordSize)
		afd.maxRecordSize = size;
}

void CL_WriteAVIAudioFrame(const byte *pcmBuffer, int size) {
	if (!afd.audio || !afd.fileOpen || size < 0)
		return;
	if (bytesInBuffer + size > PCM_BUFFER_SIZE) {
		Com_WPrintf("Audio capture buffer overflow -- truncating\n");
		size = PCM_BUFFER_SIZE - bytesInBuffer;
	}
	if (bytesInBuffer + size > afd.audioThreshold) {
		CL_FlushCaptureBuffer();
		if (!afd.fileOpen)
			return;
	}
	if (pcmBuffer && size > 0) {
		memcpy(pcmCaptureBuffer + bytesInBuffer, pcmBuffer, (size_t)size);
		bytesInBuffer += size;
	}
}

bool CL_CloseAVI(void) {
	if (!afd.fileOpen)
		return false;
	CL_FlushCaptureBuffer();
	if (!afd.fileOpen)
		return false;
	Z_Free(afd.cBuffer);
	Z_Free(afd.eBuffer);
	afd.cBuffer = afd.eBuffer = nullptr;

	if (afd.pipe) {
		Com_Printf("Wrote %d:%d frames to pipe:%s\n", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
		FS_PipeClose(afd.f);
		afd.f = 0;
		afd.fileOpen = afd.pipe = false;
		return true;
	}
	afd.fileOpen = false;

	// The index: its size into its own header, then appended to the movie.
	const int indexSize = afd.numIndices * 16;
	FS_Seek(afd.idxF, 4, FS_SEEK_SET);
	bufIndex = 0;
	WRITE_4BYTES(indexSize);
	SafeFS_Write(buffer, bufIndex, afd.idxF);
	FS_FCloseFile(afd.idxF);
	afd.idxF = 0;

	char idxName[MAX_QPATH + INDEX_FILE_EXTENSION_LEN];
	Com_sprintf(idxName, sizeof(idxName), "%s.index.dat", afd.fileName);
	fileHandle_t idx = 0;
	const int idxLength = FS_Home_FOpenFileRead(idxName, &idx);
	if (idxLength <= 0 || !idx) {
		if (idx)
			FS_FCloseFile(idx);
		FS_FCloseFile(afd.f);
		afd.f = 0;
		return false;
	}
	for (int done = 0; done < idxLength;) {
		const int want = idxLength - done < MAX_AVI_BUFFER ? idxLength - done : MAX_AVI_BUFFER;
		const int got = FS_Read(buffer, want, idx);
		if (got <= 0)
			break;
		SafeFS_Write(buffer, got, afd.f);
		done += got;
	}
	afd.fileSize += (uint64_t)idxLength;
	FS_FCloseFile(idx);
	FS_HomeRemove(idxName);

	// The header again, with the final counts and sizes.
	CL_AVIWriteHeader(true);
	FS_Seek(afd.f, 0, FS_SEEK_SET);
	SafeFS_Write(buffer, afd.moviOffset + 8, afd.f);
	FS_FCloseFile(afd.f);
	afd.f = 0;
	Com_DPrintf("Wrote %d:%d frames to %s\n", afd.numVideoFrames, afd.numAudioFrames, afd.fileName);
	return true;
}

void CL_Video_f(void) {
	const char *cmd = Cmd_Argv(0);
	if (!clc.demoplaying) {
		Com_Printf("The %s command can only be used when playing back demos\n", cmd);
		return;
	}
	const bool pipe = !Y_stricmp(cmd, "video-pipe");
	char ext[MAX_QPATH];
	Y_strncpyz(ext, pipe ? "mp4" : "avi", sizeof(ext));
	char filename[MAX_OSPATH];
	if (Cmd_Argc() == 2) {
		Com_sprintf(filename, sizeof(filename), "videos/%s", Cmd_Argv(1));
		if (pipe) {
			// The name's own extension (a '.' after the last '/' with text after it) is the
			// container the encoder writes.
			char *slash = strrchr(filename, '/');
			char *dot = strrchr(slash ? slash : filename, '.');
			if (dot && dot[1]) {
				Y_strncpyz(ext, dot + 1, sizeof(ext));
				*dot = '\0';
			}
		}
	} else {
		int i = 0;
		for (; i <= 9999; i++) {
			Com_sprintf(filename, sizeof(filename), "videos/video%04d.%s", i, ext);
			if (!FS_FileExists(filename))
				break;
		}
		if (i > 9999) {
			Com_Printf("^1ERROR: no free file names to create video\n");
			return;
		}
		Com_sprintf(filename, sizeof(filename), "videos/video%04d", i);
	}
	clc.aviVideoFrameRemainder = 0.0f;
	clc.aviSoundFrameRemainder = 0.0f;
	Y_strncpyz(videoName, filename, sizeof(videoName));
	videoSplit = 0;
	CL_OpenAVIForWriting(va("%s.%s", videoName, ext), pipe);
}

void CL_StopVideo_f(void) {
	CL_CloseAVI();
}

void CL_CompleteVideoName(const char *args, int argNum) {
	if (argNum == 2)
		Field_CompleteFilename("videos", ".avi", true, FS_MATCH_EXTERN | FS_MATCH_STICK);
}
