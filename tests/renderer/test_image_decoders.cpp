// The image decoders on files written by tools/make_image.py: every PNG colour type and
// depth with its expected RGBA (Adam7, tRNS keys, palettes), TGA types 2, 3 and 10, BMP 8 to
// 32 bits with either row order, PCX, and the damaged files each decoder refuses, with the
// way each fails (silent, printed, drop error) and nothing left allocated afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "image_host.h"
#include "temp_dir.h"

namespace {

// Pixels: the listed ones; Gradient, GreyGradient, CheckerRedBlue: the make_image.py
// patterns; SameAs: the picture of the reference file; Nothing: no picture.
enum class Expect { Pixels, Gradient, GreyGradient, CheckerRedBlue, SameAs, Nothing };

// Rows in kCases are aggregate initialisers, so the order of the fields here is the order of the
// values there. A new field fits best at the end with a default, as maxBlock has; put elsewhere,
// it shifts the values of the existing rows. The file and options fields build the fixture, the
// rest describe the outcome the test compares.
struct DecoderCase {
	// The extension picks the decoder in Load(), and the name also appears inside the expected
	// messages, so renaming a fixture means changing its message too.
	const char *file;
	// Appended to the path as it stands, to form one line of fixtures.txt, so it cannot hold a
	// line break.
	const char *options;  // make_image.py's
	Expect expect;
	// Refused rows carry 0, 0 and these are not compared for them. The computed patterns need both
	// sides to be at least 2, because ExpectedPixels() divides by the side less one.
	int width, height;
	// Compared as text with the output of Hex(): lower-case digits, one space between pixels and
	// none at the end. A pixel of red 16, green 32, blue 48, opaque is written 102030ff.
	const char *rgba;     // Pixels: RRGGBBAA per pixel, rows top first; SameAs: the reference file
	// Zero or more means that Load() has to raise an error of just this level; the message is then
	// looked for in the error text and not in the printed text.
	int errorLevel;       // -1, or the level raised (1 drop)
	// The whole text is compared, not a part of it, which is why printed messages end in a line
	// break and raised ones do not. Rows with an error level need a message, since that comparison
	// makes no test for null.
	const char *message;  // printed or raised; null when silent
	// Set where the header claims far more than the file holds. The claim of 20000x20000 would
	// take 1,600,000,000 bytes at four a pixel, so a decoder that allocates by the header before
	// checking it against the data exceeds the 4096 allowed. Zero leaves the check out.
	int maxBlock = 0;     // when set: no memory block larger than this was asked for
};

// clang-format off
const DecoderCase kCases[] = {
	// PNG: grey at every depth, tRNS keys matched by value (16 bits: both bytes).
	{"grey1_w9.png", "--color-type 0 --depth 1 --size 9x1 --samples 1,0,0,1,1,0,1,0,1", Expect::Pixels, 9, 1,
	 "ffffffff 000000ff 000000ff ffffffff ffffffff 000000ff ffffffff 000000ff ffffffff", -1, nullptr},
	{"grey2.png", "--color-type 0 --depth 2 --size 4x1 --samples 0,1,2,3", Expect::Pixels, 4, 1,
	 "000000ff 555555ff aaaaaaff ffffffff", -1, nullptr},
	{"grey4_key.png", "--color-type 0 --depth 4 --size 3x1 --samples 0,5,15 --trns 5", Expect::Pixels, 3, 1,
	 "000000ff 55555500 ffffffff", -1, nullptr},
	{"grey8_key.png", "--color-type 0 --size 2x1 --samples 100,200 --trns 200", Expect::Pixels, 2, 1,
	 "646464ff c8c8c800", -1, nullptr},
	{"grey16_key.png", "--color-type 0 --depth 16 --size 3x1 --samples 0x1234,0x1235,0xff00 --trns 0x1234",
	 Expect::Pixels, 3, 1, "12121200 121212ff ffffffff", -1, nullptr},
	{"grey16_adam7.png", "--color-type 0 --depth 16 --size 9x7 --gradient --interlace", Expect::GreyGradient, 9, 7,
	 nullptr, -1, nullptr},
	// RGB, with a key of 8-bit samples and one of 16-bit samples matching all six bytes.
	{"rgb8_key.png", "--color-type 2 --size 2x1 --samples 1,2,3,4,5,6 --trns 4,5,6", Expect::Pixels, 2, 1,
	 "010203ff 04050600", -1, nullptr},
	{"rgb16_key.png", "--color-type 2 --depth 16 --size 2x1 --samples 0x0102,0x0304,0x0506,0x01ff,0x03ff,0x05ff "
	 "--trns 0x0102,0x0304,0x0506", Expect::Pixels, 2, 1, "01030500 010305ff", -1, nullptr},
	// Palettes: 1 bit, alphas from tRNS, an index past the file's entries, 4 bits with Adam7.
	{"pal1.png", "--color-type 3 --depth 1 --size 3x1 --pixels ff0000,0000ff,ff0000", Expect::Pixels, 3, 1,
	 "ff0000ff 0000ffff ff0000ff", -1, nullptr},
	{"pal8_trns.png", "--color-type 3 --size 2x1 --pixels ff000080,00ff00ff", Expect::Pixels, 2, 1,
	 "ff000080 00ff00ff", -1, nullptr},
	{"pal2_past.png", "--color-type 3 --depth 2 --size 2x1 --samples 0,3 --solid 10,20,30", Expect::Pixels, 2, 1,
	 "0a141eff 000000ff", -1, nullptr},
	{"pal4_adam7.png", "--color-type 3 --depth 4 --size 5x5 --interlace --checker 255,0,0:0,0,255",
	 Expect::CheckerRedBlue, 5, 5, nullptr, -1, nullptr},
	// Grey with alpha, RGBA, at 8 and 16 bits (16-bit samples keep their high byte).
	{"ga8.png", "--color-type 4 --size 2x1 --samples 10,20,30,40", Expect::Pixels, 2, 1, "0a0a0a14 1e1e1e28", -1,
	 nullptr},
	{"ga16.png", "--color-type 4 --depth 16 --size 1x1 --samples 0x0a01,0x1402", Expect::Pixels, 1, 1, "0a0a0a14",
	 -1, nullptr},
	{"rgba8.png", "--size 2x1 --pixels 11223344,55667788", Expect::Pixels, 2, 1, "11223344 55667788", -1, nullptr},
	{"rgba16.png", "--depth 16 --size 1x1 --samples 0x1101,0x2202,0x3303,0x4404", Expect::Pixels, 1, 1, "11223344",
	 -1, nullptr},
	// Every row filter (the writer cycles through them), Adam7, IDAT split over chunks.
	{"grad.png", "--gradient --size 9x7", Expect::Gradient, 9, 7, nullptr, -1, nullptr},
	{"grad_adam7.png", "--gradient --size 9x7 --interlace", Expect::Gradient, 9, 7, nullptr, -1, nullptr},
	{"grad_split.png", "--gradient --size 9x7 --idat-split 16", Expect::Gradient, 9, 7, nullptr, -1, nullptr},
	// Noise against its unfiltered file, for each filter and interlaced, at 8 and 16 bits.
	{"noise_f0.png", "--noise 7 --size 13x9 --filter 0", Expect::SameAs, 13, 9, "noise_f0.png", -1, nullptr},
	{"noise_f1.png", "--noise 7 --size 13x9 --filter 1", Expect::SameAs, 13, 9, "noise_f0.png", -1, nullptr},
	{"noise_f2.png", "--noise 7 --size 13x9 --filter 2", Expect::SameAs, 13, 9, "noise_f0.png", -1, nullptr},
	{"noise_f3.png", "--noise 7 --size 13x9 --filter 3", Expect::SameAs, 13, 9, "noise_f0.png", -1, nullptr},
	{"noise_f4.png", "--noise 7 --size 13x9 --filter 4", Expect::SameAs, 13, 9, "noise_f0.png", -1, nullptr},
	{"noise_adam7.png", "--noise 7 --size 13x9 --interlace", Expect::SameAs, 13, 9, "noise_f0.png", -1, nullptr},
	{"noise16_f0.png", "--noise 8 --size 7x5 --depth 16 --color-type 2 --filter 0", Expect::SameAs, 7, 5,
	 "noise16_f0.png", -1, nullptr},
	{"noise16_f4.png", "--noise 8 --size 7x5 --depth 16 --color-type 2 --filter 4", Expect::SameAs, 7, 5,
	 "noise16_f0.png", -1, nullptr},
	{"noise16_adam7.png", "--noise 8 --size 7x5 --depth 16 --color-type 2 --interlace --filter 3", Expect::SameAs, 7,
	 5, "noise16_f0.png", -1, nullptr},
	{"adam7_1x1.png", "--interlace --size 1x1 --pixels 0a0b0c0d", Expect::Pixels, 1, 1, "0a0b0c0d", -1, nullptr},
	// Refused PNG files: no picture, silently but for the size warning.
	{"pal257.png", "--color-type 3 --plte-entries 257 --size 2x2", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"trns_rgba.png", "--size 2x1 --trns 1,2,3,4", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"grey_key_len.png", "--color-type 0 --trns 1,2", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"idat_gap.png", "--gradient --size 9x7 --idat-split 16 --idat-gap", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"rgb4.png", "--color-type 2 --depth 4 --size 2x1", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"zero.png", "--claim 0x5", Expect::Nothing, 0, 0, nullptr, -1, "zero.png: invalid image size\n"},
	{"wide.png", "--claim 536870912x2", Expect::Nothing, 0, 0, nullptr, -1, "wide.png: invalid image size\n"},
	{"bomb.png", "--claim 20000x20000", Expect::Nothing, 0, 0, nullptr, -1, nullptr, 4096},
	{"cut.png", "--gradient --size 9x7 --truncate -20", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"chunk_len.png", "--chunk-len IDAT=100000", Expect::Nothing, 0, 0, nullptr, -1, nullptr},
	{"plte_past.png", "--color-type 3 --palette-past-end", Expect::Nothing, 0, 0, nullptr, -1, nullptr},

	// TGA: bottom row first; a type 10 run across a row end goes on in the row above.
	{"t2_24.tga", "--type 2 --bits 24 --size 2x2 --pixels 102030,405060,708090,a0b0c0", Expect::Pixels, 2, 2,
	 "102030ff 405060ff 708090ff a0b0c0ff", -1, nullptr},
	{"t2_32.tga", "--type 2 --bits 32 --size 2x1 --pixels 10203040,50607080", Expect::Pixels, 2, 1,
	 "10203040 50607080", -1, nullptr},
	{"t3.tga", "--type 3 --size 2x1 --pixels 404040,808080", Expect::Pixels, 2, 1, "404040ff 808080ff", -1, nullptr},
	{"t10_cross.tga", "--type 10 --bits 24 --size 3x2 --pixels 030303,030303,040404,010101,020202,030303",
	 Expect::Pixels, 3, 2, "030303ff 030303ff 040404ff 010101ff 020202ff 030303ff", -1, nullptr},
	{"t10_solid.tga", "--type 10 --size 3x3 --solid 1,2,3,4", Expect::Pixels, 3, 3,
	 "01020304 01020304 01020304 01020304 01020304 01020304 01020304 01020304 01020304", -1, nullptr},
	{"t_topdown.tga", "--bits 24 --size 1x2 --pixels 111111,222222 --top-down", Expect::Pixels, 1, 2,
	 "222222ff 111111ff", -1, "'t_topdown.tga' TGA file header declares top-down image, ignoring\n"},
	{"t_short.tga", "--truncate 10", Expect::Nothing, 0, 0, nullptr, 1, "LoadTGA: header too short (t_short.tga)"},
	{"t_type1.tga", "--set 2=1", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadTGA: Only type 2 (RGB), 3 (gray), and 10 (RGB) TGA images supported"},
	{"t_cmap.tga", "--set 1=1", Expect::Nothing, 0, 0, nullptr, 1, "LoadTGA: colormaps not supported"},
	{"t_16.tga", "--set 16=16", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadTGA: Only 32 or 24 bit images supported (no colormaps)"},
	{"t_zero.tga", "--claim 0x2", Expect::Nothing, 0, 0, nullptr, 1, "LoadTGA: t_zero.tga has an invalid image size"},
	{"t_id.tga", "--id abcdefghijklmnop --truncate 25", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadTGA: header too short (t_id.tga)"},
	{"t_trunc.tga", "--size 4x4 --truncate -1", Expect::Nothing, 0, 0, nullptr, 1, "LoadTGA: file truncated (t_trunc.tga)"},
	{"t_run.tga", "--type 10 --size 130x1 --gradient --broken-run", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadTGA: file truncated (t_run.tga)"},
	{"t_claim.tga", "--type 10 --size 2x2 --claim 65535x65535", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadTGA: file truncated (t_claim.tga)", 4096},
	{"t3_16.tga", "--type 3 --bits 16 --size 1x1", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadTGA: illegal pixel_size '16' in file 't3_16.tga'"},

	// BMP: 3 pixels of 24 bits are 9 bytes and 3 of padding a row; a negative height is top first.
	{"b24_w3.bmp", "--bits 24 --size 3x2 --pixels 010203,040506,070809,0a0b0c,0d0e0f,101112", Expect::Pixels, 3, 2,
	 "010203ff 040506ff 070809ff 0a0b0cff 0d0e0fff 101112ff", -1, nullptr},
	{"b8.bmp", "--bits 8 --size 2x2 --pixels ff0000,00ff00,0000ff,ff0000", Expect::Pixels, 2, 2,
	 "ff0000ff 00ff00ff 0000ffff ff0000ff", -1, nullptr},
	{"b16.bmp", "--bits 16 --size 2x1 --pixels ff0000,0810ff", Expect::Pixels, 2, 1, "f80000ff 0810f8ff", -1, nullptr},
	{"b32.bmp", "--bits 32 --size 1x1 --pixels 11223344", Expect::Pixels, 1, 1, "11223344", -1, nullptr},
	{"b_topdown.bmp", "--size 1x2 --top-down --pixels 111111,222222", Expect::Pixels, 1, 2, "111111ff 222222ff", -1,
	 nullptr},
	{"b_short.bmp", "--truncate 40", Expect::Nothing, 0, 0, nullptr, 1, "LoadBMP: header too short (b_short.bmp)"},
	{"b8_short.bmp", "--bits 8 --palette-past-end", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadBMP: header too short (b8_short.bmp)"},
	{"b_offset.bmp", "--set 12=0x10", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadBMP: invalid offset value in header (b_offset.bmp)"},
	{"b_sig.bmp", "--set 1=0x41", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadBMP: only Windows-style BMP files supported (b_sig.bmp)"},
	{"b_size.bmp", "--size 2x2 --truncate -1", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadBMP: header size does not match file size (70 vs. 69) (b_size.bmp)"},
	{"b_rle.bmp", "--set 30=1", Expect::Nothing, 0, 0, nullptr, 1, "LoadBMP: only uncompressed BMP files supported (b_rle.bmp)"},
	{"b_4bit.bmp", "--set 28=4", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadBMP: monochrome and 4-bit BMP files not supported (b_4bit.bmp)"},
	{"b_12bit.bmp", "--set 28=12", Expect::Nothing, 0, 0, nullptr, 1, "LoadBMP: illegal pixel_size '12' in file 'b_12bit.bmp'"},
	{"b_zero.bmp", "--claim 0x2", Expect::Nothing, 0, 0, nullptr, 1, "LoadBMP: b_zero.bmp has an invalid image size"},
	{"b_intmin.bmp", "--claim 2x-2147483648", Expect::Nothing, 0, 0, nullptr, 1,
	 "LoadBMP: b_intmin.bmp has an invalid image size"},
	{"b_rows.bmp", "--claim 2x100000", Expect::Nothing, 0, 0, nullptr, 1, "LoadBMP: file truncated (b_rows.bmp)", 4096},

	// PCX: a run longer than the space left fills the picture and stops.
	{"p.pcx", "--size 3x2 --pixels 102030,405060,102030,708090,708090,708090", Expect::Pixels, 3, 2,
	 "102030ff 405060ff 102030ff 708090ff 708090ff 708090ff", -1, nullptr},
	{"p_longrun.pcx", "--size 3x1 --solid 9,8,7 --set 128=0xCF", Expect::Pixels, 3, 1, "090807ff 090807ff 090807ff", -1,
	 nullptr},
	{"p_short.pcx", "--truncate 100", Expect::Nothing, 0, 0, nullptr, -1, "PCX truncated: p_short.pcx\n"},
	{"p_version.pcx", "--size 3x2 --set 1=3", Expect::Nothing, 0, 0, nullptr, -1,
	 "Bad or unsupported pcx file p_version.pcx (3x2@8)\n"},
	{"p_wide.pcx", "--claim 1024x1", Expect::Nothing, 0, 0, nullptr, -1, "Bad or unsupported pcx file p_wide.pcx (1024x1@8)\n"},
	{"p_trunc.pcx", "--size 4x4 --broken-run", Expect::Nothing, 0, 0, nullptr, -1, "PCX file truncated: p_trunc.pcx\n"},
	{"p_nopal.pcx", "--palette-past-end", Expect::Nothing, 0, 0, nullptr, -1, "PCX missing palette: p_nopal.pcx\n"},
};
// clang-format on

std::string g_folder;

// The fixtures are made once for the suite while the host is started afresh for each test, so a
// test must leave the files in the folder as it found them.
class ImageDecoders : public ::testing::Test {
protected:
	// The whole table goes through one run of the tool: a line with path and options for each
	// case, then a single python3 process that reads the batch. A new row in kCases therefore
	// needs no change here.
	static void SetUpTestSuite() {
		g_folder = lftest::MakeTempFolder("lf-image-decoders-");
		std::ofstream batch(g_folder + "/fixtures.txt");
		for (const DecoderCase &c : kCases)
			batch << g_folder << "/" << c.file << " " << c.options << "\n";
		// Closing flushes the stream. Without it the tool could read an incomplete list, because
		// the destructor would run only after system() has returned.
		batch.close();
		// LF_SOURCE_DIR has to be a string literal, as it is joined to its neighbours at compile
		// time. The single quotes keep a path with spaces one argument of the shell.
		const std::string cmd =
		    "python3 '" LF_SOURCE_DIR "/tools/make_image.py' --batch '" + g_folder + "/fixtures.txt'";
		// A result other than 0 means that the fixtures can't be relied on; the command is shown
		// with the failure so that it can be run by hand.
		ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
	}

	// The folder is handed over before the host starts. The test starts the host again for each
	// case without setting the folder, so it relies on the folder outliving ihost::Start().
	void SetUp() override {
		ihost::state.folder = g_folder;
		ihost::state.memory.clear();
		ihost::Start();
	}
};

// Turns RGBA bytes into the notation of the rgba column. The count is in pixels, not bytes, so p
// must hold four times as many bytes; a count of 0 gives an empty string. Comparing text makes a
// failure show the pixels in a readable form.
std::string Hex(const byte *p, int count) {
	std::string out;
	// The longest piece is a space, eight digits and the terminator, 10 bytes in all.
	char buf[16];
	for (int i = 0; i < count; i++) {
		// The separator goes in front of every pixel but the first, so none trails at the end,
		// where it would spoil the comparison with the table.
		snprintf(buf, sizeof(buf), "%s%02x%02x%02x%02x", i ? " " : "", p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]);
		out += buf;
	}
	return out;
}

// Computes the pictures of the three named patterns, top row first, to be compared with what a
// decoder returned. The values come from the formulas here and not from a second decode, so a
// mistake common to two decodes can't hide.
std::string ExpectedPixels(const DecoderCase &c) {
	std::vector<byte> px;
	for (int y = 0; y < c.height; y++) {
		for (int x = 0; x < c.width; x++) {
			// Runs for the checker as well, so a side of 1 would divide by zero whatever the
			// pattern. The ramp reaches 255 at the last column: with a width of 9, x = 4 gives 4 *
			// 255 / 8 = 127 and x = 8 gives 255.
			const int r = x * 255 / (c.width - 1), g = y * 255 / (c.height - 1);
			switch (c.expect) {
			case Expect::Gradient:
				// The casts are required: a braced list does not accept an int variable where a
				// byte is wanted. Blue stays at 128 and alpha at 255 over the whole picture.
				px.insert(px.end(), {(byte)r, (byte)g, 128, 255});
				break;
			case Expect::GreyGradient:
				// Grey follows the column alone; the row has no influence. The fixture has 16-bit
				// samples, yet 8-bit values are expected, as the decoded picture holds one byte
				// per channel.
				px.insert(px.end(), {(byte)r, (byte)r, (byte)r, 255});
				break;
			default:  // red and blue cells of one pixel, red first
				// The parity of x + y decides: (0,0) is even and red, (1,0) and (0,1) are odd and
				// blue. On the odd width of 5, a row or column read out of place shows up as
				// swapped colours.
				px.insert(px.end(), {(byte)((x + y) % 2 ? 0 : 255), 0, (byte)((x + y) % 2 ? 255 : 0), 255});
				break;
			}
		}
	}
	return Hex(px.data(), c.width * c.height);
}

// Dispatches on the extension, compared with case. A name that is not png, tga or bmp goes to the
// PCX loader, so a further format needs its own branch before the last one.
void Load(const char *file, byte **pic, int *w, int *h) {
	// The name must contain a dot: strrchr() gives null otherwise, and the addition would make a
	// bad pointer of it. With several dots the last one counts.
	const char *ext = strrchr(file, '.') + 1;
	if (!strcmp(ext, "png"))
		R_LoadPNG(file, pic, w, h);
	else if (!strcmp(ext, "tga"))
		R_LoadTGA(file, pic, w, h);
	else if (!strcmp(ext, "bmp"))
		R_LoadBMP(file, pic, w, h);
	else
		R_LoadPCX(file, pic, w, h);
}

// Each case passes through the same stages: how the call ended, what it said, what picture it
// gave, and what it left allocated. The EXPECT checks let the loop go on to the next case, while a
// failed ASSERT ends the test and leaves later rows untried.
TEST_F(ImageDecoders, EachCaseGivesItsPixelsOrFailsItsWay) {
	for (const DecoderCase &c : kCases) {
		SCOPED_TRACE(std::string(c.file) + " " + c.options);
		// The printed text is compared in full and the block counts must come to zero, so a case
		// can't begin with what an earlier one left in the host.
		ihost::Start();
		// Starting values no decoder should leave behind on a quiet refusal. With null and 0 here
		// instead, a decoder that forgot to set its results would pass the checks for an empty
		// picture.
		byte *pic = reinterpret_cast<byte *>(1);
		int w = -1, h = -1;
		const bool raised = IMAGE_RAISES(Load(c.file, &pic, &w, &h));
		EXPECT_EQ(raised, c.errorLevel >= 0);
		if (c.errorLevel >= 0) {
			EXPECT_EQ(ihost::state.errorLevel, c.errorLevel);
			EXPECT_EQ(ihost::state.errorText, c.message);
		} else if (c.message) {
			EXPECT_EQ(ihost::Printed(), c.message);
		} else {
			// Holds for good pictures as well as silent refusals: a row without a message must
			// print nothing at all.
			EXPECT_EQ(ihost::Printed(), "");
		}
		if (c.expect == Expect::Nothing) {
			// A raised error leaves the decoder midway, so the outputs may still hold the starting
			// values and say nothing. After an ordinary return they have to be cleared.
			if (!raised) {
				EXPECT_EQ(pic, nullptr);
				EXPECT_EQ(w, 0);
			}
		} else {
			// Has to stop the test, because the lines below read through pic and free it.
			ASSERT_NE(pic, nullptr);
			EXPECT_EQ(w, c.width);
			EXPECT_EQ(h, c.height);
			std::string expected;
			if (c.expect == Expect::Pixels) {
				expected = c.rgba;
			} else if (c.expect == Expect::SameAs) {
				// The reference is the same noise stored with filter 0 and without interlacing,
				// decoded by the same loader. Equal text then means that undoing the filter or the
				// interlacing gave back the plain samples. The noise_f0.png and noise16_f0.png
				// rows refer to themselves, so they check the size and that two decodes agree.
				byte *ref = nullptr;
				int rw, rh;
				R_LoadPNG(c.rgba, &ref, &rw, &rh);
				ASSERT_NE(ref, nullptr);
				expected = Hex(ref, rw * rh);
				// Must be released here, since the count of live blocks below covers the reference
				// too.
				ri.Free(ref);
			} else {
				expected = ExpectedPixels(c);
			}
			// Uses the decoded size and not the expected one, so Hex() stays within the picture
			// even after a size check above has failed.
			EXPECT_EQ(Hex(pic, w * h), expected);
			ri.Free(pic);
		}
		// Whatever happened, the file and every block are released.
		EXPECT_EQ(ihost::state.liveBlocks, 0);
		// Checked after a raised error too: an error that leaves the decoder early must not skip
		// the release of the file's buffer.
		EXPECT_EQ(ihost::state.liveFiles, 0);
		// Looks at the largest single request since the host was started for this case, whether or
		// not it was released again.
		if (c.maxBlock)
			EXPECT_LE(ihost::state.largestBlock, c.maxBlock);
	}
}

}  // namespace
