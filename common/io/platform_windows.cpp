// The output set's calls on Windows (platform.h). A name within the folder is reached by its
// path, the folder's part before it; the ANSI calls take paths of up to 259 bytes.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/io/platform.h"

namespace pg2 {
namespace {

constexpr std::size_t kMostLeafBytes = 255;
constexpr std::size_t kMostPathBytes = MAX_PATH - 1;
constexpr ULONGLONG kRenameTriesMilliseconds = 1000;
constexpr DWORD kRenameRetryMilliseconds = 10;
constexpr std::int64_t kNanosecondsPerTick = 100;

// The main thread holds it while it makes, renames or removes a file of the set; the console
// handler, on a thread of its own, takes it before it removes the temporaries.
CRITICAL_SECTION files_lock;
int hold_depth = 0;
volatile LONG interrupted = 0;
void (*temporaries_remover)() = nullptr;

struct Path {
    FileName name;
    Path(const Folder& folder, const char* leaf) { name.format("%s%s", folder.path.c_str(), leaf); }
    const char* c_str() const { return name.c_str(); }
};

std::int64_t nanoseconds(const FILETIME& time) {
    return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 |
                                     time.dwLowDateTime) *
           kNanosecondsPerTick;
}

int result_of(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? kNameTaken : kRefused;
}

int descriptor_of(HANDLE handle) {
    const int descriptor = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDWR);
    if (descriptor < 0) CloseHandle(handle);
    return descriptor;
}

BOOL WINAPI remove_temporaries_and_end(DWORD) {
    interrupted = 1;
    EnterCriticalSection(&files_lock);
    if (temporaries_remover != nullptr) temporaries_remover();
    TerminateProcess(GetCurrentProcess(), STATUS_CONTROL_C_EXIT);
    return TRUE;
}

}  // namespace

std::size_t folder_part_length(std::string_view name) {
    const std::size_t last = name.find_last_of("/\\:");
    return last == std::string_view::npos ? 0 : last + 1;
}

bool open_folder(Folder&) {
    return true;
}

void close_folder(Folder&) {}

std::size_t room_for_leaf(const Folder& folder) {
    const std::size_t used = std::strlen(folder.path.c_str());
    return used >= kMostPathBytes ? 0 : std::min(kMostLeafBytes, kMostPathBytes - used);
}

FileLook look_at(const Folder& folder, const char* leaf) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    FileLook look;
    if (GetFileAttributesExA(Path(folder, leaf).c_str(), GetFileExInfoStandard, &data) == 0) {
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
    look.write_protected =
        look.standing == Standing::kFile && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    return look;
}

// Opening a file for deletion, every sharing allowed, is refused while another program holds
// it open without delete sharing.
bool held_elsewhere(const Folder& folder, const char* leaf) {
    const HANDLE handle = CreateFileA(
        Path(folder, leaf).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// Shared for deleting: the console handler removes the temporary while it is still open.
int create_exclusively(const Folder& folder, const char* leaf, int& result) {
    const HANDLE handle =
        CreateFileA(Path(folder, leaf).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        result = result_of(GetLastError());
        return -1;
    }
    result = kDone;
    return descriptor_of(handle);
}

// The lock is the open file itself, shared with no one: a second open is refused while the
// holder lives, and Windows closes it when the holder ends.
int take_lock(const Folder& folder, const char* leaf, bool make, bool& found) {
    const Path path(folder, leaf);
    const HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                    make ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (handle == INVALID_HANDLE_VALUE) {
        if (error == ERROR_SHARING_VIOLATION) return kLockHeld;
        return error == ERROR_FILE_NOT_FOUND && !make ? kNoLock : -1;
    }
    found = !make || error == ERROR_ALREADY_EXISTS;
    return descriptor_of(handle);
}

void give_up_lock(const Folder& folder, const char* leaf, int lock) {
    _close(lock);
    DeleteFileA(Path(folder, leaf).c_str());
}

bool rename_over(const Folder& folder, const char* from, const char* to, bool& held) {
    const Path from_path(folder, from);
    const Path to_path(folder, to);
    const ULONGLONG deadline = GetTickCount64() + kRenameTriesMilliseconds;
    held = false;
    while (MoveFileExA(from_path.c_str(), to_path.c_str(), MOVEFILE_REPLACE_EXISTING) == 0) {
        const DWORD error = GetLastError();
        held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || GetTickCount64() >= deadline) return false;
        Sleep(kRenameRetryMilliseconds);
    }
    held = false;
    return true;
}

int rename_to_free_name(const Folder& folder, const char* from, const char* to) {
    if (MoveFileExA(Path(folder, from).c_str(), Path(folder, to).c_str(), 0) != 0) return kDone;
    return result_of(GetLastError());
}

int link_file(const Folder& folder, const char* from, const char* to) {
    if (CreateHardLinkA(Path(folder, to).c_str(), Path(folder, from).c_str(), nullptr) != 0)
        return kDone;
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED) return kNoHardLinks;
    return result_of(error);
}

void remove_name(const Folder& folder, const char* leaf) {
    DeleteFileA(Path(folder, leaf).c_str());
}

void set_permissions(int, unsigned) {}

std::FILE* stream_on(int descriptor) {
    return _fdopen(descriptor, "wb");
}

void close_descriptor(int descriptor) {
    _close(descriptor);
}

void on_ending_signals(void (*remove_temporaries)()) {
    InitializeCriticalSection(&files_lock);
    temporaries_remover = remove_temporaries;
    SetConsoleCtrlHandler(remove_temporaries_and_end, TRUE);
}

void hold_ending_signals() {
    if (temporaries_remover == nullptr) return;
    EnterCriticalSection(&files_lock);
    ++hold_depth;
}

void release_ending_signals() {
    if (temporaries_remover == nullptr) return;
    const bool outermost = --hold_depth == 0;
    LeaveCriticalSection(&files_lock);
    // The handler has been waiting for the lock: it ends the process now.
    if (outermost && interrupted != 0) Sleep(INFINITE);
}

}  // namespace pg2
