// The calls of platform.h on Windows: a leaf is reached by its path, the folder's part before it.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "common/io/platform.h"

namespace pg2 {
namespace {

// Held by the main thread while it makes, renames or removes a file of the set; the console
// handler, on a thread of its own, takes it before it removes the temporaries.
SRWLOCK files_lock = SRWLOCK_INIT;
int hold_depth = 0;
volatile LONG interrupted = 0;
void (*remover)() = nullptr;

struct Path {
    FileName name;
    Path(const Folder& folder, const char* leaf) { name.format("%s%s", folder.path.c_str(), leaf); }
    operator const char*() const { return name.c_str(); }
};

std::int64_t nanoseconds(const FILETIME& time) {
    return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 |
                                     time.dwLowDateTime) *
           100;
}

// Opening a file for deletion, every sharing allowed, is refused while another program holds
// it open without delete sharing.
bool held_elsewhere(const char* path) {
    const HANDLE handle =
        CreateFileA(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

int descriptor_of(HANDLE handle) {
    if (handle == INVALID_HANDLE_VALUE) return -1;
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

BOOL WINAPI remove_temporaries_and_end(DWORD) {
    interrupted = 1;
    AcquireSRWLockExclusive(&files_lock);
    remover();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

std::size_t folder_part_length(std::string_view name) {
    return name.find_last_of("/\\:") + 1;  // npos + 1 is 0
}

bool open_folder(Folder&) {
    return true;
}

void close_folder(Folder&) {}

FileLook look_at(const Folder& folder, const char* leaf) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileLook look;
    const Path path(folder, leaf);
    if (GetFileAttributesExA(path, GetFileExInfoStandard, &data) == 0) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            look.standing = Standing::kOther;
        return look;
    }
    const DWORD attributes = data.dwFileAttributes;
    look.standing = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0       ? Standing::kFolder
                    : (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? Standing::kLink
                                                                       : Standing::kFile;
    look.size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
    look.changed = nanoseconds(data.ftLastWriteTime);
    look.entry_changed = nanoseconds(data.ftCreationTime);
    const bool a_file = look.standing == Standing::kFile;
    look.write_protected = a_file && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    look.held_elsewhere = a_file && held_elsewhere(path);
    return look;
}

// Shared for deleting: the console handler removes the temporary while it is still open.
std::FILE* create_exclusively(const Folder& folder, const char* leaf, unsigned) {
    const int file = descriptor_of(CreateFileA(Path(folder, leaf), GENERIC_WRITE,
                                               FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    std::FILE* stream = file >= 0 ? _fdopen(file, "wb") : nullptr;
    if (file >= 0 && stream == nullptr) _close(file);
    return stream;
}

int name_file(const Folder& folder, const char* from, const char* to, Naming naming) {
    const Path old_name(folder, from), new_name(folder, to);
    const ULONGLONG deadline = GetTickCount64() + 1000;
    for (;;) {
        const BOOL done =
            naming == Naming::kAsLink
                ? CreateHardLinkA(new_name, old_name, nullptr)
                : MoveFileExA(old_name, new_name,
                              naming == Naming::kReplacing ? MOVEFILE_REPLACE_EXISTING : 0);
        const DWORD error = GetLastError();
        if (done != 0) return kDone;
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return kNameTaken;
        if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return kNoHardLinks;
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || naming != Naming::kReplacing) return kRefused;
        if (GetTickCount64() >= deadline) return kHeld;
        Sleep(10);
    }
}

void remove_name(const Folder& folder, const char* leaf) {
    DeleteFileA(Path(folder, leaf));
}

// The lock is the open file, shared with no one: a second open is refused while its holder
// lives, and Windows closes it when the holder ends.
int take_lock(const Folder& folder, const char* leaf, bool make) {
    const HANDLE handle =
        CreateFileA(Path(folder, leaf), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    make ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE && error == ERROR_SHARING_VIOLATION) return -kHeld;
    if (handle == INVALID_HANDLE_VALUE) return error == ERROR_FILE_NOT_FOUND ? -kNoLock : -kRefused;
    // A lock file is empty: one that holds bytes is the user's, refused and left as it is.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(handle, &size) == 0 || size.QuadPart != 0) {
        CloseHandle(handle);
        return -kRefused;
    }
    const int lock = descriptor_of(handle);
    return lock >= 0 ? lock : -kRefused;
}

void let_go_lock(const Folder& folder, const char* leaf, int lock, bool remove) {
    _close(lock);
    if (remove) remove_name(folder, leaf);
}

void on_ending_signals(void (*remove_temporaries)()) {
    remover = remove_temporaries;
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
}

EndingSignalsHeld::EndingSignalsHeld() {
    if (hold_depth++ == 0) AcquireSRWLockExclusive(&files_lock);
}

// A handler waiting for the lock ends the process once the outermost hold ends.
EndingSignalsHeld::~EndingSignalsHeld() {
    if (--hold_depth > 0) return;
    ReleaseSRWLockExclusive(&files_lock);
    if (interrupted != 0) Sleep(INFINITE);
}

// Two places are enough to tell one process from more: with fewer places than processes, the
// call gives their number and fills nothing.
Console this_console() {
    DWORD processes[2];
    const DWORD attached = GetConsoleProcessList(processes, 2);
    DWORD mode = 0;
    const bool input_is_console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    return {attached, input_is_console};
}

void ask_for_huge_pages(void*, std::size_t) {}

}  // namespace pg2
