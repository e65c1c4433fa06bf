// The crash report: the context of the trial that was running when the process died.
#ifdef _WIN32
#include "platform/win_base.h"
#else
#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <unistd.h>
#endif

#include <cstring>

#include "plughost/validate_sweep.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PLUGHOST_SANITIZED 1
#endif

namespace plughost::sweep {

void PrintCrashContext() {
  Trial* t = g_current;
  if (!t) return;
  std::string text = "\nvalidate: the module died: " + t->Context() + "\n";
  const Note* note = t->LastNote(-1);
  text += "validate: last event: " + (note ? note->text : std::string("(none)")) + "\n";
  text += "validate: the module's files are in " + t->TempFolder() + "\n";
  text += "validate: replay with: " + t->ReplayCommand() + "\n";
#ifdef _WIN32
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
#else
  const ssize_t ignored = write(2, text.data(), text.size());
  (void)ignored;
#endif
}

#ifdef _WIN32
// A fault in module code ends the process as it would without the report.
LONG WINAPI OnUnhandledException(EXCEPTION_POINTERS*) {
  PrintCrashContext();
  return EXCEPTION_CONTINUE_SEARCH;
}

void InstallCrashReport() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  SetUnhandledExceptionFilter(&OnUnhandledException);
}
#else
#ifndef PLUGHOST_SANITIZED
void OnFatalSignal(int sig) {
  PrintCrashContext();
  signal(sig, SIG_DFL);
  raise(sig);
}
#endif

void InstallCrashReport() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  // Each sanitizer runtime loaded (AddressSanitizer and UndefinedBehaviorSanitizer come as
  // separate libraries, each with its own callback) is told to print the context as it dies.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) -> int {
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, "san")) return 0;
        void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return 0;
        using SetCallback = void (*)(void (*)(void));
        if (auto set = reinterpret_cast<SetCallback>(dlsym(handle, "__sanitizer_set_death_callback")))
          set(&PrintCrashContext);
        dlclose(handle);
        return 0;
      },
      nullptr);
#ifndef PLUGHOST_SANITIZED
  // The sanitizers print their own report on these signals and then call the callback.
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = &OnFatalSignal;
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigaction(sig, &sa, nullptr);
  }
#endif
}
#endif

}  // namespace plughost::sweep
