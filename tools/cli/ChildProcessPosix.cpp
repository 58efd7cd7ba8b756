/*
 * Runs each conversion through posix_spawn and reaps it with waitpid. No list of children is kept
 * here: the process id is the id given to the caller, and the kernel knows which children are
 * left.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "ChildProcess.h"

extern char** environ;

namespace vgfexpcli {

namespace fs = std::filesystem;

std::string SelfPath() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("vgfexp") : exe.string();
}

long long StartChild(const std::vector<std::string>& args, const fs::path& out,
                     const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // argv borrows the strings inside args, so args must stay unchanged until posix_spawn returns.
    // The closing null pointer marks the end of the list.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number instead of setting errno, so zero alone means that pid
    // was filled in.
    return rc == 0 ? static_cast<long long>(pid) : -1;
}

long long WaitAnyChild(std::string& how) {
    int raw = 0;
    // The -1 takes whichever child ends first. With no children left waitpid fails, which becomes
    // the -1 answer.
    const pid_t pid = ::waitpid(-1, &raw, 0);
    if (pid < 0)
        return -1;
    how = WIFSIGNALED(raw) ? "signal " + std::to_string(WTERMSIG(raw))
                           : "exit status " + std::to_string(WEXITSTATUS(raw));
    return static_cast<long long>(pid);
}

std::string ChildText(const std::string& printed) {
    return printed;
}

bool ErrorsGoToTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

} // namespace vgfexpcli
