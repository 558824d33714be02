/*
 * Turns map descriptions into files by running an external Python script, and starts a renderer
 * front end over game files held in memory. MakeMap returns the path of a file on disk, while
 * MakeMaps reads its results back as bytes keyed by name, a form that can supply the contents
 * Begin takes. Both write into one shared folder, so reusing a name overwrites the earlier map.
 */
#include "world_fixture.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "temp_dir.h"

namespace wtest {

namespace {

const std::string &Folder(void) {
	static const std::string folder = lftest::MakeTempFolder("world");
	return folder;
}

// Each quote inside closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string Quote(const std::string &s) {
	std::string out = "'";
	for (char c : s)
		out += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return out + "'";
}

}  // namespace

std::string ReadText(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	if (!in)
		throw std::runtime_error("cannot read " + path);
	// An empty file gives an empty string; inserting no characters only sets the failbit on s.
	std::ostringstream s;
	s << in.rdbuf();
	return s.str();
}

std::string Bytes(const std::string &path) {
	return ReadText(path);
}

static void RunWriter(const std::string &desc, const std::string &out, const std::string &options) {
	const std::string descPath = out + ".txt";
	// The unnamed stream is destroyed at the end of this statement, which flushes and closes the
	// file before the script reads it.
	std::ofstream(descPath) << desc;
	const std::string python = LF_PYTHON[0] ? LF_PYTHON : "python3";
	const std::string cmd = python + " " + Quote(LF_MAKE_MAP) + " " + Quote(out) + " " +
	                        Quote(descPath) + options;
	if (std::system(cmd.c_str()) != 0)
		throw std::runtime_error("make_map.py failed: " + cmd);
}

std::string MakeMap(const std::string &name, const std::string &desc) {
	const std::string out = Folder() + "/" + name + ".bsp";
	RunWriter(desc, out, "");
	return out;
}

std::map<std::string, std::string> MakeMaps(const std::string &desc,
                                            const std::vector<std::pair<std::string, std::vector<std::string>>> &copies) {
	const std::string good = Folder() + "/good.bsp";
	std::string options;
	for (const auto &c : copies) {
		// Each option starts with a space because RunWriter appends the string straight after the
		// description path.
		options += " --then " + Quote(Folder() + "/" + c.first + ".bsp");
		for (const std::string &d : c.second)
			options += " " + Quote(d);
	}
	RunWriter(desc, good, options);
	std::map<std::string, std::string> maps = {{"good", Bytes(good)}};
	for (const auto &c : copies)
		maps[c.first] = Bytes(Folder() + "/" + c.first + ".bsp");
	return maps;
}

std::string Printed(void) {
	return ihost::Printed();
}

void WorldTest::TearDown() {
	EXPECT_EQ(ihost::TempOrderFaults(), 0) << "temporary blocks freed out of order";
}

// A 32-bit TGA of one colour.
static std::string Tga(int size, int r, int g, int b) {
	std::string data(18, '\0');
	data[2] = 2;
	// Only the low byte of each 16-bit dimension is set, so size must stay below 256.
	data[12] = (char)size;
	data[14] = (char)size;
	data[16] = 32;
	data[17] = 8;
	// Pixels are stored blue first; size 4 gives 18 + 4 * 4 * 4 = 82 bytes.
	for (int i = 0; i < size * size; i++)
		data += std::string{(char)b, (char)g, (char)r, (char)255};
	return data;
}

void WorldTest::Begin(const std::map<std::string, std::string> &files, const std::vector<Setting> &settings) {
	static const std::string scripts = ReadText(std::string(LF_SOURCE_DIR) + "/sample/scripts/arena.shader");
	ihost::state.folder.clear();
	// Replaces the previous test's files, so it has to precede the additions below, which win over
	// a caller's entry of the same path.
	ihost::state.memory = files;
	ihost::state.memory["scripts/arena.shader"] = scripts;
	// The images the arena's shaders name, so that none of them is defaulted.
	for (const char *image : {"textures/lf/floor.tga", "textures/lf/c1_s0.tga", "textures/lf/clouds.tga",
	                          "textures/lf/decal.tga", "gfx/lf/flare.tga", "textures/lf/mirror.tga", "env/lf/sky_rt.tga",
	                          "env/lf/sky_bk.tga", "env/lf/sky_lf.tga", "env/lf/sky_ft.tga", "env/lf/sky_up.tga",
	                          "env/lf/sky_dn.tga"})
		ihost::state.memory[image] = Tga(4, 90, 120, 150);
	ihost::Start();
	// Applied before the images, shaders and models start, so their initialisation runs with these
	// values.
	for (const Setting &s : settings)
		ihost::Set(s.name, s.value);
	ihost::StartImages();
	tr.registered = true;
	R_InitShaders();
	R_ModelInit();
	ihost::state.prints.clear();
}

}  // namespace wtest
