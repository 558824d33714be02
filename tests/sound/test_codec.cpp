// The codecs on real files: the RIFF reader against valid and damaged WAV files, the lookup's
// extension substitution, WAV streams, Ogg Vorbis loads and streams (plain files and archive
// entries, mono, stereo, a chained file), and the Ogg callbacks' error contract.
#include <cerrno>

#include "sound/snd_codec_ogg.h"
#include "sound_fixture.h"

using sndtest::Contains;
using sndtest::MakeOgg;
using sndtest::MakeWav;

namespace {

// Registers the codecs without starting the sound system, so these tests need no audio device.
class Codec : public sndtest::SoundFiles {
protected:
	void SetUp() override {
		SoundFiles::SetUp();
		S_CodecInit();
	}
	// Loads through the codec list; the block's bytes, or nullopt-like empty with ok false.
	std::vector<byte> Load(const std::string &name, sndFormat_t *info, bool *ok, std::string *printed = nullptr) {
		// Capturing starts before the load so that the messages printed during it are collected.
		fstest::Capture capture;
		byte *data = (byte *)S_CodecLoad(name.c_str(), info);
		if (printed)
			*printed = lftest::Plain(capture.text());
		*ok = data != nullptr;
		if (!data)
			return {};
		// The block is temporary hunk memory, so its bytes are copied out before it is freed;
		// info->size is read only after a successful load.
		std::vector<byte> bytes(data, data + info->size);
		Hunk_FreeTempMemory(data);
		return bytes;
	}
	std::vector<byte> ReadAll(sndStream_t *stream, int piece) {
		std::vector<byte> all;
		std::vector<byte> buf(piece);
		// Stops at 0 or a negative result, and appends only the bytes delivered, since the last
		// piece may be shorter than the buffer.
		for (int got; (got = S_CodecReadStream(stream, piece, buf.data())) > 0;)
			all.insert(all.end(), buf.begin(), buf.begin() + got);
		return all;
	}
};

}  // namespace

TEST_F(Codec, RiffReaderOnValidAndDamagedFiles) {
	const std::string incorrect = "ERROR: Incorrect/unsupported format in \"sound/t.wav\"";
	// The truncation rows follow the RIFF layout: 12 bytes of file header, then 8 of chunk header
	// and 16 of fmt fields, so the data chunk begins at 36. A cut at 16 leaves just the fmt name,
	// and one at 40 just the data name. The last two lengths are the largest positive 32-bit value
	// and the one after it, which turns negative when signed.
	struct Case {
		const char *options;
		bool loads;
		int rate, width, channels, samples;
		const char *printed;  // a line it must print, or ""
	} cases[] = {
	    {"--frames 100", true, 22050, 2, 1, 100, ""},
	    {"--frames 101 --bits 8 --channels 2 --rate 11025", true, 11025, 1, 2, 101, ""},
	    {"--frames 100 --fmt-len 18", true, 22050, 2, 1, 100, ""},  // extension size field
	    {"--frames 100 --fmt-len 17", true, 22050, 2, 1, 100, ""},  // odd: a pad byte follows
	    {"--frames 100 --odd-chunk", true, 22050, 2, 1, 100, ""},
	    {"--frames 99 --bits 8", true, 22050, 1, 1, 99, ""},        // odd data length
	    {"--frames 100 --bits 4", false, 0, 0, 0, 0, "ERROR: Less than 8 bit sound is not supported"},
	    {"--frames 100 --bits 24", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --bits 32", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --channels 0", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --channels 3", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --tag 3", false, 0, 0, 0, 0, ""},            // floats
	    {"--frames 100 --tag 2", false, 0, 0, 0, 0, ""},            // ADPCM
	    {"--frames 100 --fmt-len 14", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --rate 0", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --truncate 16", false, 0, 0, 0, 0, "ERROR: Couldn't find \"fmt\" chunk"},
	    {"--frames 100 --truncate 30", false, 0, 0, 0, 0, ""},      // inside the fmt fields
	    {"--frames 100 --truncate 40", false, 0, 0, 0, 0, "ERROR: Couldn't find \"data\" chunk"},
	    {"--frames 100 --truncate 100", false, 0, 0, 0, 0, ""},     // the data runs past the end
	    {"--frames 100 --data-len 2147483647", false, 0, 0, 0, 0, ""},
	    {"--frames 100 --data-len 2147483648", false, 0, 0, 0, 0, "WARNING: Negative chunk length"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.options);
		MakeWav(Game() + "/sound/t.wav", c.options);
		sndFormat_t info = {};
		bool ok;
		std::string printed;
		const std::vector<byte> data = Load("sound/t.wav", &info, &ok, &printed);
		// An assertion, because the fields checked next mean nothing if the outcome is already
		// wrong; the text printed helps to tell why.
		ASSERT_EQ(ok, c.loads) << printed;
		if (c.loads) {
			EXPECT_EQ(info.rate, c.rate);
			EXPECT_EQ(info.width, c.width);
			EXPECT_EQ(info.channels, c.channels);
			EXPECT_EQ(info.samples, c.samples);
			EXPECT_EQ(info.size, c.samples * c.width * c.channels);
			// The returned block starts with the samples themselves, the file's header being left
			// out.
			EXPECT_EQ(info.dataofs, 0);
		} else {
			EXPECT_TRUE(Contains(printed, incorrect)) << printed;
		}
		// An empty expected text is found in any output, so rows without a message pass here.
		EXPECT_TRUE(Contains(printed, c.printed)) << printed;
	}
}

TEST_F(Codec, WavSamplesArriveAsWritten) {
	// The ramp: frame i holds i on the left and -i on the right.
	MakeWav(Game() + "/sound/r.wav", "--tone ramp --channels 2 --frames 600 --odd-chunk");
	sndFormat_t info;
	bool ok;
	const std::vector<byte> data = Load("sound/r.wav", &info, &ok);
	ASSERT_TRUE(ok);
	ASSERT_EQ(data.size(), 600u * 4);
	// Opposite signs tell the channels apart and the rising value gives the position, so swapped
	// channels or a start shifted by the extra chunk would show.
	for (int i = 0; i < 600; i++) {
		short left, right;
		// Copied with memcpy because a byte vector's elements are not shorts to be read through a
		// cast pointer.
		memcpy(&left, &data[i * 4], 2);
		memcpy(&right, &data[i * 4 + 2], 2);
		ASSERT_EQ(left, i);
		ASSERT_EQ(right, -i);
	}
}

TEST_F(Codec, LookupTriesEachCodecsExtension) {
	// The WAV files get 11025 and the Ogg files their 22050, so the rate of the loaded sound tells
	// which file was opened.
	MakeWav(Game() + "/sound/onlywav.wav", "--frames 10 --rate 11025");
	MakeOgg(Game() + "/sound/onlyogg.ogg", "--channels 1 --seconds 0.1");
	MakeWav(Game() + "/sound/both.wav", "--frames 10 --rate 11025");
	MakeOgg(Game() + "/sound/both.ogg", "--channels 1 --seconds 0.1");
	MakeOgg(Game() + "/sound/inner.wav.ogg", "--channels 1 --seconds 0.1");
	MakeWav(Game() + "/sound/twice.wav", "--frames 10 --rate 11025");
	MakeOgg(Game() + "/sound/twice.wav.ogg", "--channels 1 --seconds 0.1");

	const std::string substituted = "WARNING: sound/inner.wav.ogg not present, using sound/inner.wav.ogg instead";
	struct Case {
		const char *request;
		int rate;  // 11025: the WAV file, 22050: the Ogg file, 0: nothing
		const char *printed;
	} cases[] = {
	    {"sound/onlywav.ogg", 11025, ""},
	    {"sound/onlywav", 11025, ""},
	    {"sound/onlyogg.wav", 22050, ""},
	    {"sound/onlyogg", 22050, ""},
	    {"sound/both.ogg", 11025, ""},  // WAV comes first, whatever was asked for
	    {"sound/both.mp3", 11025, ""},
	    {"sound/inner.wav.ogg", 22050, substituted.c_str()},
	    {"sound/twice.wav.ogg", 11025, ""},  // the inner extension's codec first
	    {"sound/none.wav", 0, "WARNING: Failed to load sound: sound/none.wav.\n"},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.request);
		sndFormat_t info = {};
		bool ok;
		std::string printed;
		Load(c.request, &info, &ok, &printed);
		EXPECT_EQ(ok, c.rate != 0);
		if (ok)
			EXPECT_EQ(info.rate, c.rate);
		EXPECT_TRUE(Contains(printed, c.printed)) << printed;
		// Contains accepts an empty text whatever was printed, so a row that expects no
		// substitution message needs this separate check.
		if (!*c.printed)
			EXPECT_FALSE(Contains(printed, "not present")) << printed;
	}
	// Without codecs nothing loads.
	std::string printed;
	sndFormat_t info;
	bool ok;
	S_CodecShutdown();
	Load("sound/onlywav.wav", &info, &ok, &printed);
	EXPECT_FALSE(ok);
	EXPECT_TRUE(Contains(printed, "Failed to load sound: sound/onlywav.wav.")) << printed;
	EXPECT_EQ(S_CodecOpenStream("sound/onlywav"), nullptr);
}

TEST_F(Codec, WavStreamDeliversTheDataAndNoMore) {
	MakeWav(Game() + "/music/w.wav", "--tone ramp --channels 2 --frames 1000 --odd-chunk");
	sndStream_t *stream = S_CodecOpenStream("music/w.wav");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(stream->info.size, 4000);
	std::vector<byte> buf(3000);
	EXPECT_EQ(S_CodecReadStream(stream, 3000, buf.data()), 3000);
	// 1000 stereo frames of 16 bits are 4000 bytes; after the first 3000 a request for as many
	// again returns the remaining 1000.
	EXPECT_EQ(S_CodecReadStream(stream, 3000, buf.data()), 1000);  // exactly what remains
	short last;
	// The second read began at byte 3000, so the last frame, at 3996, lies at 996 in the buffer;
	// its left value is its number, 999.
	memcpy(&last, &buf[996], 2);
	EXPECT_EQ(last, 999);
	EXPECT_EQ(S_CodecReadStream(stream, 3000, buf.data()), 0);
	S_CodecCloseStream(stream);

	// A data chunk that claims more than the file holds: only what was read counts.
	MakeWav(Game() + "/music/short.wav", "--frames 100 --data-len 100000");
	// A stream opens despite the false length, whereas loading a whole file refuses data that runs
	// past the end. The 100 mono frames give 200 bytes, read as three pieces of 64 and one of 8.
	stream = S_CodecOpenStream("music/short.wav");
	ASSERT_NE(stream, nullptr);
	EXPECT_EQ(ReadAll(stream, 64).size(), 200u);
	EXPECT_EQ(stream->pos, 200);
	S_CodecCloseStream(stream);

	// Damaged headers open nothing.
	MakeWav(Game() + "/music/bad.wav", "--frames 100 --channels 0");
	EXPECT_EQ(S_CodecOpenStream("music/bad.wav"), nullptr);
}

TEST_F(Codec, OggLoadsAndStreamsAsSixteenBitFrames) {
	struct Case {
		const char *options;
		int rate, channels;
		double seconds;
	} cases[] = {
	    {"--channels 1 --rate 22050 --seconds 0.5", 22050, 1, 0.5},
	    {"--channels 2 --rate 44100 --seconds 0.3 --freq 300,500", 44100, 2, 0.3},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.options);
		MakeOgg(Game() + "/music/o.ogg", c.options);
		// The same file inside an archive: the decoder seeks inside the deflated entry.
		fstest::MakePk3(Game() + "/zz.pk3", {"music/z.ogg@" + Game() + "/music/o.ogg"});
		// The file system is started again so that it takes in the archive just made.
		fstest::StartFS(roots_);

		sndFormat_t info = {};
		bool ok;
		const std::vector<byte> loaded = Load("music/o.ogg", &info, &ok);
		ASSERT_TRUE(ok);
		EXPECT_EQ(info.rate, c.rate);
		EXPECT_EQ(info.width, 2);
		EXPECT_EQ(info.channels, c.channels);
		EXPECT_EQ(info.samples, (int)(c.seconds * c.rate));
		// Samples counts frames, not single values: half a second at 22050 is 11025 frames, which
		// in mono takes 22050 bytes.
		EXPECT_EQ(info.size, info.samples * c.channels * 2);
		// A tone, not silence or noise: the largest value is near the level asked for.
		int peak = 0;
		for (size_t i = 0; i + 1 < loaded.size(); i += 2) {
			short v;
			memcpy(&v, &loaded[i], 2);
			peak = std::max(peak, abs((int)v));
		}
		// The bounds, about 9830 and 22937, are wide because Vorbis is lossy and does not give
		// back exact values.
		EXPECT_GT(peak, 32767 * 0.3);
		EXPECT_LT(peak, 32767 * 0.7);

		sndFormat_t zipInfo;
		// Archived or not, the file must decode to the same bytes.
		EXPECT_EQ(Load("music/z.ogg", &zipInfo, &ok), loaded);

		sndStream_t *stream = S_CodecOpenStream("music/o");
		ASSERT_NE(stream, nullptr);
		EXPECT_EQ(stream->info.samples, info.samples);
		// Reading in pieces of 1000 bytes must give exactly what the single load gave, with
		// nothing lost or repeated where the pieces meet.
		EXPECT_EQ(ReadAll(stream, 1000), loaded);
		S_CodecCloseStream(stream);
	}
}

TEST_F(Codec, OggFilesTheReaderRefuses) {
	// Both ways in are tried on each refused file, since loading and streaming have separate entry
	// points.
	MakeOgg(Game() + "/music/chain.ogg", "--channels 2 --seconds 0.2 --chain 2");
	sndFormat_t info;
	bool ok;
	Load("music/chain.ogg", &info, &ok);
	EXPECT_FALSE(ok);
	EXPECT_EQ(S_CodecOpenStream("music/chain.ogg"), nullptr);

	// Not Ogg at all, and an Ogg file cut in its headers.
	fstest::WriteFile(Game() + "/music/text.ogg", "not a sound");
	MakeOgg(Game() + "/music/cut.ogg", "--channels 1 --seconds 0.2");
	std::string whole = fstest::ReadFile(Game() + "/music/cut.ogg");
	// The first 200 bytes still begin like a real Ogg file, so the refusal has to come from the
	// incomplete headers and not from the opening bytes.
	fstest::WriteFile(Game() + "/music/cut.ogg", whole.substr(0, 200));
	for (const char *name : {"music/text.ogg", "music/cut.ogg"}) {
		SCOPED_TRACE(name);
		Load(name, &info, &ok);
		EXPECT_FALSE(ok);
		EXPECT_EQ(S_CodecOpenStream(name), nullptr);
	}
}

TEST_F(Codec, OggCallbacksErrorContract) {
	MakeWav(Game() + "/sound/c.wav", "--frames 50");
	// The callbacks only move bytes, so a WAV file opened without parsing will do: a header of 44
	// bytes and 50 frames of 2 make the length 144.
	sndStream_t *stream = S_CodecUtilOpen("sound/c.wav", &ogg_codec);
	ASSERT_NE(stream, nullptr);
	const int length = stream->length;
	ASSERT_EQ(length, 44 + 100);
	char buf[16];

	// The result counts whole items as fread does, so 2 items of 3 bytes return 2. An err of -1
	// means that errno must be left alone, as it is set to -1 before each call; 0 means the
	// callback cleared it.
	struct Read {
		void *ptr;
		size_t size, count;
		void *source;
		size_t result;
		int err;
	} reads[] = {
	    {nullptr, 1, 4, stream, 0, EFAULT},
	    {buf, 0, 4, stream, 0, 0},
	    {buf, 1, 0, stream, 0, 0},
	    {buf, 1, 4, nullptr, 0, EBADF},
	    {buf, 1, 4, stream, 4, -1},
	    {buf, 3, 2, stream, 2, -1},
	};
	for (const Read &r : reads) {
		errno = -1;
		EXPECT_EQ(S_OGG_Callback_read(r.ptr, r.size, r.count, r.source), r.result);
		EXPECT_EQ(errno, r.err);
	}
	// Only the two successful reads moved the position, by 4 and by 6 bytes.
	EXPECT_EQ(stream->pos, 10);

	// Seeks keep the position inside the file; tell answers the file's own position.
	struct Seek {
		long long offset;
		int whence, result, pos;
	} seeks[] = {
	    {20, SEEK_SET, 0, 20}, {5, SEEK_CUR, 0, 25}, {-4, SEEK_END, 0, length - 4},
	    {100000, SEEK_CUR, 0, length}, {0, 7, -1, length},
	};
	for (const Seek &s : seeks) {
		EXPECT_EQ(S_OGG_Callback_seek(stream, s.offset, s.whence), s.result);
		EXPECT_EQ(stream->pos, s.pos);
	}
	// This is the errno of the table's last row, so no other seek may come between.
	EXPECT_EQ(errno, EINVAL);
	EXPECT_EQ(S_OGG_Callback_seek(stream, 30, SEEK_SET), 0);
	EXPECT_EQ(S_OGG_Callback_tell(stream), 30);
	errno = 0;
	EXPECT_EQ(S_OGG_Callback_seek(nullptr, 0, SEEK_SET), -1);
	EXPECT_EQ(errno, EBADF);
	errno = 0;
	EXPECT_EQ(S_OGG_Callback_tell(nullptr), -1);
	EXPECT_EQ(errno, EBADF);
	// The callback reports success but does not release the stream; S_CodecUtilClose does that and
	// sets the pointer to null.
	EXPECT_EQ(S_OGG_Callback_close(stream), 0);
	S_CodecUtilClose(&stream);
	EXPECT_EQ(stream, nullptr);
}
