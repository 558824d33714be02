// win_entry.cpp: the process entry, compiled into each program, which names itself here:
// the dedicated server program is built with LF_DEDICATED_PROGRAM.
// Start-up and the endless frame loop (win_main.cpp); never returns.
[[noreturn]] void Sys_Main(int argc, char **argv, bool dedicatedProgram);

int main(int argc, char **argv) {
#ifdef LF_DEDICATED_PROGRAM
	Sys_Main(argc, argv, true);
#else
	Sys_Main(argc, argv, false);
#endif
}
