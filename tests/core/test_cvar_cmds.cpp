// The cvar commands beyond set and toggle (arithmetic, listing, trimming), the refusal of
// archived values that the configuration file could not hold, the Info strings, and the
// game modules' mirror records.
#include <gtest/gtest.h>

#include <string>

#include "home_files.h"

namespace {

std::string Fresh(const char *stem) {
	static int n;
	return std::string(stem) + "_" + std::to_string(++n);
}

class CvarCommands : public ::testing::Test {
protected:
	void SetUp() override {
		lftest::InitCore();
		Cvar_Set("developer", "0");
		Cbuf_Init();
	}
};

using lftest::Exec;

}  // namespace

TEST_F(CvarCommands, AddAndMultiplyWithLimits) {
	const std::string v = Fresh("arith");
	struct Case {
		const char *before;
		const char *command;
		const char *args;
		const char *after;
	} cases[] = {
	    {"6", "cvarAdd", "5 0 8", "8"},     {"6", "cvarAdd", "-10 0", "0"},     {"6", "cvarAdd", "-6 0", "0"},
	    {"1", "cvarAdd", "0.25", "1.25"},   {"1", "cvarAdd", "0.123456", "1.123"}, {"3", "cvarMulti", "2.5", "7.5"},
	    {"3", "cvarMulti", "10 0 20", "20"}, {"3", "cvarMulti", "-1 0", "0"},
	};
	for (const Case &c : cases) {
		Cvar_Set(v.c_str(), c.before);
		Exec(std::string(c.command) + " " + v + " " + c.args);
		EXPECT_STREQ(Cvar_VariableString(v.c_str()), c.after) << c.command << " " << c.args;
	}
	EXPECT_EQ(Exec("cvarAdd " + v), "Usage: cvarAdd <variable> <amount> <min. limit> <max. limit>\n\nAdd or subtract "
	                                 "to or from a cvar value.\n");
	EXPECT_EQ(Exec("cvarMulti a 1 2 3 4"),
	          "Usage: cvarMulti <variable> <factor> <min. limit> <max. limit>\n\nFactors a cvar value.\n");
	// A missing cvar counts as 0 and is created by the set.
	const std::string created = Fresh("addnew");
	Exec("cvarAdd " + created + " 3");
	EXPECT_STREQ(Cvar_VariableString(created.c_str()), "3");
	EXPECT_TRUE(Cvar_Flags(created.c_str()) & CVAR_USER_CREATED);
}

TEST_F(CvarCommands, VarfuncArithmeticCapsAndProtection) {
	const std::string v = Fresh("vf"), n = Fresh("vfint"), op = Fresh("vfop");
	Cvar_Get(n.c_str(), "0", 0, nullptr, nullptr, CV_INTEGER);
	Cvar_Set(op.c_str(), "4");
	struct Case {
		const std::string *cvar;
		const char *before;
		std::string args;
		const char *after;
	} cases[] = {
	    {&v, "10", "add", "10"},         // missing operand: 0
	    {&v, "10", "sub 2.5", "7.500000"},
	    {&v, "10", "mul " + op, "40"},   // an operand naming a cvar takes its value
	    {&v, "10", "div 0", "10"},       // dividing by 0 leaves both results as they were
	    {&v, "10", "div 4", "2.500000"},
	    {&n, "10", "div 4", "2"},        // an integer cvar takes the integer result
	    {&v, "10", "mod 3", "1"},
	    {&v, "10", "mod 0", "10"},
	    {&v, "10", "add 5 - 12", "12"},  // "-" is an absent low cap
	    {&v, "10", "add 5 20", "20"},    // low cap raises
	    {&v, "10", "sub 20 0 5", "0"},
	    {&v, "1", "cos 0", "1"},
	    {&n, "-2147483648", "div -1", "-2147483648"},  // INT_MIN / -1 stays defined
	    {&n, "-2147483648", "mod -1", "0"},
	};
	for (const Case &c : cases) {
		Cvar_Set(c.cvar->c_str(), c.before);
		Exec("varfunc " + c.args.substr(0, c.args.find(' ')) + " " + *c.cvar +
		     (c.args.find(' ') == std::string::npos ? "" : c.args.substr(c.args.find(' '))));
		EXPECT_STREQ(Cvar_VariableString(c.cvar->c_str()), c.after) << c.args;
	}

	// sin, cos and rand create a missing cvar; the arithmetic needs one.
	const std::string s = Fresh("vfsin"), r = Fresh("vfrand"), missing = Fresh("vfmissing");
	Exec("varfunc sin " + s + " 0");
	EXPECT_STREQ(Cvar_VariableString(s.c_str()), "0");
	Exec("varfunc rand " + r + " 5 3");
	const int rolled = Cvar_VariableIntegerValue(r.c_str());
	EXPECT_TRUE(rolled >= -2 && rolled <= 2) << rolled;
	EXPECT_EQ(Exec("varfunc add " + missing + " 1"), "Cvar '" + missing + "' does not exist.\n");
	EXPECT_EQ(Exec("varfunc pow " + v + " 2"), "varfunc: unknown function pow\n");
	Cvar_Get(Fresh("vfrom").c_str(), "1", CVAR_ROM);
	const std::string ro = Fresh("vfinit");
	Cvar_Get(ro.c_str(), "1", CVAR_INIT);
	EXPECT_EQ(Exec("varfunc add " + ro + " 1"), "Cvar '" + ro + "' is write-protected.\n");
	EXPECT_EQ(Exec("varfunc add"), "usage: \n  \\varfunc <add|sub|mul|div|mod|sin|cos> <cvar> <value> [lo.cap] "
	                               "[hi.cap]\n  \\varfunc rand <cvar> [base] [modulus]\n");
}

TEST_F(CvarCommands, ListingShowsFlagColumnsAndFilters) {
	const std::string a = Fresh("listme"), b = Fresh("listme");
	Cvar_Get(a.c_str(), "d", CVAR_ARCHIVE | CVAR_SERVERINFO | CVAR_CHEAT);
	Cvar_Set(a.c_str(), "changed");
	Cvar_Get(b.c_str(), "same", CVAR_ROM | CVAR_LATCH);

	const std::string out = Exec("listCvars " + a.substr(0, 7) + "*");
	EXPECT_NE(out.find("A S     C  " + a + " \"changed\"\n"), std::string::npos) << out;
	EXPECT_NE(out.find("     LR    " + b + " \"same\"\n"), std::string::npos) << out;
	EXPECT_EQ(out.find("sv_cheats"), std::string::npos);
	EXPECT_NE(out.find(" total cvars\n"), std::string::npos);
	EXPECT_NE(out.find(std::to_string(Cvar_NumIndexes()) + " cvar indexes\n"), std::string::npos);

	// The colours tell a read-only name and a value equal to its default.
	lftest::PrintCapture capture;
	Cmd_ExecuteString(("listCvars " + b).c_str());
	EXPECT_NE(capture.text().find("^1" + b + " ^Y\"^7^Zsame^Y\""), std::string::npos) << capture.text();

	const std::string mods = Exec("listModCvars " + a.substr(0, 7) + "*");
	EXPECT_NE(mods.find(a + " \"changed\", default: d\"\n"), std::string::npos) << mods;
	EXPECT_EQ(mods.find(b), std::string::npos);
	EXPECT_NE(mods.find(" total modified cvars\n"), std::string::npos);
}

TEST_F(CvarCommands, TrimRemovesUserCreatedCvarsOnlyWhenForcedWithoutAServer) {
	const std::string user = Fresh("trimmed"), code = Fresh("kept");
	Exec("set " + user + " 1");
	Cvar_Get(code.c_str(), "1", 0);
	const std::string refused = Exec("cvar_trim");
	EXPECT_NE(refused.find("You're not running a listen server"), std::string::npos);
	EXPECT_NE(refused.find("'\\cvar_trim -f'"), std::string::npos);
	EXPECT_NE(Cvar_FindVar(user.c_str()), nullptr);

	EXPECT_NE(Exec("cvar_trim -f").find("unset cvar " + user + "\n"), std::string::npos);
	EXPECT_EQ(Cvar_FindVar(user.c_str()), nullptr);
	EXPECT_NE(Cvar_FindVar(code.c_str()), nullptr);
	Exec("set " + user + " 1");
	EXPECT_EQ(Exec("cvar_trim -fs"), "");
	EXPECT_EQ(Cvar_FindVar(user.c_str()), nullptr);
}

TEST_F(CvarCommands, ArchivedValuesCannotHoldQuotesOrLineBreaks) {
	const std::string v = Fresh("archived");
	Exec("seta " + v + " fine");
	// Every path that sets: the commands, modules and the server (forced), registration.
	Exec("seta " + v + " \"a\nquit\"");
	Exec("set " + v + " \"a\rquit\"");
	Cvar_SetSafe(v.c_str(), "x\" ; quit ; \"");
	Cvar_Set(v.c_str(), "x\nquit");
	EXPECT_STREQ(Cvar_VariableString(v.c_str()), "fine");

	// A cvar holding such a value cannot become archived.
	const std::string plain = Fresh("plain");
	Cvar_Set(plain.c_str(), "a\"b");
	Exec("seta " + plain + " \"x\ny\"");
	EXPECT_FALSE(Cvar_Flags(plain.c_str()) & CVAR_ARCHIVE);
	Cvar_Get(plain.c_str(), "d", CVAR_ARCHIVE);
	EXPECT_FALSE(Cvar_Flags(plain.c_str()) & CVAR_ARCHIVE);
	const std::string fresh = Fresh("fresh");
	Cvar_Get(fresh.c_str(), "1\n2", CVAR_ARCHIVE);
	EXPECT_FALSE(Cvar_Flags(fresh.c_str()) & CVAR_ARCHIVE);
	// Semicolons and comment marks are fine: between quotes they read back unchanged.
	Exec("seta " + v + " \"a;b // c /* d\"");
	EXPECT_STREQ(Cvar_VariableString(v.c_str()), "a;b // c /* d");
}

TEST_F(CvarCommands, InfoStringsPutTheEnginesOwnCvarsFirst) {
	// A flag bit no other test uses keeps these strings to this test's cvars.
	constexpr int bit = CVAR_USERINFO;
	for (cvar_t *var = Cvar_FirstVar(); var; var = var->next)
		var->flags &= ~bit;
	Cvar_Get("zz_engine", "e", bit);
	Exec("setu aa_user u");
	Cvar_Register(nullptr, "mm_module", "m", bit);
	Cvar_Get("bb_engine", "e2", bit);
	bool truncated = true;
	EXPECT_STREQ(Cvar_InfoString(bit, &truncated), "\\bb_engine\\e2\\zz_engine\\e\\mm_module\\m\\aa_user\\u");
	EXPECT_FALSE(truncated);
	EXPECT_STREQ(Cvar_InfoString_Big(bit, nullptr), "\\aa_user\\u\\bb_engine\\e2\\mm_module\\m\\zz_engine\\e");
	char small[12];
	Cvar_InfoStringBuffer(bit, small, sizeof(small));
	EXPECT_STREQ(small, "\\bb_engine\\");

	// What does not fit is reported; the engine's own pairs are the ones kept.
	Exec("setu aa_big " + std::string(1000, 'x'));
	const std::string info = Cvar_InfoString(bit, &truncated);
	EXPECT_TRUE(truncated);
	EXPECT_EQ(info.find("aa_big"), std::string::npos);
	EXPECT_EQ(info.find("\\bb_engine\\e2\\zz_engine\\e"), 0u);
	for (cvar_t *var = Cvar_FirstVar(); var; var = var->next)
		var->flags &= ~bit;
}

TEST_F(CvarCommands, ModuleRegistrationAndMirrors) {
	vmCvar_t mirror;
	memset(&mirror, 0x55, sizeof(mirror));
	const std::string name = Fresh("vmcvar");
	Cvar_Set("developer", "1");
	lftest::PrintCapture capture;
	Cvar_Register(&mirror, name.c_str(), "12.5", CVAR_ARCHIVE | CVAR_ROM | CVAR_PROTECTED | CVAR_USER_CREATED);
	Cvar_Set("developer", "0");
	const std::string warnings = lftest::Plain(capture.text());
	EXPECT_NE(warnings.find("Unsetting CVAR_ROM from cvar '" + name + "'"), std::string::npos) << warnings;
	EXPECT_NE(warnings.find("VM tried to set invalid flags 0x2080"), std::string::npos) << warnings;
	const cvar_t *cv = Cvar_FindVar(name.c_str());
	ASSERT_NE(cv, nullptr);
	EXPECT_EQ(cv->flags & (CVAR_ROM | CVAR_PROTECTED | CVAR_USER_CREATED), 0);
	EXPECT_TRUE(cv->flags & CVAR_VM_CREATED);
	EXPECT_EQ(Cvar_FromHandle(mirror.handle), cv);
	EXPECT_STREQ(mirror.string, "12.5");
	EXPECT_EQ(mirror.integer, 12);
	EXPECT_FLOAT_EQ(mirror.value, 12.5f);

	// Updates follow the modification count; long values are cut to 255 characters.
	Cvar_Set(name.c_str(), std::string(300, 'v').c_str());
	Cvar_Update(&mirror);
	EXPECT_EQ(std::string(mirror.string), std::string(255, 'v'));
	const int count = mirror.modificationCount;
	Cvar_Update(&mirror);
	EXPECT_EQ(mirror.modificationCount, count);

	// A private cvar gives no handle; a protected one keeps its default and flags.
	const std::string priv = Fresh("private"), prot = Fresh("protected");
	Cvar_Get(priv.c_str(), "secret", CVAR_PRIVATE);
	Cvar_Get(prot.c_str(), "orig", CVAR_PROTECTED);
	vmCvar_t untouched;
	memset(&untouched, 0x55, sizeof(untouched));
	Cvar_Register(&untouched, priv.c_str(), "x", 0);
	EXPECT_EQ(untouched.handle, 0x55555555);
	vmCvar_t guarded;
	Cvar_Register(&guarded, prot.c_str(), "new", CVAR_ARCHIVE);
	EXPECT_STREQ(guarded.string, "orig");
	EXPECT_STREQ(Cvar_FindVar(prot.c_str())->resetString, "orig");
	EXPECT_FALSE(Cvar_Flags(prot.c_str()) & CVAR_ARCHIVE);
	// A private cvar's mirror (a handle guessed by a module) is never filled.
	vmCvar_t guessed = {};
	guessed.handle = Cvar_HandleOf(Cvar_FindVar(priv.c_str()));
	guessed.modificationCount = -1;
	Cvar_Update(&guessed);
	EXPECT_STREQ(guessed.string, "");

	// A removed cvar leaves its mirror as it was; a handle beyond the table is a drop error.
	const std::string gone = Fresh("gone");
	vmCvar_t stale;
	Cvar_Register(&stale, gone.c_str(), "1", 0);
	Cvar_Unset(Cvar_FindVar(gone.c_str()));
	stale.modificationCount = -1;
	Cvar_Update(&stale);
	EXPECT_STREQ(stale.string, "1");
	stale.handle = Cvar_NumIndexes();
	EXPECT_TRUE(LF_RAISES_ERROR(Cvar_Update(&stale)));
	stale.handle = -1;
	EXPECT_TRUE(LF_RAISES_ERROR(Cvar_Update(&stale)));
}
