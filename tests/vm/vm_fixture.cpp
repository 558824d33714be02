/*
 * Brings the engine core, file system and module system up once over a temporary base folder, and
 * turns assembly text into module images by running a Python script in a shell. An image has to be
 * installed in the game folder as vm/ygame.yvm before Create loads it. Bytecode enters through
 * Dispatch and a native module through DllDispatch; both end in the one replaceable handler. SetUp
 * restores the default handler before a test, and TearDown unloads the modules after it.
 */
#include "vm_fixture.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "programs/program_runner.h"
#include "vm/vm.h"

namespace vmtest {

static std::string g_root;

std::string Root() {
	if (g_root.empty()) {
		g_root = lftest::MakeTempDir("vm");
		lftest::WriteFile(g_root + "/base/default.cfg", "// test defaults\n");
	}
	return g_root;
}

std::string GameDir() {
	return Root() + "/base";
}

static std::string Quote(const std::string &s) {
	return "'" + s + "'";
}

// stderr is merged into the captured text, so the exception carries the assembler's own message. A
// failed popen leaves rc at -1 and throws as well.
static std::string Run(const std::string &cmd) {
	FILE *p = popen((cmd + " 2>&1").c_str(), "r");
	std::string out;
	char buf[256];
	while (p && fgets(buf, sizeof(buf), p))
		out += buf;
	const int rc = p ? pclose(p) : -1;
	if (rc != 0)
		throw std::runtime_error("yvmasm failed: " + out);
	return out;
}

static std::string AsmCommand(const std::string &src, const std::string &dir, const std::string &stem,
                              const std::vector<std::string> &options) {
	std::string cmd = Quote(src) + " -o " + Quote(dir + "/" + stem + ".yvm");
	for (const std::string &o : options) {
		// These two take a path, filled in from the stem; other options pass through word by word,
		// so {"--version", "1"} becomes '--version' '1'.
		if (o == "--jts" || o == "--map")
			cmd += " " + o + " " + Quote(dir + "/" + stem + (o == "--jts" ? ".jts" : ".map"));
		else
			cmd += " " + Quote(o);
	}
	return cmd;
}

static std::string Assembler() {
	return "python3 " + Quote(std::string(LF_SOURCE_DIR) + "/tools/yvmasm.py");
}

std::string AssembleTo(const std::string &source, const std::string &dir, const std::string &stem,
                       const std::vector<std::string> &options) {
	std::filesystem::create_directories(dir);
	const std::string src = dir + "/" + stem + ".asm";
	lftest::WriteFile(src, source);
	Run(Assembler() + " " + AsmCommand(src, dir, stem, options));
	std::filesystem::remove(src);
	return lftest::ReadFile(dir + "/" + stem + ".yvm");
}

std::vector<std::string> AssembleBatch(const std::vector<AsmJob> &jobs, const std::string &dir) {
	std::filesystem::create_directories(dir);
	std::string list;
	std::vector<std::string> images;
	for (size_t i = 0; i < jobs.size(); i++) {
		const std::string stem = std::to_string(i);
		const std::string src = dir + "/" + stem + ".asm";
		lftest::WriteFile(src, jobs[i].source);
		list += AsmCommand(src, dir, stem, jobs[i].options) + "\n";
		images.push_back(dir + "/" + stem + ".yvm");
	}
	lftest::WriteFile(dir + "/batch.txt", list);
	Run(Assembler() + " --batch " + Quote(dir + "/batch.txt"));
	return images;
}

void InstallImage(const std::string &path) {
	// Old side files go first, or an image without its own would be loaded beside those of the
	// previous one.
	RemoveGameFile("vm/ygame.jts");
	RemoveGameFile("vm/ygame.map");
	// Cuts the four characters of ".yvm", so the path must end in it.
	const std::string stem = path.substr(0, path.size() - 4);
	const std::string vmDir = GameDir() + "/vm";
	std::filesystem::create_directories(vmDir);
	std::filesystem::copy_file(path, vmDir + "/ygame.yvm", std::filesystem::copy_options::overwrite_existing);
	for (const char *ext : {".jts", ".map"}) {
		if (std::filesystem::exists(stem + ext))
			std::filesystem::copy_file(stem + ext, vmDir + "/ygame" + ext,
			                           std::filesystem::copy_options::overwrite_existing);
	}
}

void RemoveGameFile(const std::string &name) {
	std::error_code ec;
	std::filesystem::remove(GameDir() + "/" + name, ec);
}

void InstallGame(const std::string &source, const std::vector<std::string> &options) {
	RemoveGameFile("vm/ygame.jts");
	RemoveGameFile("vm/ygame.map");
	AssembleTo(source, GameDir() + "/vm", "ygame", options);
}

static intptr_t DefaultHandler(intptr_t *args) {
	if (args[0] == 0) {
		// Through "%s", so percent signs in the module's text are not read as formats.
		Com_Printf("%s", VM_ArgString(&vmTable[VM_GAME], args[1]));
		return 0;
	}
	return args[1] + args[2];
}

std::function<intptr_t(intptr_t *)> handler = DefaultHandler;

intptr_t Dispatch(intptr_t *args) {
	return handler(args);
}

intptr_t DllDispatch(intptr_t arg, ...) {
	intptr_t args[16] = {arg};
	va_list ap;
	va_start(ap, arg);
	for (int i = 1; i <= 13; i++)
		args[i] = va_arg(ap, intptr_t);
	va_end(ap);
	return handler(args);
}

vm_t *Create(int mode) {
	Hunk_Clear();
	FS_Restart(0);
	return VM_Create(VM_GAME, Dispatch, DllDispatch, mode);
}

void VmTest::SetUp() {
	static bool ready;
	if (!ready) {
		ready = true;
		com_dedicatedProgram = true;
		lftest::InitCore();
		Cvar_Get("fs_basePath", "", CVAR_INIT);
		Cvar_Get("fs_homePath", "", CVAR_INIT);
		// Both paths must be in place before FS_InitFilesystem runs; the write is forced because
		// the variables are init-only.
		Cvar_Set2("fs_basePath", Root().c_str(), true);
		Cvar_Set2("fs_homePath", Root().c_str(), true);
		FS_InitFilesystem();
		VM_Init();
	}
	handler = DefaultHandler;
	Cvar_Set("developer", "0");
	Cvar_Set2("fs_restrict", "0", true);
	VM_Forced_Unload_Done();
}

void VmTest::TearDown() {
	// A call left by a drop error never returned, so the clearing stands between the start and the
	// end of a forced unload.
	VM_Forced_Unload_Start();
	VM_Clear();
	VM_Forced_Unload_Done();
	VM_SetPatchTable(nullptr, 0);
}

// An argument sits at the procedure's frame size plus 8: add3 has a frame of 8 and reads 16, 20
// and 24. fib keeps fib(n - 1) in frame word 12 across the second call; that address is pushed
// before the first call and waits on the operand stack for STORE4. Values below 2, negative ones
// too, return themselves.
const char kCalleeProcs[] = R"(proc add3 8
  LOCAL 16
  LOAD4
  LOCAL 20
  LOAD4
  ADD
  LOCAL 24
  LOAD4
  ADD
  ret
endproc
proc fib 16
  LOCAL 24
  LOAD4
  CONST 2
  GEI recurse
  LOCAL 24
  LOAD4
  ret
recurse:
  LOCAL 12
  LOCAL 24
  LOAD4
  CONST 1
  SUB
  ARG 8
  call fib
  STORE4
  LOCAL 24
  LOAD4
  CONST 2
  SUB
  ARG 8
  call fib
  LOCAL 12
  LOAD4
  ADD
  ret
endproc
)";

}  // namespace vmtest
