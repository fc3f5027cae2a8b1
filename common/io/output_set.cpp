// The output set (output_set.h) over the calls of platform.h.
#include "common/io/output_set.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "common/io/file.h"

namespace pg2 {
namespace {

using Output = OutputSet::Output;
using Aside = Output::Aside;
using enum Standing;
using enum Naming;
using enum WriteRefusal;

// A tool's name this long or shorter leaves room in every slot name for a part of the leaf.
constexpr std::size_t kMostToolName = 32;
constexpr std::size_t kSlotTailBytes = 64;  // .<tool>-<k>.lock

OutputSet* volatile live_set = nullptr;  // the ending signals' one table

bool fail(OutputSet& set, int output, WriteRefusal refusal = kNone) {
    if (set.failed < 0) set.failed = output;
    if (set.refusal == kNone) set.refusal = refusal;
    return false;
}

// The temporaries removed, the lock let go (its file removed with `remove_lock`); signal-safe.
void remove_temporaries(const OutputSet& set, bool remove_lock) {
    for (int i = 0; i < set.count; ++i)
        if (set.outputs[i].temporary_made) remove_name(set.folder, set.outputs[i].temporary);
    if (set.lock >= 0) let_go_lock(set.folder, set.lock_name, set.lock, remove_lock);
}

// <leaf>.<tool>-<slot><ending>, as much of `leaf` as fits.
void slot_name(const OutputSet& set, const char* leaf, int slot, const char* ending,
               char (&name)[kLeafBytes]) {
    char tail[kSlotTailBytes];
    const int length = std::snprintf(tail, sizeof tail, ".%s-%d%s", set.tool, slot, ending);
    const std::size_t kept = std::min(std::strlen(leaf), kLeafBytes - 1 - length);
    std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(kept), leaf, tail);
}

// <leaf less .bmp>.edit<N>.bmp, if it fits.
bool edit_name(const Output& output, int number, char (&name)[kLeafBytes]) {
    const std::string_view leaf = output.leaf;
    const int base = static_cast<int>(leaf.size() - (leaf.ends_with(".bmp") ? 4 : 0));
    const int length =
        std::snprintf(name, sizeof name, "%.*s.edit%d.bmp", base, leaf.data(), number);
    return length > 0 && static_cast<std::size_t>(length) < sizeof name;
}

// The name `leaf` as the user sees it: the output's folder part before it.
void beside(const Output& output, const char* leaf, FileName& name) {
    name.format("%.*s%s", static_cast<int>(output.leaf - output.name.c_str()), output.name.c_str(),
                leaf);
}

// The old file at `from` given the second name `to`: a link or, where there are none, moved.
int put_old_file_at(const OutputSet& set, Output& output, const char* from, const char* to) {
    output.aside_made = Aside::kLinked;
    int result = name_file(set.folder, from, to, kAsLink);
    if (result == kNoHardLinks) {
        output.aside_made = Aside::kMoved;
        result = name_file(set.folder, from, to, kToFreeName);
    }
    if (result != kDone) output.aside_made = Aside::kNone;
    return result;
}

// The old file at `from` kept under the first free edit name, or one that holds it already.
bool keep_as_edit(OutputSet& set, Output& output, const char* from) {
    for (int n = 1; n <= kMostEditNumber && edit_name(output, n, output.aside); ++n) {
        const FileLook edit = look_at(set.folder, output.aside);
        if (edit.identity != 0 && edit.identity == output.look.identity) {
            output.aside_made = Aside::kKept;
            return true;
        }
        const int result = edit.standing == kNothing
                               ? put_old_file_at(set, output, from, output.aside)
                               : kNameTaken;
        if (result != kNameTaken) return result == kDone;
    }
    return fail(set, static_cast<int>(&output - set.outputs), kEditNamesTaken);
}

// Whether the file `look` shows at the output's name is an edit: anything but nothing, a link
// or the program's own.
bool is_an_edit(const Output& output, const char* name, const FileLook& look) {
    return look.standing == kOther || (look.standing == kFile && !output.own(name));
}

// An old file that a dead run left at `old` (output_set.h).
void clear_old_file(OutputSet& set, Output& output, const char* old) {
    const FileLook aside = look_at(set.folder, old);
    const FileLook at_name = look_at(set.folder, output.leaf);
    if (aside.standing == kNothing ||
        (at_name.standing == kNothing &&
         name_file(set.folder, old, output.leaf, kToFreeName) == kDone))
        return;
    FileName old_name;
    beside(output, old, old_name);
    output.look = aside;
    if ((aside.identity != 0 && aside.identity == at_name.identity) || output.own == nullptr ||
        (aside.standing == kFile && output.own(old_name.c_str())) ||
        (keep_as_edit(set, output, old) && output.aside_made != Aside::kMoved))
        remove_name(set.folder, old);  // the old file, or a second name of the file kept
    output.aside_made = Aside::kNone;
}

// Whether nothing stands at the output's names in `slot` once a dead run's leftovers there
// are cleared: a user's file so named is left alone.
bool names_free(OutputSet& set, Output& output, int slot, bool dead) {
    char temporary[kLeafBytes], old[kLeafBytes];
    slot_name(set, output.leaf, slot, ".tmp", temporary);
    slot_name(set, output.leaf, slot, ".old", old);
    if (dead) remove_name(set.folder, temporary);
    if (dead) clear_old_file(set, output, old);
    return look_at(set.folder, temporary).standing == kNothing &&
           look_at(set.folder, old).standing == kNothing;
}

// The first slot that no live run holds; every dead run's slot is cleared on the way.
bool take_slot(OutputSet& set) {
    for (int slot = 1; slot <= kSlots; ++slot) {
        char name[kLeafBytes];
        slot_name(set, set.outputs[0].leaf, slot, ".lock", name);
        const bool wanted = set.slot == 0;
        // A lock file that stood there before its lock was taken is a dead run's.
        const bool dead = look_at(set.folder, name).standing != kNothing;
        // A slot held by a live run, or whose lock file is refused (the user's, or a folder
        // where nothing can be made), is passed by.
        const int lock = take_lock(set.folder, name, wanted);
        if (lock < 0) continue;
        bool free = true;
        for (int i = 0; i < set.count; ++i)
            free = names_free(set, set.outputs[i], slot, dead) && free;
        if (!wanted || !free) {
            let_go_lock(set.folder, name, lock, true);
            continue;
        }
        set.slot = slot;
        set.lock = lock;
        std::memcpy(set.lock_name, name, sizeof name);
    }
    return set.slot != 0;
}

// The temporaries removed, the lock given up (or left for the next run where an old file could
// not go back), the folder let go.
void end_set(OutputSet& set, bool leave_lock = false) {
    const EndingSignalsHeld held;
    remove_temporaries(set, !leave_lock);
    set.lock = -1;
    close_folder(set.folder);
    set.started = false;
    live_set = nullptr;
}

// Commit step 1: the name holds what was judged, or is judged again; the refusals.
bool check(OutputSet& set, int i) {
    Output& output = set.outputs[i];
    const FileLook now = look_at(set.folder, output.leaf);
    if (output.own != nullptr && !(now == output.look))
        output.keep = is_an_edit(output, output.name.c_str(), now);
    output.look = now;
    if (now.standing == kFolder) return fail(set, i);
    if (now.write_protected) return fail(set, i, kWriteProtected);
    return !now.held_elsewhere || fail(set, i, kOpenElsewhere);
}

// Step 2: the old file's second name.
bool put_aside(OutputSet& set, int i) {
    Output& output = set.outputs[i];
    if (output.look.standing == kNothing) return true;
    if (output.keep) return keep_as_edit(set, output, output.leaf);
    slot_name(set, output.leaf, set.slot, ".old", output.aside);
    return put_old_file_at(set, output, output.leaf, output.aside) == kDone || fail(set, i);
}

// Step 3: the new file over the name.
bool put_in_place(OutputSet& set, int i) {
    Output& output = set.outputs[i];
    const int result = name_file(set.folder, output.temporary, output.leaf, kReplacing);
    output.renamed = result == kDone;
    output.temporary_made = !output.renamed;
    return output.renamed || fail(set, i, result == kHeld ? kOpenElsewhere : kNone);
}

// Every output as before the commit, the last first; false where an old file could not go back
// (it stays at its second name). An edit name that held the file before the run goes.
bool roll_back(OutputSet& set) {
    bool all_back = true;
    for (int i = set.count - 1; i >= 0; --i) {
        Output& output = set.outputs[i];
        if (output.renamed && output.aside_made == Aside::kNone) {
            remove_name(set.folder, output.leaf);
        } else if (output.renamed || output.aside_made == Aside::kMoved) {
            const int result = name_file(set.folder, output.aside, output.leaf, kReplacing);
            all_back = result == kDone && all_back;
        } else if (output.aside_made == Aside::kLinked) {
            remove_name(set.folder, output.aside);
        }
    }
    return all_back;
}

}  // namespace

OutputSet::~OutputSet() {
    if (started) end_set(*this);
}

int add_output(OutputSet& set, const char* name, OwnFile own) {
    if (set.count == kMostOutputs || set.started) return -1;
    Output& output = set.outputs[set.count];
    const std::string_view folder(name, folder_part_length(name));
    if (set.count == 0) set.folder.path.set(folder);
    if (folder != set.folder.path.c_str() || !output.name.set(name)) return -1;
    output.leaf = output.name.c_str() + folder.size();
    output.own = own;
    return set.count++;
}

int start_outputs(OutputSet& set) {
    set.started = set.count > 0 && open_folder(set.folder);
    if (set.started) live_set = &set;
    const bool started = set.started && std::strlen(set.tool) <= kMostToolName && take_slot(set);
    for (int i = 0; started && i < set.count; ++i) {
        Output& output = set.outputs[i];
        slot_name(set, output.leaf, set.slot, ".tmp", output.temporary);
        output.look = look_at(set.folder, output.leaf);
    }
    return started || fail(set, 0) ? kOutputWritten : kOutputFailed;
}

void keep_unless_own(OutputSet& set, int output) {
    Output& old = set.outputs[output];
    old.keep = old.own != nullptr && is_an_edit(old, old.name.c_str(), old.look);
}

std::FILE* open_output(OutputSet& set, int i) {
    Output& output = set.outputs[i];
    const unsigned bits = output.look.standing == kFile ? output.look.permissions : kNewFile;
    const EndingSignalsHeld held;
    std::FILE* stream =
        set.started ? create_exclusively(set.folder, output.temporary, bits) : nullptr;
    output.temporary_made = stream != nullptr;
    return stream != nullptr || fail(set, i) ? stream : nullptr;
}

bool close_output(OutputSet& set, int i, std::FILE* stream, bool writes_succeeded) {
    const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
    if (std::fclose(stream) == 0 && flushed && writes_succeeded) return true;
    const EndingSignalsHeld held;
    remove_name(set.folder, set.outputs[i].temporary);
    set.outputs[i].temporary_made = 0;
    return fail(set, i);
}

bool write_output(OutputSet& set, int output, std::span<const std::uint8_t> bytes) {
    std::FILE* stream = open_output(set, output);
    return stream != nullptr && close_output(set, output, stream, write_all(stream, bytes));
}

int commit_outputs(OutputSet& set) {
    if (!set.started || set.failed >= 0) return fail(set, 0) ? kOutputWritten : kOutputFailed;
    const EndingSignalsHeld held;
    bool done = true;
    for (auto step : {check, put_aside, put_in_place})
        for (int i = 0; done && i < set.count; ++i)
            done = step(set, i);
    for (Output& output : std::span(set.outputs, static_cast<std::size_t>(set.count))) {
        if (!done || output.aside_made == Aside::kNone) continue;
        if (output.keep) beside(output, output.aside, output.edit);
        if (!output.keep) remove_name(set.folder, output.aside);
    }
    end_set(set, !done && !roll_back(set));
    return done ? kOutputWritten : kOutputFailed;
}

void print_write_failure(const OutputSet& set) {
    const Output& output = set.outputs[std::max(set.failed, 0)];
    const char* name = output.name.c_str();
    char last[kLeafBytes] = "";
    if (set.refusal == kWriteProtected) {
        std::printf("Could not write %s: it is write-protected.\n", name);
    } else if (set.refusal == kOpenElsewhere) {
        std::printf("Could not write %s: it is open in another program.\n", name);
    } else if (set.refusal == kEditNamesTaken) {
        edit_name(output, kMostEditNumber, last);
        std::printf("Could not write %s: every edit name up to %s is taken.\n", name, last);
    } else {
        std::printf("Could not write %s.\n", name);
    }
}

void guard_outputs_against_signals() {
    on_ending_signals([] {
        if (const OutputSet* set = live_set) remove_temporaries(*set, true);
    });
}

}  // namespace pg2
