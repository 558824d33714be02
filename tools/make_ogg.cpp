// make_ogg: writes small Ogg Vorbis files for the sample game and the sound tests, through
// libvorbis's own encoder.
//
//     make_ogg OUT.ogg [--rate HZ] [--channels 1|2] [--seconds S] [--freq HZ[,HZ...]]
//                      [--level L] [--quality Q] [--chain N]
//
// The sound is the sum of sine tones at the given frequencies (a chord), each channel a
// little apart in phase, faded in and out over 10 ms; --chain N writes N logical bitstreams
// one after another (a chained file), each a complete stream of its own with its own serial
// number. Defaults: 22050 Hz, 2 channels, 1 s, 440 Hz, level 0.5, quality 0.1, one stream.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An empty out or freqs means not given; Parse rejects the first and fills in the second.
struct Options {
	std::string out;
	long rate = 22050;
	int channels = 2;
	double seconds = 1.0;
	std::vector<double> freqs;
	double level = 0.5;
	float quality = 0.1f;
	int chain = 1;
};

// Doesn't return, so Parse can call it in the middle of an expression and carries on only with
// usable values.
[[noreturn]] void Usage(const char *why) {
	fprintf(stderr, "make_ogg: %s\nusage: make_ogg OUT.ogg [--rate HZ] [--channels 1|2] [--seconds S] "
	                "[--freq HZ[,HZ...]] [--level L] [--quality Q] [--chain N]\n", why);
	exit(2);
}

Options Parse(int argc, char **argv) {
	Options o;
	for (int i = 1; i < argc; i++) {
		const std::string a = argv[i];
		// Advances the loop's own i, so the value taken is not examined again as an option or as
		// the output name.
		auto value = [&]() -> const char * {
			if (i + 1 >= argc)
				Usage(("missing value for " + a).c_str());
			return argv[++i];
		};
		if (a == "--rate")
			o.rate = atol(value());
		else if (a == "--channels")
			o.channels = atoi(value());
		else if (a == "--seconds")
			o.seconds = atof(value());
		else if (a == "--freq") {
			std::string list = value();
			// Each pass steps past the comma it found; the last item takes the list's end as its
			// comma, which puts start beyond size. "440,660" (size 7) moves start 0, 4, 8 and
			// yields two tones.
			for (size_t start = 0; start <= list.size();) {
				size_t comma = list.find(',', start);
				if (comma == std::string::npos)
					comma = list.size();
				o.freqs.push_back(atof(list.substr(start, comma - start).c_str()));
				start = comma + 1;
			}
		} else if (a == "--level")
			o.level = atof(value());
		else if (a == "--quality")
			o.quality = (float)atof(value());
		else if (a == "--chain")
			o.chain = atoi(value());
		else if (!a.empty() && a[0] == '-')
			Usage(("unknown option " + a).c_str());
		else if (o.out.empty())
			o.out = a;
		else
			Usage("more than one output file");
	}
	if (o.out.empty())
		Usage("no output file");
	// The lower limit on the rate also keeps the fade length in WriteStream, rate / 100, above
	// zero, since it is a divisor there.
	if (o.channels < 1 || o.channels > 2 || o.rate < 8000 || o.rate > 192000 || o.seconds <= 0 || o.chain < 1)
		Usage("bad description");
	// Filled in only now because --freq appends: a default set beforehand would sound along with
	// the requested tones. WriteStream divides by the number of tones, so the list must not be
	// empty.
	if (o.freqs.empty())
		o.freqs.push_back(440.0);
	return o;
}

// Without flush, only pages that libogg considers full enough come out and the rest stays queued
// in os; with flush, everything queued is forced out. A page points into the stream's own memory,
// so it is written before the next one is requested.
bool WritePages(FILE *f, ogg_stream_state *os, bool flush) {
	ogg_page page;
	while (flush ? ogg_stream_flush(os, &page) : ogg_stream_pageout(os, &page)) {
		if (fwrite(page.header, 1, (size_t)page.header_len, f) != (size_t)page.header_len ||
		    fwrite(page.body, 1, (size_t)page.body_len, f) != (size_t)page.body_len)
			return false;
	}
	return true;
}

// One complete logical bitstream.
bool WriteStream(FILE *f, const Options &o, int serial) {
	vorbis_info vi;
	vorbis_info_init(&vi);
	// Nothing but vi has been set up at this point, so it is all that a refusal has to release.
	if (vorbis_encode_init_vbr(&vi, o.channels, o.rate, o.quality) != 0) {
		vorbis_info_clear(&vi);
		fprintf(stderr, "make_ogg: the encoder refused %d channels at %ld Hz\n", o.channels, o.rate);
		return false;
	}
	vorbis_comment vc;
	vorbis_comment_init(&vc);
	vorbis_comment_add_tag(&vc, "ENCODER", "make_ogg");
	vorbis_dsp_state vd;
	vorbis_analysis_init(&vd, &vi);
	vorbis_block vb;
	vorbis_block_init(&vd, &vb);
	ogg_stream_state os;
	ogg_stream_init(&os, serial);

	ogg_packet header, comments, codebooks;
	vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
	ogg_stream_packetin(&os, &header);
	ogg_stream_packetin(&os, &comments);
	ogg_stream_packetin(&os, &codebooks);
	// Flushed so that the first audio packet starts on a fresh page, as the Vorbis mapping for Ogg
	// requires.
	bool ok = WritePages(f, &os, true);

	const long frames = (long)(o.seconds * (double)o.rate);
	const long fade = o.rate / 100;
	const double pi = 3.14159265358979323846;
	long done = 0;
	while (ok) {
		// One second at 22050 Hz gives 21 blocks of 1024, one of 546, then a pass with n = 0 that
		// ends the stream.
		const long n = frames - done < 1024 ? frames - done : 1024;
		if (n > 0) {
			float **buffer = vorbis_analysis_buffer(&vd, (int)n);
			for (long i = 0; i < n; i++) {
				// Counted from the start of the stream, not the block, so phase and fades run on
				// smoothly across blocks.
				const long frame = done + i;
				const double t = (double)frame / (double)o.rate;
				double envelope = 1.0;
				if (frame < fade)
					envelope = (double)frame / (double)fade;
				if (frames - 1 - frame < fade)
					envelope = (double)(frames - 1 - frame) / (double)fade;
				for (int c = 0; c < o.channels; c++) {
					double v = 0;
					for (double freq : o.freqs)
						v += sin(2 * pi * freq * t + c * 0.5);
					// Dividing by the number of tones keeps the peak within level: two tones sum
					// to at most 2, and 0.5 * 2 / 2 is 0.5.
					buffer[c][i] = (float)(o.level * envelope * v / (double)o.freqs.size());
				}
			}
			done += n;
		}
		vorbis_analysis_wrote(&vd, (int)n);  // 0 ends the stream
		// Blocks overlap and vary in size, so one write may complete none or several; all that are
		// ready are drained before more samples go in.
		while (vorbis_analysis_blockout(&vd, &vb) == 1) {
			vorbis_analysis(&vb, nullptr);
			vorbis_bitrate_addblock(&vb);
			ogg_packet packet;
			while (vorbis_bitrate_flushpacket(&vd, &packet)) {
				ogg_stream_packetin(&os, &packet);
				// After a failed write the remaining packets are still drained, but no more pages
				// are written.
				ok = ok && WritePages(f, &os, false);
			}
		}
		// Tested only after draining, because the end mark itself releases the last packets.
		if (n == 0)
			break;
	}
	ok = ok && WritePages(f, &os, true);

	// vi goes last because the encoder state refers to it.
	ogg_stream_clear(&os);
	vorbis_block_clear(&vb);
	vorbis_dsp_clear(&vd);
	vorbis_comment_clear(&vc);
	vorbis_info_clear(&vi);
	return ok;
}

}  // namespace

int main(int argc, char **argv) {
	const Options o = Parse(argc, argv);
	std::error_code ec;
	// An error here is ignored because the fopen below then fails and reports it.
	std::filesystem::create_directories(std::filesystem::absolute(o.out).parent_path(), ec);
	FILE *f = fopen(o.out.c_str(), "wb");
	if (!f) {
		perror(o.out.c_str());
		return 1;
	}
	bool ok = true;
	// Adding i gives each chained stream a distinct serial number, and a failed stream stops the
	// chain.
	for (int i = 0; i < o.chain && ok; i++)
		ok = WriteStream(f, o, 0x4C46 + i);
	// Buffered data may reach the disk only on closing, so a failure here also counts as a failed
	// write.
	if (fclose(f) != 0)
		ok = false;
	if (!ok) {
		fprintf(stderr, "make_ogg: could not write %s\n", o.out.c_str());
		remove(o.out.c_str());
		return 1;
	}
	return 0;
}
