// win_fault.cpp: the processor-fault handler of both programs and of the module runner,
// here on Linux: SIGSEGV, SIGBUS, SIGFPE and SIGILL become the drop error "Unhandled
// exception caught", raised on an alternate signal stack, so that a frame whose module
// code faults (translated bytecode dividing by zero, or using up the machine stack)
// unwinds and the program goes on. A write past the file-size limit (SIGXFSZ) fails
// instead of ending the program.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <pthread.h>
#include <ucontext.h>

#include "core/common.h"
#include "platform/sys.h"
#include "platform/windows/win_local.h"

extern "C" char __executable_start;  // the program image's load address, from the linker

// ---- Processor faults -----------------------------------------------------------------------------------
static const char *Sys_FaultName(int sig, int code) {
	static char name[32];
	switch (sig) {
	case SIGSEGV: return "ACCESS_VIOLATION";
	case SIGBUS: return code == BUS_ADRALN ? "DATATYPE_MISALIGNMENT" : "IN_PAGE_ERROR";
	case SIGILL: return code == ILL_PRVOPC ? "PRIV_INSTRUCTION" : "ILLEGAL_INSTRUCTION";
	case SIGFPE: return code == FPE_INTDIV ? "INT_DIVIDE_BY_ZERO" : "FLOAT_EXCEPTION";
	default:
		snprintf(name, sizeof(name), "0x%08X", (unsigned)sig);
		return name;
	}
}

static pthread_t sys_mainThread;

// A fault inside a frame becomes a drop error: the frame unwinds and the program goes on.
// SA_NODEFER keeps the signal deliverable after the longjmp out of the handler. The
// recovery point belongs to the main thread: a fault on another thread (the audio
// callback) ends the process the default way, with the terminal put back first.
static void Sys_FaultHandler(int sig, siginfo_t *info, void *context) {
	if (!pthread_equal(pthread_self(), sys_mainThread)) {
		Con_RestoreTerminalNow();
		signal(sig, SIG_DFL);
		return;  // the faulting instruction runs again and ends the process
	}
	uintptr_t addr = (uintptr_t)info->si_addr;
#if defined(__x86_64__)
	if (context)
		addr = (uintptr_t)((ucontext_t *)context)->uc_mcontext.gregs[REG_RIP];
#endif
	const uintptr_t base = (uintptr_t)&__executable_start;
	const char *suffix = "";
	if (addr >= base) {
		addr -= base;
		suffix = " (VMA)";
	}
	char text[256];
	snprintf(text, sizeof(text), "Exception Code: %s\nException Address: %p%s", Sys_FaultName(sig, info->si_code),
	         (void *)addr, suffix);
	Com_Error(ERR_DROP, "Unhandled exception caught\n%s", text);
}

// The handlers run on an alternate stack of their own, so that a fault with the machine
// stack used up (deep recursion in translated module code) is still handled.
void Sys_InstallFaultHandlers(void) {
	sys_mainThread = pthread_self();
	static byte *altStack;
	constexpr size_t altStackSize = 256 * 1024;
	if (!altStack)
		altStack = (byte *)malloc(altStackSize);
	if (altStack) {
		stack_t ss = {};
		ss.ss_sp = altStack;
		ss.ss_size = altStackSize;
		sigaltstack(&ss, nullptr);
	}
	struct sigaction sa = {};
	sa.sa_sigaction = Sys_FaultHandler;
	sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
	sigemptyset(&sa.sa_mask);
	for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
		sigaction(sig, &sa, nullptr);
	// A write past the file-size limit then fails (EFBIG) instead of ending the program:
	// the writers report failed writes and go on.
	signal(SIGXFSZ, SIG_IGN);
}
