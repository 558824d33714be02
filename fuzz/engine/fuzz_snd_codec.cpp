// Fuzzes the sound file readers. The first byte picks the path, the second the device rate;
// the rest is the file, written into the game folder:
//   0  WAV through the sound table: lookup, header, load, resampling into chunks
//   1  WAV stream: header, then reads of varying sizes to the end
//   2  Ogg Vorbis through the sound table: lookup, callbacks, decoder, load, resampling
//   3  Ogg Vorbis stream: open through the callbacks, reads of varying sizes to the end
//   4  Ogg Vorbis as a stream that cannot seek: the decoder over the read callback alone
//   5  the music streamer: an intro and a loop file through one update of the running sound
//      system (raw-sample queue and mix); after the rate byte come a flags byte (bit 0: the
//      intro is Ogg, bit 1: the loop is), the intro's length in two bytes (little-endian,
//      cut to what there is), the intro, then the loop
// Every input must end in a result or a clean refusal: no crash, overrun or hang.
#include <cstdio>
#include <string>

#include "fake_device.h"
#include "fuzz_support.h"
#include "sound/snd_codec_ogg.h"
#include "sound/snd_local.h"

static std::string g_game;

// libvorbisfile 1.3.7 loses a few bytes when ov_open_callbacks refuses some damaged headers;
// that leak is the library's, not ours.
extern "C" const char *__lsan_default_suppressions() {
	return "leak:libvorbisfile.so\n";
}

// Reads the stream to its end in pieces whose sizes the input chooses, with a bound on the
// total so that a file that decodes to very much still ends the input quickly.
static void ReadToEnd(sndStream_t *stream, const uint8_t *sizes, size_t count) {
	static byte buffer[65536];
	int total = 0;
	for (size_t i = 0; total < (16 << 20); i++) {
		const int want = count ? 1 + (sizes[i % count] * 97) % (int)sizeof(buffer) : 4096;
		const int got = S_CodecReadStream(stream, want, buffer);
		if (got <= 0)
			break;
		if (got > want)
			abort();  // a reader wrote past what it was asked for
		total += got;
	}
}

static void LoadThroughTable(const char *name) {
	static sfx_t record;
	record = {};
	Y_strncpyz(record.soundName, name, sizeof(record.soundName));
	S_memoryLoad(&record);
	for (sndChunk_t *c = record.soundData; c;) {
		sndChunk_t *next = c->next;
		SND_free(c);
		c = next;
	}
}

static void WriteGameFile(const std::string &name, const uint8_t *data, size_t size) {
	FILE *f = fopen((g_game + "/" + name).c_str(), "wb");
	fwrite(data, 1, size, f);
	fclose(f);
}

// One update with the music of the input playing, then the music stopped.
static void MusicThroughOneUpdate(const uint8_t *data, size_t size) {
	if (size < 3)
		return;
	const char *intro = data[0] & 1 ? "music/i.ogg" : "music/i.wav";
	const char *loop = data[0] & 2 ? "music/l.ogg" : "music/l.wav";
	size_t introSize = data[1] | (size_t)data[2] << 8;
	data += 3;
	size -= 3;
	if (introSize > size)
		introSize = size;
	WriteGameFile(intro, data, introSize);
	WriteGameFile(loop, data + introSize, size - introSize);
	S_StartBackgroundTrack(intro, loop);
	fakedma::readPosition = (fakedma::readPosition + 2 * 1000) % dma.samples;
	S_Update(16);
	S_StopBackgroundTrack();
}

static void UnseekableOgg(const char *name) {
	sndStream_t *stream = S_CodecUtilOpen(name, &ogg_codec);
	if (!stream)
		return;
	const ov_callbacks noSeek = {S_OGG_Callback_read, nullptr, S_OGG_Callback_close, S_OGG_Callback_tell};
	static OggVorbis_File vf;
	if (ov_open_callbacks(stream, &vf, nullptr, 0, noSeek) == 0) {
		static char pcm[4096];
		long total = 0;
		for (int bitstream; total < (16 << 20);) {
			const long got = ov_read(&vf, pcm, sizeof(pcm), 0, 2, 1, &bitstream);
			if (got == OV_HOLE)
				continue;
			if (got <= 0)
				break;
			total += got;
		}
		ov_clear(&vf);
	}
	S_CodecUtilClose(&stream);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
	static bool ready;
	if (!ready) {
		g_game = LF_FuzzStartFileSystem("snd") + "/base";
		Sys_Mkdir((g_game + "/sound").c_str());
		Sys_Mkdir((g_game + "/music").c_str());
		// The sound system runs over the fake device, unmuted, for the music streamer.
		S_Init();
		S_BeginRegistration();
		ready = true;
	}
	if (size < 2)
		return 0;
	const int mode = data[0] % 6;
	static const int rates[] = {11025, 22050, 44100, 48000};
	const int speed = rates[data[1] & 3];
	const bool ogg = mode >= 2;
	const char *name = ogg ? "sound/f.ogg" : "sound/f.wav";
	if (mode != 5)
		WriteGameFile(name, data + 2, size - 2);

	com_recoveryPointSet = true;
	if (setjmp(abortframe)) {
		com_recoveryPointSet = false;
		return 0;
	}
	if (dma.speed != speed) {
		dma.speed = speed;
		Cvar_Get("com_soundMegs", "1", 0);
		SND_setup();
	}
	// The stream modes read in pieces chosen by the file's own first bytes.
	const uint8_t *sizes = data + 2;
	const size_t count = size - 2 < 16 ? size - 2 : 16;
	if (mode == 5) {
		MusicThroughOneUpdate(data + 2, size - 2);
	} else if (mode == 0 || mode == 2) {
		LoadThroughTable(name);
	} else if (mode == 1 || mode == 3) {
		if (sndStream_t *stream = (ogg ? ogg_codec : wav_codec).open(name)) {
			ReadToEnd(stream, sizes, count);
			S_CodecCloseStream(stream);
		}
	} else {
		UnseekableOgg(name);
	}
	com_recoveryPointSet = false;
	return 0;
}
