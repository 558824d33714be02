// Reads an AVI file the video capture wrote and checks its layout: the RIFF size, the header
// list's size (212 bytes of header without audio, 314 with it), the stream counts against
// the chunks, every "00dc" and "01wb" chunk with its zero pad byte after an odd length, and
// (for a file) the "idx1" entries against the chunks: code, flags, offset from the "movi"
// code and unpadded length. A stream from a pipe has no index and sizes of 0.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace avitest {

struct Chunk {
	std::string code;
	std::vector<unsigned char> data;
};

struct Avi {
	std::string error;  // the first fault found, "" when the file is accepted
	uint32_t headerSize = 0, flags = 0, streams = 0, width = 0, height = 0, frameRate = 0;
	bool motionJpeg = false;
	uint32_t audioRate = 0, audioBlock = 0;
	std::vector<Chunk> video, audio;
	size_t AudioBytes() const {
		size_t n = 0;
		for (const Chunk &c : audio)
			n += c.data.size();
		return n;
	}
};

inline uint32_t U32(const std::string &b, size_t at) {
	if (at + 4 > b.size())
		return 0;
	return (uint32_t)(unsigned char)b[at] | (uint32_t)(unsigned char)b[at + 1] << 8 |
	       (uint32_t)(unsigned char)b[at + 2] << 16 | (uint32_t)(unsigned char)b[at + 3] << 24;
}

inline Avi ReadAvi(const std::string &path, bool pipe = false) {
	Avi a;
	std::ifstream in(path, std::ios::binary);
	const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	auto fail = [&](const std::string &why) {
		if (a.error.empty())
			a.error = why;
		return a;
	};
	if (b.size() < 224 || b.compare(0, 4, "RIFF") || b.compare(8, 4, "AVI ") || b.compare(12, 4, "LIST"))
		return fail("not an AVI file");
	a.flags = U32(b, 44);
	a.streams = U32(b, 56);
	a.width = U32(b, 64);
	a.height = U32(b, 68);
	a.frameRate = U32(b, 132);
	a.motionJpeg = !b.compare(112, 4, "MJPG") && !b.compare(188, 4, "MJPG");
	a.headerSize = a.streams == 2 ? 314 : 212;
	const size_t h = a.headerSize;
	if (U32(b, 16) != h - 20)
		return fail("header list size");
	if (a.streams == 2) {
		if (b.compare(212, 4, "LIST") || U32(b, 216) != 94 || b.compare(232, 4, "auds"))
			return fail("audio stream header");
		a.audioBlock = U32(b, 252);
		a.audioRate = U32(b, 256) / (a.audioBlock ? a.audioBlock : 1);
	}
	if (b.compare(h, 4, "LIST") || b.compare(h + 8, 4, "movi"))
		return fail("movie list");
	if (!pipe && U32(b, 4) != b.size() - 8)
		return fail("RIFF size " + std::to_string(U32(b, 4)) + " for a file of " + std::to_string(b.size()));
	const size_t movi = h + 8, end = pipe ? b.size() : movi + U32(b, h + 4);
	if (end > b.size())
		return fail("movie list past the file");
	struct Entry {
		std::string code;
		uint32_t offset, length;
	};
	std::vector<Entry> chunks;
	size_t at = movi + 4;
	while (at + 8 <= end) {
		const std::string code = b.substr(at, 4);
		const uint32_t length = U32(b, at + 4);
		if (at + 8 + length > end)
			return fail("chunk past the movie list");
		Chunk c{code, std::vector<unsigned char>(b.begin() + (long)(at + 8), b.begin() + (long)(at + 8 + length))};
		if (code == "00dc")
			a.video.push_back(c);
		else if (code == "01wb")
			a.audio.push_back(c);
		else
			return fail("chunk " + code);
		chunks.push_back({code, (uint32_t)(at - movi), length});
		at += 8 + length;
		if (length & 1) {
			if (at >= end || b[at] != 0)
				return fail("no zero pad after an odd chunk");
			at++;
		}
	}
	if (at != end)
		return fail("movie list size");
	if (pipe)
		return a;
	if (U32(b, 48) != a.video.size() || U32(b, 140) != a.video.size())
		return fail("video frame count");
	if (a.streams == 2 && U32(b, 264) * a.audioBlock != a.AudioBytes())
		return fail("audio length");
	if (b.compare(end, 4, "idx1") || U32(b, end + 4) != chunks.size() * 16 || end + 8 + chunks.size() * 16 != b.size())
		return fail("index chunk");
	for (size_t i = 0; i < chunks.size(); i++) {
		const size_t e = end + 8 + i * 16;
		if (b.compare(e, 4, chunks[i].code) || U32(b, e + 4) != (chunks[i].code == "00dc" ? 16u : 0u) ||
		    U32(b, e + 8) != chunks[i].offset || U32(b, e + 12) != chunks[i].length)
			return fail("index entry " + std::to_string(i));
	}
	return a;
}

}  // namespace avitest
