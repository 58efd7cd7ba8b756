// RunIsolated on Windows: the reader is this program started again, in a job
// object, and the work travels to it over a pipe.
//
// There is no fork, so the child cannot run a closure of the caller. It runs
// the same executable with a reserved first argument; the linker sends the C
// runtime's call of main through __wrap_main first (--wrap=main, set for every
// program that links the importer), which serves the reader after the
// program's static objects are built and before main's own work. The work's
// function and fault hook go as offsets into the program's image, so that the
// child finds them however its image is placed; the argument (a file name of
// any characters) goes over the request pipe, never on the command line.
//
// Limits: the job ends the child when this program ends
// (KILL_ON_JOB_CLOSE) and holds its committed memory to what the child holds
// when it starts the work plus the allowance (JOB_OBJECT_LIMIT_PROCESS_MEMORY;
// an allocation beyond it fails, and the new handler ends the child). Wine
// does not enforce that limit (nor count the job's memory, and it counts only
// the pages a process has touched), so the parent also reads the child's
// memory every kPollMilliseconds while it waits and ends a child past the
// limit itself. The parent waits for the result until the time limit and
// then ends the job.
#ifdef VGFEXP_ISOLATE_WINDOWS

#include "import/Isolate.h"

// clang-format off
#include <windows.h>
#include <psapi.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <vector>

namespace vgfimport {

namespace {

// The first argument that makes this program the reader; then the request
// pipe's and the result pipe's handle values, in hexadecimal.
constexpr char kReaderArgument[] = "--vgfexp-isolated-reader";

// The child's exit codes besides 0 (its result was sent) and the exception
// codes of a crash.
constexpr DWORD kOutOfMemoryExit = 97;
constexpr DWORD kSendFailedExit = 98;
constexpr DWORD kBadRequestExit = 99;
// What the parent ends a child with that it stops.
constexpr DWORD kStoppedExit = 96;
constexpr DWORD kStatusNoMemory = 0xC0000017;
constexpr DWORD kStatusCommitmentLimit = 0xC000012D;

constexpr char kDone = 'D';
constexpr char kFailed = 'F';
constexpr std::size_t kHeaderSize = 1 + 8;
// The request: function offset, fault offset, argument size, each 8 bytes,
// then the argument. The child answers with the memory it holds (8 bytes),
// waits for one byte (the limit is set), then sends its result: kDone or
// kFailed, 8 bytes of size, and the bytes.
constexpr std::size_t kRequestSize = 3 * 8;
constexpr std::uint64_t kNoFault = ~std::uint64_t(0);

// Limits beyond these are no limits (and would overflow the arithmetic).
constexpr std::uint64_t kMaxMegabytes = std::uint64_t(1) << 40;
constexpr double kMaxSeconds = 1e7;
// How often the parent reads the child's memory while it waits.
constexpr DWORD kPollMilliseconds = 10;

double Seconds(const ReaderLimits& limits) {
    return std::min(kMaxSeconds, std::max(0.0, limits.seconds));
}

void PutU64(char* at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<char>((v >> (8 * i)) & 0xffu);
}

std::uint64_t GetU64(const char* at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(at[i])) << (8 * i);
    return v;
}

constexpr std::size_t kChunk = 1u << 20;

bool WriteAll(HANDLE h, const char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(h, data, static_cast<DWORD>(std::min(size, kChunk)), &n, nullptr) || n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

bool ReadAll(HANDLE h, char* data, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!ReadFile(h, data, static_cast<DWORD>(std::min(size, kChunk)), &n, nullptr) || n == 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

// Memory committed to the process, in bytes (what Windows counts against the
// job's limit), or 0 when unknown. Wine counts only the pages touched.
std::uint64_t CommittedBytes(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters))
        return 0;
    return counters.PagefileUsage;
}

// --- The program's image: where the work's functions are ---------------------

std::uintptr_t ImageBase() {
    return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
}

std::uint64_t ImageSize() {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(ImageBase());
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(ImageBase() + dos->e_lfanew);
    return nt->OptionalHeader.SizeOfImage;
}

// The offset of `code` in the program's image; false when it lies elsewhere
// (in a DLL), where the child would not find it.
bool ImageOffset(std::uintptr_t code, std::uint64_t& offset) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(code), &module) ||
        reinterpret_cast<std::uintptr_t>(module) != ImageBase())
        return false;
    offset = code - ImageBase();
    return true;
}

// The code at `offset` in this program's image, or 0 past its end.
std::uintptr_t AtOffset(std::uint64_t offset) {
    return offset < ImageSize() ? ImageBase() + static_cast<std::uintptr_t>(offset) : 0;
}

// --- The child ------------------------------------------------------------------

[[noreturn]] void EndChild(DWORD code) {
    // At once: no static destructor or DLL detach runs in a reader whose
    // state is unknown, and taking the process apart costs the parent no
    // wait.
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);
}

[[noreturn]] void OutOfMemory() {
    EndChild(kOutOfMemoryExit);
}

// A crash ends the child with the exception's code, without a dialog or
// Wine's debugger.
LONG WINAPI EndOnException(EXCEPTION_POINTERS* info) {
    EndChild(info->ExceptionRecord->ExceptionCode);
}

[[noreturn]] void ServeReader(HANDLE request, HANDLE result) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(EndOnException);
    // Stack for the filter after a stack overflow.
    ULONG guarantee = 64u << 10;
    SetThreadStackGuarantee(&guarantee);
    std::set_new_handler(OutOfMemory);

    char head[kRequestSize];
    if (!ReadAll(request, head, sizeof head))
        EndChild(kBadRequestExit);
    const std::uintptr_t function = AtOffset(GetU64(head));
    const std::uint64_t faultOffset = GetU64(head + 8);
    const std::uintptr_t fault = faultOffset == kNoFault ? 0 : AtOffset(faultOffset);
    const std::uint64_t size = GetU64(head + 16);
    if (function == 0 || (faultOffset != kNoFault && fault == 0) || size >= kMaxMegabytes)
        EndChild(kBadRequestExit);
    std::string argument(static_cast<std::size_t>(size), '\0');
    if (!ReadAll(request, &argument[0], argument.size()))
        EndChild(kBadRequestExit);

    // What the child holds now: the memory limit counts from here. The work
    // starts once the parent has set the limit.
    char holds[8];
    PutU64(holds, CommittedBytes(GetCurrentProcess()));
    char go = 0;
    if (!WriteAll(result, holds, sizeof holds))
        EndChild(kSendFailedExit);
    if (!ReadAll(request, &go, 1))
        EndChild(kBadRequestExit);
    CloseHandle(request);

    std::string out;
    bool ok = false;
    try {
        if (fault != 0)
            reinterpret_cast<void (*)()>(fault)();
        ok = reinterpret_cast<IsolatedFunction>(function)(argument, out);
    } catch (const std::bad_alloc&) {
        OutOfMemory();
    } catch (...) {
        EndChild(kSendFailedExit);
    }
    char header[kHeaderSize];
    header[0] = ok ? kDone : kFailed;
    PutU64(header + 1, out.size());
    if (!WriteAll(result, header, sizeof header) || !WriteAll(result, out.data(), out.size()))
        EndChild(kSendFailedExit);
    CloseHandle(result);
    EndChild(0);
}

// A handle value from the command line, when it names a pipe.
bool PipeHandle(const char* text, HANDLE& handle) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 16);
    if (end == text || *end != '\0')
        return false;
    handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
    return GetFileType(handle) == FILE_TYPE_PIPE;
}

// --- The parent -----------------------------------------------------------------

class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { Close(); }
    HANDLE get() const { return h_; }
    HANDLE* out() {
        Close();
        return &h_;
    }
    void Close() {
        if (h_ != nullptr)
            CloseHandle(h_);
        h_ = nullptr;
    }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HANDLE h_ = nullptr;
};

// What the parent's pipe thread shares with the waiting thread. Shared, so
// that a thread that cannot be stopped (another process holds the pipe's
// end) keeps what it uses.
struct Exchange {
    Handle request; // the parent's end of the request pipe
    Handle result;  // the parent's end of the result pipe
    HANDLE job = nullptr;
    std::uint64_t allowance = 0;
    bool limited = false;
    std::string requestBytes;
    // Set by the pipe thread.
    std::atomic<std::uint64_t> holds{0};
    std::atomic<bool> holdsKnown{false};
    std::string received;
    bool whole = false;
};

void SetMemoryLimit(HANDLE job, std::uint64_t bytes) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                            JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                            (bytes > 0 ? JOB_OBJECT_LIMIT_PROCESS_MEMORY : 0);
    info.ProcessMemoryLimit = static_cast<SIZE_T>(std::min<std::uint64_t>(bytes, SIZE_MAX));
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info);
}

// Sends the request, then takes the child's memory at the start and its
// result.
DWORD WINAPI PipeThread(void* parameter) {
    const std::unique_ptr<std::shared_ptr<Exchange>> owner(
        static_cast<std::shared_ptr<Exchange>*>(parameter));
    Exchange& x = **owner;
    const bool sent = WriteAll(x.request.get(), x.requestBytes.data(), x.requestBytes.size());
    x.requestBytes = std::string();
    char holds[8];
    if (!sent || !ReadAll(x.result.get(), holds, sizeof holds))
        return 0;
    x.holds = GetU64(holds);
    if (x.job != nullptr && x.limited)
        SetMemoryLimit(x.job, x.holds + x.allowance);
    x.holdsKnown = true;
    const char go = 1;
    const bool started = WriteAll(x.request.get(), &go, 1);
    x.request.Close();
    if (!started)
        return 0;
    char header[kHeaderSize];
    if (!ReadAll(x.result.get(), header, sizeof header))
        return 0;
    x.received.assign(header, sizeof header);
    const std::uint64_t size = GetU64(header + 1);
    if (size >= (std::uint64_t(1) << 40) || (header[0] != kDone && header[0] != kFailed))
        return 0;
    // The bytes are taken as they come, so that a size the child merely
    // claims costs nothing.
    try {
        x.received.reserve(kHeaderSize + std::min<std::uint64_t>(size, std::uint64_t(64) << 20));
        std::vector<char> buffer(kChunk);
        for (std::uint64_t left = size; left > 0;) {
            DWORD n = 0;
            if (!ReadFile(x.result.get(), buffer.data(),
                          static_cast<DWORD>(std::min<std::uint64_t>(left, kChunk)), &n, nullptr) ||
                n == 0)
                return 0;
            x.received.append(buffer.data(), n);
            left -= n;
        }
    } catch (const std::bad_alloc&) {
        return 0;
    }
    x.whole = true;
    return 0;
}

// This program's file name.
std::wstring ProgramFile() {
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0)
            return std::wstring();
        if (n < name.size())
            return std::wstring(name.data(), n);
        name.resize(name.size() * 2);
    }
}

std::wstring Hex(HANDLE h) {
    wchar_t text[32];
    swprintf(text, 32, L"%llx",
             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
    return text;
}

IsolatedRun CannotStart(const char* why) {
    IsolatedRun run;
    run.outcome = IsolatedRun::Outcome::Failed;
    run.bytes = std::string("cannot start the reader: ") + why;
    return run;
}

IsolatedRun CannotStart(DWORD error) {
    char text[256] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, sizeof text, nullptr) == 0)
        std::snprintf(text, sizeof text, "system error %lu", error);
    std::string why = text;
    while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == '.'))
        why.pop_back();
    return CannotStart(why.c_str());
}

// Whether the job reported that a process reached its memory limit.
bool MemoryLimitReported(HANDLE port) {
    bool reported = false;
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED data = nullptr;
    while (GetQueuedCompletionStatus(port, &message, &key, &data, 0))
        reported = reported || message == JOB_OBJECT_MSG_PROCESS_MEMORY_LIMIT ||
                   message == JOB_OBJECT_MSG_JOB_MEMORY_LIMIT;
    return reported;
}

} // namespace

bool ReaderIsolated() {
    return true;
}

IsolatedRun RunIsolated(const IsolatedWork& work, const ReaderLimits& limits) {
    std::uint64_t functionOffset = 0;
    std::uint64_t faultOffset = kNoFault;
    if (work.function == nullptr ||
        !ImageOffset(reinterpret_cast<std::uintptr_t>(work.function), functionOffset) ||
        (work.fault != nullptr &&
         !ImageOffset(reinterpret_cast<std::uintptr_t>(work.fault), faultOffset)))
        return CannotStart("its work is not a function of this program");

    auto x = std::make_shared<Exchange>();
    x->limited = limits.memoryMegabytes < kMaxMegabytes;
    x->allowance = static_cast<std::uint64_t>(limits.memoryMegabytes) << 20;
    x->requestBytes.resize(kRequestSize);
    PutU64(&x->requestBytes[0], functionOffset);
    PutU64(&x->requestBytes[8], faultOffset);
    PutU64(&x->requestBytes[16], work.argument.size());
    x->requestBytes += work.argument;

    // The child's ends are inherited by it alone (the handle list).
    Handle childRequest, childResult;
    if (!CreatePipe(childRequest.out(), x->request.out(), nullptr, 1u << 16) ||
        !CreatePipe(x->result.out(), childResult.out(), nullptr, 1u << 20) ||
        !SetHandleInformation(childRequest.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) ||
        !SetHandleInformation(childResult.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
        return CannotStart(GetLastError());

    Handle job(CreateJobObjectW(nullptr, nullptr));
    Handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    if (!job || !port)
        return CannotStart(GetLastError());
    SetMemoryLimit(job.get(), 0);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job.get(), port.get()};
    SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                            sizeof association);

    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBytes(listSize);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBytes.data());
    HANDLE inherited[2] = {childRequest.get(), childResult.get()};
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize))
        return CannotStart(GetLastError());
    const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                                  inherited, sizeof inherited, nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.lpAttributeList = list;

    // The program's name cannot hold a quote; the rest is the reserved
    // argument and two numbers.
    const std::wstring program = ProgramFile();
    std::wstring command = L"\"" + program + L"\" ";
    for (const char* c = kReaderArgument; *c != '\0'; ++c)
        command += static_cast<wchar_t>(*c);
    command += L" " + Hex(childRequest.get()) + L" " + Hex(childResult.get());
    PROCESS_INFORMATION info{};
    // A process that could not be created is tried again, twice, a moment
    // apart: Wine now and then fails a start when many programs start at
    // once ("Internal error"). Nothing of the child has run then.
    BOOL created = FALSE;
    DWORD createError = GetLastError();
    for (int attempt = 0; attempt < 3 && !created && !program.empty() && listed; ++attempt) {
        if (attempt > 0)
            Sleep(50);
        created = CreateProcessW(program.c_str(), &command[0], nullptr, nullptr, TRUE,
                                 CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                                 nullptr, nullptr, &startup.StartupInfo, &info);
        createError = GetLastError();
    }
    DeleteProcThreadAttributeList(list);
    childRequest.Close();
    childResult.Close();
    if (!created)
        return CannotStart(createError);
    Handle process(info.hProcess);
    Handle mainThread(info.hThread);
    // A program already in a job that forbids another may not place the
    // child in one: the child then runs without the job, stopped by its
    // handle and limited by the parent's reading of its memory.
    const bool inJob = AssignProcessToJobObject(job.get(), process.get()) != 0;
    x->job = inJob ? job.get() : nullptr;
    const auto stop = [&] {
        if (inJob)
            TerminateJobObject(job.get(), kStoppedExit);
        else
            TerminateProcess(process.get(), kStoppedExit);
    };

    auto* shared = new std::shared_ptr<Exchange>(x);
    Handle pipeThread(CreateThread(nullptr, 0, PipeThread, shared, 0, nullptr));
    if (!pipeThread) {
        const DWORD e = GetLastError();
        delete shared;
        stop();
        return CannotStart(e);
    }
    ResumeThread(mainThread.get());

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(Seconds(limits)));
    const auto left = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
            .count();
    };
    bool timedOut = false;
    bool overMemory = false;
    for (;;) {
        const long long ms = left();
        if (ms <= 0) {
            timedOut = true;
            break;
        }
        const long long wait =
            std::min<long long>({ms + 1, x->limited ? kPollMilliseconds : ms + 1, 0x7fffffff});
        if (WaitForSingleObject(pipeThread.get(), static_cast<DWORD>(wait)) == WAIT_OBJECT_0)
            break;
        // Before the child tells what it holds it runs only its start.
        if (x->limited && x->holdsKnown &&
            CommittedBytes(process.get()) > x->holds.load() + x->allowance) {
            overMemory = true;
            break;
        }
    }
    if (timedOut || overMemory) {
        stop();
        WaitForSingleObject(process.get(), 5000);
        // The pipe thread ends once the child's ends are closed; should
        // another process hold them, it is left to end by itself.
        CancelSynchronousIo(pipeThread.get());
        WaitForSingleObject(pipeThread.get(), 1000);
        IsolatedRun run;
        run.outcome = timedOut ? IsolatedRun::Outcome::TimedOut : IsolatedRun::Outcome::OutOfMemory;
        return run;
    }

    IsolatedRun run;
    DWORD code = 0;
    if (x->whole) {
        // Everything came; the child only ends now. Its code matters only
        // when it has already ended.
        if (!GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE || code == 0) {
            run.outcome =
                x->received[0] == kDone ? IsolatedRun::Outcome::Done : IsolatedRun::Outcome::Failed;
            x->received.erase(0, kHeaderSize);
            run.bytes = std::move(x->received);
            return run;
        }
    } else {
        const long long ms = std::max(0LL, left());
        if (WaitForSingleObject(process.get(), static_cast<DWORD>(std::min(ms, 0x7fffffffLL))) !=
            WAIT_OBJECT_0) {
            stop();
            run.outcome = IsolatedRun::Outcome::TimedOut;
            return run;
        }
        GetExitCodeProcess(process.get(), &code);
    }
    if (code == kOutOfMemoryExit || code == kStatusNoMemory || code == kStatusCommitmentLimit ||
        MemoryLimitReported(port.get()))
        run.outcome = IsolatedRun::Outcome::OutOfMemory;
    else
        run.outcome = IsolatedRun::Outcome::Crashed;
    return run;
}

} // namespace vgfimport

// The C runtime calls main through here (the linker's --wrap=main): the
// program started as the reader serves it and ends; any other start goes on
// to main.
extern "C" int __real_main(int argc, char** argv, char** envp);
extern "C" int __wrap_main(int argc, char** argv, char** envp) {
    HANDLE request = nullptr;
    HANDLE result = nullptr;
    if (argc == 4 && std::strcmp(argv[1], vgfimport::kReaderArgument) == 0 &&
        vgfimport::PipeHandle(argv[2], request) && vgfimport::PipeHandle(argv[3], result))
        vgfimport::ServeReader(request, result);
    return __real_main(argc, argv, envp);
}

#endif
