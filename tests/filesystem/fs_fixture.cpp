/*
 * Brings up an engine core for the file-system tests, builds their folders and archives on disk,
 * and supplies the platform hooks the core calls. A test usually makes its folders with MakeRoots,
 * adds files, then calls StartFS, which readies the core and restarts the file system on those
 * roots; StopFS ends the run. A fatal error leaves its message in lastFatal and jumps to the
 * recovery point set by FS_ERROR_LEVEL.
 */
#include "fs_fixture.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/sys.h"
#include "../support/temp_dir.h"

// The programs' entry supplies these; the tests end a fatal error by unwinding instead.
void Sys_Error(const char *error, ...) {
	char text[4096];
	va_list ap;
	va_start(ap, error);
	vsnprintf(text, sizeof(text), error, ap);
	va_end(ap);
	// The message is copied out first because text lies in a frame that the jump discards.
	// FS_ERROR_LEVEL returns the 2 given to longjmp.
	fstest::lastFatal = text;
	if (com_recoveryPointSet)
		longjmp(abortframe, 2);
	fprintf(stderr, "fatal error outside a test's recovery point: %s\n", text);
	abort();
}
void Sys_Quit(void) {
	exit(0);
}
void Sys_Init(void) {
}
void Sys_SetAffinityMask(int) {
}

namespace fstest {

std::string lastFatal;

void InitEngine() {
	static bool done;
	if (done)
		return;
	done = true;
	Sys_Milliseconds();
	Z_InitSmallZoneMemory();
	Cvar_Init();
	Cbuf_Init();
	constexpr int zoneBytes = 32 * 1024 * 1024;
	Z_InitMemory((byte *)calloc(zoneBytes, 1), zoneBytes);
	Cmd_Init();
	com_developer = Cvar_Get("developer", "0", CVAR_TEMP);
	Cvar_Set("developer", "1");  // the warnings print only in developer mode
	com_verbose = Cvar_Get("verbose", "0", CVAR_TEMP);
	com_buildScript = Cvar_Get("com_buildScript", "0", 0);
	com_journal = Cvar_Get("journal", "0", CVAR_INIT);
	Cvar_Get("com_errorMessage", "", CVAR_ROM | CVAR_NORESTART);
	// ReadFileWholeFiles relies on this size: its 9 MiB files must not fit in the hunk.
	constexpr int hunkBytes = 8 * 1024 * 1024;
	Hunk_InitMemory((byte *)calloc(hunkBytes, 1), hunkBytes);
	Hunk_Clear();
}

std::string TempDir(const std::string &tag) {
	const std::string dir = lftest::MakeTempFolder("lf_fs_" + tag + "_");
	if (dir.empty())
		throw std::runtime_error("mkdtemp failed");
	return dir;
}

void WriteFile(const std::string &path, const std::string &text) {
	std::filesystem::create_directories(std::filesystem::path(path).parent_path());
	std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const std::string &path) {
	std::ifstream in(path, std::ios::binary);
	std::stringstream ss;
	ss << in.rdbuf();
	return ss.str();
}

bool Exists(const std::string &path) {
	struct stat st;
	return stat(path.c_str(), &st) == 0;
}

// Single-quotes s for the shell, which has no escape inside such quotes: each quote closes the
// string, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
static std::string Quote(const std::string &s) {
	std::string q = "'";
	for (char c : s) {
		if (c == '\'')
			q += "'\\''";
		else
			q += c;
	}
	return q + "'";
}

void MakePk3(const std::string &out, const std::vector<std::string> &args) {
	std::filesystem::create_directories(std::filesystem::path(out).parent_path());
	std::string cmd = "python3 " + Quote(std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py") + " " + Quote(out);
	for (const std::string &a : args)
		cmd += " " + Quote(a);
	if (system(cmd.c_str()) != 0)
		throw std::runtime_error("make_pk3.py failed: " + cmd);
}

void MakeBulkPk3s(const std::string &folder, int count, int entries) {
	std::string cmd = "python3 " + Quote(std::string(LF_SOURCE_DIR) + "/tools/make_pk3.py") + " --bulk " +
	                  Quote(folder) + " " + std::to_string(count) + " " + std::to_string(entries);
	if (system(cmd.c_str()) != 0)
		throw std::runtime_error("make_pk3.py --bulk failed");
}

Roots MakeRoots(const std::string &tag) {
	Roots r;
	const std::string top = TempDir(tag);
	r.base = top + "/install";
	r.home = top + "/home";
	std::filesystem::create_directories(r.home);
	// This also creates install/base, since WriteFile makes the parent folders; the home side
	// starts with no game folder.
	WriteFile(r.baseGame() + "/default.cfg", "// defaults\n");
	return r;
}

void StartFS(const Roots &roots, const std::string &game, bool keepCache) {
	InitEngine();
	if (FS_Initialized())
		FS_Shutdown(true);
	if (!keepCache)
		FS_FreeAllPaks();
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Get("fs_game", "", CVAR_INIT);
	// Cvar_Get keeps a value left by an earlier test, so all three are set here, before FS_Restart
	// uses them.
	Cvar_Set2("fs_basePath", roots.base.c_str(), true);
	Cvar_Set2("fs_homePath", roots.home.c_str(), true);
	Cvar_Set2("fs_game", game.c_str(), true);
	FS_Restart(0);
}

void StopFS() {
	if (FS_Initialized())
		FS_Shutdown(true);
	FS_FreeAllPaks();
}

std::string ReadGameFile(const std::string &qpath) {
	void *buf = nullptr;
	const int len = FS_ReadFile(qpath.c_str(), &buf);
	// Only a negative length means missing: an empty file has length 0, gives an empty string and
	// still has its buffer freed.
	if (len < 0)
		return "<missing>";
	std::string s((const char *)buf, (size_t)len);
	FS_FreeFile(buf);
	return s;
}

pack_t *FindPak(const std::string &basename) {
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack && basename == sp->pack->pakBasename)
			return sp->pack;
	return nullptr;
}

std::vector<std::string> PakOrder() {
	std::vector<std::string> order;
	for (searchpath_t *sp = fs_searchpaths; sp; sp = sp->next)
		if (sp->pack)
			order.push_back(sp->pack->pakBasename);
	return order;
}

std::vector<std::string> Words(const std::string &text) {
	std::vector<std::string> words;
	std::stringstream ss(text);
	// Two spaces in a row give an empty word between their neighbours.
	for (std::string w; std::getline(ss, w, ' ');)
		words.push_back(w);
	return words;
}

std::string Exec(const std::string &line) {
	Capture cap;
	Cmd_ExecuteString(line.c_str());
	return cap.text();
}

// Shared by all Capture objects and cleared by each constructor, so a second one started while the
// first lives would wipe its text.
static std::string g_captured;

static void Flush(const char *text) {
	g_captured += text;
}

Capture::Capture() {
	g_captured.clear();
	buffer_[0] = '\0';
	Com_BeginRedirect(buffer_, sizeof(buffer_), Flush);
}

Capture::~Capture() {
	Com_EndRedirect();
}

std::string Capture::text() {
	// Adds what has not been flushed yet, then empties the buffer so that a second call does not
	// add it again.
	g_captured += buffer_;
	buffer_[0] = '\0';
	return g_captured;
}

}  // namespace fstest
