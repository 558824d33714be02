// Videos for the cinematic player's tests: tools/make_cinematic.py writes them (with the
// frames they must decode to) into a game folder's "video" folder; the recording renderer's
// raw-picture lines carry the FNV-1a hash of the pixels they were given.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace cintest {

inline std::string Hash(const unsigned char *data, size_t size) {
	unsigned hash = 2166136261u;
	for (size_t i = 0; i < size; i++)
		hash = (hash ^ data[i]) * 16777619u;
	char text[16];
	snprintf(text, sizeof(text), "%08x", hash);
	return text;
}

struct Video {
	std::string path;
	std::vector<std::string> frames;  // the hash of each frame the player must show, in order
	std::vector<std::vector<unsigned char>> pixels;
};

// Writes GAMEDIR/video/NAME with the generator's options; frames of width x height.
inline Video MakeVideo(const std::string &gameDir, const std::string &name, const std::string &options, int width = 64,
                       int height = 32) {
	mkdir(gameDir.c_str(), 0755);
	mkdir((gameDir + "/video").c_str(), 0755);
	Video v;
	v.path = gameDir + "/video/" + name;
	const std::string expect = v.path + ".frames";
	const std::string cmd = "python3 '" LF_SOURCE_DIR "/tools/make_cinematic.py' '" + v.path + "' --expect '" + expect +
	                        "' --width " + std::to_string(width) + " --height " + std::to_string(height) + " " + options;
	if (system(cmd.c_str()) != 0)
		return v;
	std::ifstream in(expect, std::ios::binary);
	const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	const size_t frame = (size_t)width * height * 4;
	for (size_t at = 0; frame && at + frame <= all.size(); at += frame) {
		v.pixels.emplace_back(all.begin() + (long)at, all.begin() + (long)(at + frame));
		v.frames.push_back(Hash(v.pixels.back().data(), frame));
	}
	remove(expect.c_str());
	return v;
}

// The hashes of the new (dirty) pictures the recording renderer was given, in order.
inline std::vector<std::string> DrawnFrames(const std::string &log, const std::string &call = "DrawStretchRaw") {
	std::vector<std::string> out;
	const std::regex re(call + " .* 1 fnv=([0-9a-f]{8})");
	std::istringstream lines(log);
	std::smatch m;
	for (std::string line; std::getline(lines, line);)
		if (std::regex_match(line, m, re))
			out.push_back(m[1].str());
	return out;
}

}  // namespace cintest
