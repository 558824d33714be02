// Console variables: registration over user values, the protection flags, latching,
// validation with ranges, restart, removal and index reuse, and the cvar commands.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "engine_fixture.h"

namespace {

using lftest::Plain;

// Runs one line directly, not through the command buffer, so a semicolon in it does not split it.
std::string Exec(const std::string &line) {
	lftest::PrintCapture capture;
	Cmd_ExecuteString(line.c_str());
	return Plain(capture.text());
}

// Names unique to each use, so that cases never see each other's cvars.
std::string Fresh(const char *stem) {
	// One counter serves every stem, so two calls with the same stem still give different names.
	static int n;
	return std::string(stem) + std::to_string(++n);
}

class Cvars : public ::testing::Test {
protected:
	// The fixture turns developer mode off and cheats on before each case, so a case may change
	// either switch without putting it back.
	void SetUp() override {
		lftest::InitCore();
		Cvar_Set("developer", "0");
		Cvar_Set("sv_cheats", "1");
	}
};

}  // namespace

TEST_F(Cvars, RegistrationKeepsAUserValueUnlessTheCvarIsReadOnly) {
	const std::string x = Fresh("regx"), y = Fresh("regy");
	// Setting an unknown name creates a cvar marked as user created, which is the state the
	// registrations below start from.
	Exec("set " + x + " 7");
	Exec("set " + y + " 7");
	ASSERT_TRUE(Cvar_Flags(x.c_str()) & CVAR_USER_CREATED);

	// Registration by code keeps the user's 7 as the value, takes 5 as the default and clears the
	// user-created mark.
	cvar_t *cx = Cvar_Get(x.c_str(), "5", 0);
	EXPECT_STREQ(cx->string, "7");
	EXPECT_STREQ(cx->resetString, "5");
	EXPECT_FALSE(cx->flags & CVAR_USER_CREATED);

	// For a read-only cvar the user's 7 is thrown away and the registered 5 takes its place.
	cvar_t *cy = Cvar_Get(y.c_str(), "5", CVAR_ROM);
	EXPECT_STREQ(cy->string, "5");
	EXPECT_EQ(cy->integer, 5);

	// Names that differ only in case are one cvar; a second default does not replace the first.
	EXPECT_EQ(Cvar_Get(Y_strupr(va("%s", x.c_str())), "6", 0), cx);
	EXPECT_STREQ(cx->resetString, "5");
}

TEST_F(Cvars, UnforcedSetsFollowTheProtectionFlags) {
	struct Case {
		int flags;
		const char *refusal;  // printed after the name
		const char *setupCvar;
		const char *setupValue;
	} cases[] = {
	    {CVAR_ROM, " is read only.\n", nullptr, nullptr},
	    {CVAR_INIT, " is write protected.\n", nullptr, nullptr},
	    {CVAR_CHEAT, " is cheat protected.\n", "sv_cheats", "0"},
	    {CVAR_DEVELOPER, " can be set only in developer mode.\n", "developer", "0"},
	};
	// Each row registers a cvar with one flag, sees the console's set refused with the value still
	// 1, then sees a forced set go through to 3.
	for (const Case &c : cases) {
		if (c.setupCvar)
			Cvar_Set(c.setupCvar, c.setupValue);
		const std::string name = Fresh("prot");
		cvar_t *cv = Cvar_Get(name.c_str(), "1", c.flags);
		EXPECT_EQ(Exec("set " + name + " 2"), name + c.refusal);
		EXPECT_STREQ(cv->string, "1");
		Cvar_Set(name.c_str(), "3");  // forced
		EXPECT_STREQ(cv->string, "3");
		// The cheat row switched cheats off; the cvar after the loop carries the cheat flag and
		// needs them on again.
		Cvar_Set("sv_cheats", "1");
	}
	// With the switches on, cheat and developer cvars take unforced sets.
	Cvar_Set("developer", "1");
	// This cvar carries both flags, so the unforced set passes only when both switches are on.
	cvar_t *dev = Cvar_Get(Fresh("dev").c_str(), "1", CVAR_DEVELOPER | CVAR_CHEAT);
	Cvar_Set2(dev->name, "4", false);
	EXPECT_STREQ(dev->string, "4");
}

TEST_F(Cvars, LatchedValuesWaitForTheNextRegistration) {
	const std::string name = Fresh("latch");
	cvar_t *cv = Cvar_Get(name.c_str(), "1", CVAR_LATCH);
	const int count = cv->modificationCount;
	// The first set stores 2 as the pending value and says so; repeating it prints nothing. The
	// two sets together raise the modification count by one, although the current value stays 1.
	EXPECT_EQ(Exec("set " + name + " 2"), name + " will be changed upon restarting.\n");
	EXPECT_EQ(Exec("set " + name + " 2"), "");
	EXPECT_STREQ(cv->string, "1");
	EXPECT_STREQ(cv->latchedString, "2");
	EXPECT_EQ(cv->modificationCount, count + 1);
	// Back to the current value drops the pending one silently.
	EXPECT_EQ(Exec("set " + name + " 1"), "");
	EXPECT_EQ(cv->latchedString, nullptr);

	// Registering again is what applies a pending value: 3 moves into the string, the default of 1
	// does not override it, and the same record comes back.
	Exec("set " + name + " 3");
	EXPECT_EQ(Cvar_Get(name.c_str(), "1", CVAR_LATCH), cv);
	EXPECT_STREQ(cv->string, "3");
	EXPECT_EQ(cv->latchedString, nullptr);
}

TEST_F(Cvars, ValidationAgainstTypeAndRange) {
	Cvar_Set("developer", "1");
	const std::string name = Fresh("range");
	cvar_t *cv = Cvar_Get(name.c_str(), "4", 0, "0", "15", CV_INTEGER);
	struct Case {
		const char *value;
		const char *result;
		const char *message;  // empty: nothing printed
	} cases[] = {
	    {"20", "15", "WARNING: Cvar '%s' is out of range (max '15'), setting to '15'\n"},
	    {"-3", "0", "WARNING: Cvar '%s' is out of range (min '0'), setting to '0'\n"},
	    {"abc", "4", "WARNING: Cvar '%s' must be numeric, setting to '4'\n"},
	    {"3.7", "3", "WARNING: Cvar '%s' must be integral, setting to '3'\n"},
	    {"99.5", "15", "WARNING: Cvar '%s' must be integral and is out of range (max '15'), setting to '15'\n"},
	    {"12", "12", ""},
	    {"99999999999999", "15", "WARNING: Cvar '%s' is out of range (max '15'), setting to '15'\n"},
	};
	// A number out of range is clamped to the nearer bound, a fraction is cut off (3.7 gives 3),
	// and text that is no number falls back to the default. 99.5 breaks two rules and gets one
	// joint message. The 14-digit value is too large for a 32-bit int and must still end at 15.
	for (const Case &c : cases) {
		// Starting each row from 4 keeps a result of the row before from passing for this one's.
		Cvar_Set(name.c_str(), "4");
		EXPECT_EQ(Exec("set " + name + " " + c.value), c.message[0] ? va(c.message, name.c_str()) : "") << c.value;
		EXPECT_STREQ(cv->string, c.result) << c.value;
		EXPECT_EQ(cv->integer, atoi(c.result));
	}

	cvar_t *f = Cvar_Get(Fresh("float").c_str(), "0.5", 0, "0", "1", CV_FLOAT);
	// Clamping puts the bound in as it was written, so the string reads "1" and not a formatted
	// float.
	Cvar_Set2(f->name, "1.5", false);
	EXPECT_STREQ(f->string, "1");
	Cvar_Set2(f->name, "0.25", false);
	EXPECT_FLOAT_EQ(f->value, 0.25f);
	// No float holds these as typed; without bounds to clamp them they are refused.
	cvar_t *open = Cvar_Get(Fresh("openfloat").c_str(), "2.5", 0, nullptr, nullptr, CV_FLOAT);
	for (const char *bad : {"inf", "-inf", "nan", "INFINITY", "1e39", "-3.5e38"}) {
		// The 7 differs from the default, so ending at 2.5 proves that a refused value falls back
		// to the default and not to the value held before. The largest float is about 3.4028e38,
		// which is why 1e39 and -3.5e38 are refused like the infinities.
		Cvar_Set(open->name, "7");
		EXPECT_EQ(Exec(std::string("set ") + open->name + " " + bad),
		          va("WARNING: Cvar '%s' must be numeric, setting to '2.5'\n", open->name))
		    << bad;
		EXPECT_STREQ(open->string, "2.5") << bad;
	}
	// This is just under the largest float, so it is accepted and the text stays as typed.
	Cvar_Set2(open->name, "3.4e38", false);
	EXPECT_STREQ(open->string, "3.4e38");

	// A new range applies to the current value at once; a bad type only warns.
	cvar_t *late = Cvar_Get(Fresh("late").c_str(), "50", 0);
	Cvar_CheckRange(late, "0", "10", CV_INTEGER);
	EXPECT_STREQ(late->string, "10");
	// 7 is not a known validator type, and the integer check set above has to survive the call.
	Cvar_CheckRange(late, nullptr, nullptr, (cvarValidator_t)7);
	EXPECT_EQ(late->validator, CV_INTEGER);

	// A game directory name with a path in it keeps the current valid value.
	cvar_t *dir = Cvar_Get(Fresh("dir").c_str(), "base", 0, nullptr, nullptr, CV_FSPATH);
	// "mod" differs from the default "base", which tells this rule apart from the numeric one,
	// where a bad value goes back to the default.
	Cvar_Set(dir->name, "mod");
	Cvar_Set(dir->name, "../etc");
	EXPECT_STREQ(dir->string, "mod");
}

TEST_F(Cvars, NamesAreChecked) {
	// As one line (the buffer would split it) "a;b" is one token, and no valid name.
	EXPECT_EQ(Exec("set a;b 1"), "invalid cvar name string: a;b\n");
	// The command still runs after the complaint: an invalid name is replaced by BADNAME, and the
	// value 1 lands there.
	EXPECT_STREQ(Cvar_VariableString("BADNAME"), "1");
	lftest::PrintCapture capture;
	// Code that registers a bad name gets the BADNAME record too, not a null pointer, so callers
	// may use the result.
	cvar_t *bad = Cvar_Get("bad\"name", "1", 0);
	EXPECT_STREQ(bad->name, "BADNAME");
	EXPECT_NE(capture.text().find("invalid cvar name string: bad\"name\n"), std::string::npos);
	// 1022 characters is the longest name accepted; one more and the name is treated as invalid.
	EXPECT_STREQ(Cvar_Get(std::string(1022, 'n').c_str(), "1", 0)->name, std::string(1022, 'n').c_str());
	EXPECT_STREQ(Cvar_Get(std::string(1023, 'n').c_str(), "1", 0)->name, "BADNAME");
}

TEST_F(Cvars, UnsetFreesTheLowestIndexForReuse) {
	const std::string a = Fresh("gone");
	Exec("set " + a + " 1");
	cvar_t *old = Cvar_FindVar(a.c_str());
	// A handle is the record's index in one array, so it is the distance from record 0.
	const int handle = (int)(old - Cvar_FromHandle(0));
	EXPECT_EQ(Cvar_FromHandle(handle), old);

	EXPECT_EQ(Exec("unset " + a), "");
	EXPECT_EQ(Cvar_FindVar(a.c_str()), nullptr);
	// A null name marks a free record. The handle still resolves to it, so a holder of an old
	// handle has to check the name.
	EXPECT_EQ(Cvar_FromHandle(handle)->name, nullptr);  // a free record
	// New cvars take the lowest free record each, until one takes the old handle, which
	// then names the new cvar.
	for (int guard = 0; !Cvar_FromHandle(handle)->name && guard < MAX_CVARS; guard++) {
		// The lowest free index is worked out before the registration, so the check below compares
		// against a prediction. Lower gaps left by other cases are filled first, which is why this
		// may take several rounds.
		int lowest = 0;
		while (Cvar_FromHandle(lowest)->name)
			lowest++;
		cvar_t *made = Cvar_Get(Fresh("new").c_str(), "x", 0);
		EXPECT_EQ(made, Cvar_FromHandle(lowest));
	}
	// The old pointer is valid again but now belongs to a different cvar, with the value "x" of
	// the new one.
	EXPECT_EQ(Cvar_FromHandle(handle), old);
	EXPECT_STREQ(old->string, "x");

	// Only cvars made by the user can be unset; this one was registered by code. Handles outside 0
	// to Cvar_NumIndexes() - 1 give null.
	EXPECT_EQ(Exec("unset developer"), "Error: unset: Variable developer is not user created.\n");
	EXPECT_EQ(Cvar_FromHandle(-1), nullptr);
	EXPECT_EQ(Cvar_FromHandle(Cvar_NumIndexes()), nullptr);
}

TEST_F(Cvars, RestartResetsWithoutForce) {
	const std::string plain = Fresh("rsPlain"), rom = Fresh("rsRom"), keep = Fresh("rsKeep"), latch = Fresh("rsLatch"),
	                  cheat = Fresh("rsCheat"), user = Fresh("rsUser");
	// Cvar_Set is forced, so even the protected cvars end up holding 2 against a default of 1.
	// Whatever still reads 2 after the restart was left alone.
	Cvar_Set(Cvar_Get(plain.c_str(), "1", 0)->name, "2");
	Cvar_Set(Cvar_Get(rom.c_str(), "1", CVAR_ROM)->name, "2");
	Cvar_Set(Cvar_Get(keep.c_str(), "1", CVAR_NORESTART)->name, "2");
	Cvar_Set(Cvar_Get(latch.c_str(), "1", CVAR_LATCH)->name, "2");
	Cvar_Set(Cvar_Get(cheat.c_str(), "1", CVAR_CHEAT)->name, "2");
	Exec("set " + user + " 1");
	// With cheats off, the restart's unforced reset of the cheat cvar is refused, and the refusal
	// shows in the output.
	Cvar_Set("sv_cheats", "0");

	const std::string out = Exec("cvar_restart");
	EXPECT_STREQ(Cvar_VariableString(plain.c_str()), "1");
	EXPECT_STREQ(Cvar_VariableString(rom.c_str()), "2");
	EXPECT_STREQ(Cvar_VariableString(keep.c_str()), "2");
	// A latched cvar gets its default as the pending value; a cheat cvar stays put.
	EXPECT_STREQ(Cvar_VariableString(latch.c_str()), "2");
	EXPECT_STREQ(Cvar_FindVar(latch.c_str())->latchedString, "1");
	EXPECT_STREQ(Cvar_VariableString(cheat.c_str()), "2");
	EXPECT_NE(out.find(cheat + " is cheat protected.\n"), std::string::npos);
	// A user-created cvar has no registration to go back to, so the restart removes it.
	EXPECT_EQ(Cvar_FindVar(user.c_str()), nullptr);

	// The cheat lock resets cheat cvars by force.
	Cvar_SetCheatState();
	EXPECT_STREQ(Cvar_VariableString(cheat.c_str()), "1");
}

TEST_F(Cvars, ModifiedFlagsCountsAndGroups) {
	cvar_t *cv = Cvar_Get(Fresh("mod").c_str(), "1", CVAR_ARCHIVE | CVAR_SERVERINFO);
	Cvar_SetGroup(cv, CVG_SERVER);
	// Registration and earlier cases leave marks behind; both the global flags and the group are
	// cleared so that the checks below see only this cvar's changes.
	cvar_modifiedFlags = 0;
	Cvar_ResetGroup(CVG_SERVER, true);
	EXPECT_FALSE(cv->modified);
	EXPECT_EQ(Cvar_Flags(cv->name) & CVAR_MODIFIED, 0u);
	const int count = cv->modificationCount;

	Cvar_Set2(cv->name, "1", false);  // the same value changes nothing
	EXPECT_EQ(cvar_modifiedFlags, 0);
	EXPECT_FALSE(Cvar_CheckGroup(CVG_SERVER));

	// A real change adds the cvar's own flags to the global set, marks the cvar and its group as
	// modified, and counts once.
	Cvar_Set2(cv->name, "2", false);
	EXPECT_EQ(cvar_modifiedFlags, CVAR_ARCHIVE | CVAR_SERVERINFO);
	EXPECT_TRUE(Cvar_Flags(cv->name) & CVAR_MODIFIED);
	EXPECT_EQ(cv->modificationCount, count + 1);
	EXPECT_TRUE(Cvar_CheckGroup(CVG_SERVER));
	// Asking about a group index that does not exist just answers false, while assigning a cvar to
	// it, below, raises an error.
	EXPECT_FALSE(Cvar_CheckGroup((cvarGroup_t)3));
	EXPECT_EQ(Cvar_Flags("no such cvar"), CVAR_NONEXISTENT);

	usleep(120 * 1000);
	EXPECT_TRUE(LF_RAISES_ERROR(Cvar_SetGroup(cv, (cvarGroup_t)3)));
	EXPECT_STREQ(Cvar_VariableString("com_errorMessage"), va("Bad group index 3 for %s", cv->name));
}

TEST_F(Cvars, RestrictedSourcesCannotTouchProtectedOrPrivateCvars) {
	Cvar_Set("developer", "1");
	cvar_t *prot = Cvar_Get(Fresh("prot").c_str(), "1", CVAR_PROTECTED);
	cvar_t *priv = Cvar_Get(Fresh("priv").c_str(), "secret", CVAR_PRIVATE);
	lftest::PrintCapture capture;
	// The safe setters leave the value as it was: one cvar is refused for being protected, the
	// other for being private.
	Cvar_SetSafe(prot->name, "2");
	Cvar_SetValueSafe(priv->name, 2.5f);
	EXPECT_STREQ(prot->string, "1");
	EXPECT_STREQ(priv->string, "secret");
	EXPECT_NE(capture.text().find(va("Restricted source tried to set \"%s\" to \"2\"\n", prot->name)),
	          std::string::npos);
	char buffer[16];
	// The last argument names the flags that bar reading. The buffer is not initialized here, so
	// the empty result must have been written by the call.
	Cvar_VariableStringBufferSafe(priv->name, buffer, sizeof(buffer), CVAR_PRIVATE);
	EXPECT_STREQ(buffer, "");
	// A size of 4 leaves room for three characters and the terminator, so "secret" is cut to
	// "sec".
	Cvar_VariableStringBuffer(priv->name, buffer, 4);
	EXPECT_STREQ(buffer, "sec");

	Cvar_SetValueSafe(Fresh("open").c_str(), 2.5f);
	// A whole number is stored without decimals, other values with six: 3.0 gives "3" and 2.5
	// gives "2.500000".
	Cvar_SetValue("valueInt", 3.0f);
	EXPECT_STREQ(Cvar_VariableString("valueInt"), "3");
	Cvar_SetValue("valueInt", 2.5f);
	EXPECT_STREQ(Cvar_VariableString("valueInt"), "2.500000");
}

TEST_F(Cvars, PrintShowsValueRangeDefaultAndDescription) {
	cvar_t *cv = Cvar_Get(Fresh("shown").c_str(), "4", 0, "0", "15", CV_INTEGER);
	Cvar_SetDescription(cv, "Shown in print.");
	// Moving off the default makes the current value and the default two different numbers in the
	// printed line.
	Cvar_Set(cv->name, "6");
	EXPECT_EQ(Exec(std::string("print ") + cv->name),
	          va("\n%s is \"6\" (0 to 15, default: \"4\") INT\nShown in print.\n\n", cv->name));
	// A bare cvar name prints it the same way.
	EXPECT_EQ(Exec(cv->name), Exec(std::string("print ") + cv->name));
	EXPECT_EQ(Exec("print nothingHere"), "Cvar nothingHere does not exist.\n");
	EXPECT_EQ(Exec("print sv_cheats"), "\nsv_cheats is \"1\"\n\n");
}

TEST_F(Cvars, SetCommandsAndToggle) {
	const std::string a = Fresh("seta");
	// Arguments after the name are joined with a space, so the value needs no quotes.
	Exec("seta " + a + " two words");
	EXPECT_STREQ(Cvar_VariableString(a.c_str()), "two words");
	EXPECT_EQ(Cvar_Flags(a.c_str()) & (CVAR_ARCHIVE | CVAR_USER_CREATED), (unsigned)(CVAR_ARCHIVE | CVAR_USER_CREATED));
	// setu and sets each add their flag to those already there; both flags are present at the end.
	// They also change the value to x, which the reset at the end of the test undoes.
	Exec("setu " + a + " x");
	Exec("sets " + a + " x");
	EXPECT_TRUE(Cvar_Flags(a.c_str()) & CVAR_USERINFO);
	EXPECT_TRUE(Cvar_Flags(a.c_str()) & CVAR_SERVERINFO);

	const std::string t = Fresh("toggle");
	struct Case {
		const char *before;
		const char *args;
		const char *after;
	} cases[] = {
	    {"3", " 1 2 3", "1"}, {"7", " 1 2 3", "1"}, {"1", " 1 2 3", "2"},
	    {"0", "", "1"},       {"5", "", "0"},       {"2", " 9", "2"},
	};
	// With a list, toggle picks the entry after the current value: 1 gives 2, the last entry wraps
	// to the first, and a value not in the list (7) also gives the first. Without a list, 0
	// becomes 1 and anything else becomes 0. A single entry leaves the value alone.
	for (const Case &c : cases) {
		Cvar_Set(t.c_str(), c.before);
		Exec("toggle " + t + c.args);
		EXPECT_STREQ(Cvar_VariableString(t.c_str()), c.after) << c.before << c.args;
	}
	EXPECT_EQ(Exec("toggle " + t + " 9"), "toggle: nothing to toggle to\n");
	Exec("reset " + a);
	EXPECT_STREQ(Cvar_VariableString(a.c_str()), "two words");  // a user cvar's default is its first value
}

TEST(CvarTable, TheTableHolds2048AndIsFatalWhenFullOutsideErrorHandling) {
	// Runs only inside a death test's child. Output is moved to stderr because that is the stream
	// the test's pattern is matched against.
	auto fill = [](bool handlingError) {
		dup2(STDERR_FILENO, STDOUT_FILENO);
		lftest::InitCore();
		com_errorEntered = handlingError;
		// One more registration than the table has records is certain to overflow it, whatever the
		// core registered before.
		for (int i = 0; i < MAX_CVARS + 1; i++) {
			if (!Cvar_Get(va("fill%d", i), "1", 0))
				exit(Cvar_NumIndexes() == MAX_CVARS ? 0 : 3);
		}
		// Reached only if no registration failed. The fatal case below rejects this code, so
		// merely running out of iterations does not count as the expected error.
		exit(2);
	};
	EXPECT_EXIT(fill(false), [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) != 2; },
	            "Error: Too many cvars, cannot create a new one!");
	// While an error is being handled a full table must give null instead of raising a second
	// error; exit code 0 also requires that all indexes are in use.
	EXPECT_EXIT(fill(true), ::testing::ExitedWithCode(0), "");
}

// A configuration file may hold any number of set commands; they take at most half the
// table, and every registration by code still finds a record afterwards.
TEST(CvarTable, CommandsFillOnlyTheirShareAndCodeStillFindsRoom) {
	// The child's exit code names the step that failed: 2 for the commands' share, 3 for a
	// registration by code that found no record, 4 for a table that is not full at the end.
	EXPECT_EXIT(
	    {
		    dup2(STDERR_FILENO, STDOUT_FILENO);
		    lftest::InitCore();
		    for (int i = 0; i < MAX_CVARS; i++)
			    Cmd_ExecuteString(va("seta user%d 1", i));
		    if (!Cvar_FindVar("user0") || Cvar_FindVar(va("user%d", MAX_CVARS / 2)))
			    exit(2);
		    for (int i = 0; i < MAX_CVARS / 2; i++) {
			    // These 1024 registrations go through code, so the limit on commands does not
			    // apply and none may return null.
			    if (!Cvar_Get(va("code%d", i), "1", 0))
				    exit(3);
		    }
		    exit(Cvar_NumIndexes() == MAX_CVARS ? 0 : 4);
	    },
	    ::testing::ExitedWithCode(0), "Too many cvars: \"user[0-9]+\" is not created \\(commands may create 1024 of the 2048\\)");
}
