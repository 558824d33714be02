/*
 * Runs each renderer test against a real library whose import table records what the library asks
 * for. SetUp fills one table with the engine's services, keeps it as the forwarding target, and
 * hands the library a copy in which selected slots point at the Rec functions. Those note the call
 * in the shared rec and then pass it on, except the error slot, which jumps back to the test or
 * aborts. A test calls Load before Register, and TearDown shuts the library down and checks what
 * the Vulkan host counted.
 */
#include "renderer_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/common.h"
#include "engine_fixture.h"
#include "filesystem/files.h"
#include "platform/sdl/sdl_public.h"
#include "ref_host.h"
#include "sdl_fixture.h"
#include "temp_dir.h"
#include "vk_host.h"

namespace rtest {

Record rec;

namespace {

// File-scope because import slots are plain function pointers with no room for a context argument.
refimport_t g_real;  // the slots the wrappers forward to

void RecPrintf(int level, const char *fmt, ...) LF_PRINTF(2, 3);
void RecPrintf(int level, const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	rec.prints.push_back({level, msg});
	// The text is already formatted, so it goes through "%s"; a percent sign in it would otherwise
	// be read as a new conversion.
	g_real.Printf(level, "%s", msg);
}

[[noreturn]] void RecError(int level, const char *fmt, ...) LF_PRINTF(2, 3);
void RecError(int level, const char *fmt, ...) {
	char msg[MAX_PRINT_MSG];
	va_list argptr;
	va_start(argptr, fmt);
	Y_vsnprintf(msg, sizeof(msg), fmt, argptr);
	va_end(argptr);
	rec.errorLevel = level;
	rec.errorText = msg;
	// The import must not return, so without a jump target the program aborts. The jump runs no
	// destructors in the frames it leaves.
	if (rec.errorJump)
		longjmp(*rec.errorJump, 1);
	fprintf(stderr, "unexpected renderer error %i: %s\n", level, msg);
	abort();
}

cvar_t *RecCvarGet(const char *name, const char *value, int flags, const char *mins, const char *maxs,
                   cvarValidator_t type) {
	rec.cvars.push_back({name, value, mins ? mins : "-", maxs ? maxs : "-", flags, type, 0, false, ""});
	return Cvar_Get(name, value, flags, mins, maxs, type);
}

CvarCall *LastCall(const cvar_t *cv) {
	// Searches backwards so that a cvar requested twice gets its description or group on the newer
	// call. With three entries i takes 2, 1, 0; with none the loop body never runs. The pointer
	// returned lasts only until the next push into rec.cvars.
	for (size_t i = rec.cvars.size(); i-- > 0;) {
		if (rec.cvars[i].name == cv->name)
			return &rec.cvars[i];
	}
	return nullptr;
}

void RecSetDescription(cvar_t *cv, const char *text) {
	if (CvarCall *call = LastCall(cv)) {
		call->described = true;
		call->description = text;
	}
	Cvar_SetDescription(cv, text);
}

void RecSetGroup(cvar_t *cv, cvarGroup_t group) {
	if (CvarCall *call = LastCall(cv))
		call->group = group;
	Cvar_SetGroup(cv, group);
}

void RecAddCommand(const char *name, void (*cmd)(void)) {
	rec.commandsAdded.push_back(name);
	Cmd_AddCommand(name, cmd);
}

void RecRemoveCommand(const char *name) {
	rec.commandsRemoved.push_back(name);
	Cmd_RemoveCommand(name);
}

void *RecHunkAlloc(int size, ha_pref preference) {
	rec.hunkAllocs.push_back(size);
	return Hunk_Alloc(size, preference);
}

void RecFreeAll(void) {
	rec.freeAlls++;
	g_real.FreeAll();
}

void ChangeWindow(glconfig_t *config) {
	rec.windowInits++;
	if (rec.stereo)
		config->stereoEnabled = 1;
}

void RecGLimpInit(glconfig_t *config) {
	// The real call goes first, since the changes below must overwrite what it wrote to config.
	g_real.GLimp_Init(config);
	ChangeWindow(config);
}

void RecVKimpInit(glconfig_t *config) {
	g_real.VKimp_Init(config);
	ChangeWindow(config);
}

void RecGLimpShutdown(bool unloadDLL) {
	rec.windowShutdowns.push_back(unloadDLL);
	g_real.GLimp_Shutdown(unloadDLL);
}

void RecVKimpShutdown(bool unloadDLL) {
	rec.windowShutdowns.push_back(unloadDLL);
	g_real.VKimp_Shutdown(unloadDLL);
}

void RecInitGamma(glconfig_t *config) {
	g_real.GLimp_InitGamma(config);
	// 0 forces gamma support off and 1 forces it on.
	if (rec.gammaSupport >= 0)
		config->deviceSupportsGamma = rec.gammaSupport;
}

}  // namespace

void Force(const char *name, const char *value) {
	sdltest::Force(name, value);
}

// The file system over an empty game folder (shader scripts are listed at every
// registration), started once per test program.
void StartFileSystem() {
	if (FS_Initialized())
		return;
	const std::string root = lftest::MakeTempFolder("lf-renderer-fs-");
	std::filesystem::create_directories(root + "/base");
	std::ofstream(root + "/base/default.cfg") << "// defaults\n";
	Cvar_Get("fs_basePath", "", CVAR_INIT);
	Cvar_Get("fs_homePath", "", CVAR_INIT);
	Cvar_Set2("fs_basePath", root.c_str(), true);
	Cvar_Set2("fs_homePath", root.c_str(), true);
	FS_Restart(0);
}

void RendererTest::SetUp() {
	// The per-frame block alone takes about 8 MB of the hunk.
	lftest::InitCore(64);
	sdltest::InitEngine();
	StartFileSystem();
	if (!getenv("XDG_RUNTIME_DIR"))
		setenv("XDG_RUNTIME_DIR", lftest::MakeTempFolder("lf-renderer-run-").c_str(), 1);
	// This also resets gammaSupport, stereo and errorJump, so a test sets them after SetUp has
	// run.
	rec = Record();
	rhost::host = rhost::hostState_t();
	Force("r_fullscreen", "0");
	Force("r_mode", "0");

	rhost::FillImports(&g_real);
	Sys_FillRendererImports(&g_real);
	// Copied before any slot is replaced: a wrapper stored in g_real would forward to itself
	// without end.
	ri_ = g_real;
	ri_.Printf = RecPrintf;
	ri_.Error = RecError;
	ri_.Cvar_Get = RecCvarGet;
	ri_.Cvar_SetDescription = RecSetDescription;
	ri_.Cvar_SetGroup = RecSetGroup;
	ri_.Cmd_AddCommand = RecAddCommand;
	ri_.Cmd_RemoveCommand = RecRemoveCommand;
	ri_.Hunk_Alloc = RecHunkAlloc;
	ri_.FreeAll = RecFreeAll;
	ri_.GLimp_Init = RecGLimpInit;
	ri_.VKimp_Init = RecVKimpInit;
	ri_.GLimp_Shutdown = RecGLimpShutdown;
	ri_.VKimp_Shutdown = RecVKimpShutdown;
	ri_.GLimp_InitGamma = RecInitGamma;
	// Every Vulkan device the tests make runs under the validation layer.
	vkhost::state = vkhost::State();
	vkhost::Install(&ri_, true);
}

void RendererTest::TearDown() {
	// Whatever the test left, the next one finds no window and no registration.
	if (re_) {
		jmp_buf jb;
		rec.errorJump = &jb;
		// An error raised during shutdown lands back here and is dropped, so the cleanup below
		// still runs.
		if (setjmp(jb) == 0)
			re_->Shutdown(2);
		rec.errorJump = nullptr;
	}
	Hunk_Clear();
	EXPECT_EQ(vkhost::state.errors, std::vector<std::string>{});
	EXPECT_EQ(vkhost::state.instances, 0);
}

refexport_t *RendererTest::Load(const char *kind, int version) {
	char error[512];
	GetRefAPI_t entry = rhost::LoadRenderer(LF_RUNTIME_DIR, kind, &handle_, error, sizeof(error));
	if (!entry) {
		ADD_FAILURE() << error;
		return nullptr;
	}
	// The library gets the address of a fixture member, so the table lives as long as the test. A
	// refused version leaves re_ null, and TearDown then skips the shutdown.
	re_ = entry(version, &ri_);
	return re_;
}

void RendererTest::Register() {
	re_->BeginRegistration(&config_);
}

const nullRecord_t *RendererTest::Null() {
	// A library that does not export this symbol gives a null result here.
	auto record = (NullRef_Record_t)dlsym(handle_, "NullRef_Record");
	return record ? record() : nullptr;
}

std::string RendererTest::Printed(int level) const {
	std::string text;
	for (const Print &p : rec.prints) {
		if (level < 0 || p.level == level)
			text += p.text;
	}
	return text;
}

}  // namespace rtest
