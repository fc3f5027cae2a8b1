// The output set (output_set.h): its names, the sweep of what dead runs left, the commit and
// its roll back, over the calls of platform.h.
#include "common/io/output_set.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace pg2 {
namespace {

using Aside = OutputSet::Output::Aside;

// The set whose temporaries the ending signals remove: the one table of the handler.
OutputSet* volatile live_set = nullptr;

void remove_live_temporaries() {
    OutputSet* const set = live_set;
    if (set == nullptr) return;
    for (int i = 0; i < set->count; ++i)
        if (set->outputs[i].temporary_made) remove_name(set->folder, set->outputs[i].temporary);
    if (set->lock >= 0) remove_name(set->folder, set->lock_name);
}

// <leaf>.<tool>-<slot><ending>, as much of `leaf` kept as the file system's limit allows.
bool slot_name(const OutputSet& set, const char* leaf, int slot, const char* ending,
               char (&name)[kLeafBytes]) {
    char tail[64];
    const int tail_length = std::snprintf(tail, sizeof tail, ".%s-%d%s", set.tool, slot, ending);
    const std::size_t room = std::min(room_for_leaf(set.folder), kLeafBytes - 1);
    if (tail_length < 0 || static_cast<std::size_t>(tail_length) >= room) return false;
    const std::size_t kept = std::min(std::strlen(leaf), room - tail_length);
    std::snprintf(name, sizeof name, "%.*s%s", static_cast<int>(kept), leaf, tail);
    return true;
}

// The output's name with `leaf` in place of its own: a name in its folder as the user sees it.
void beside(const OutputSet::Output& output, const char* leaf, FileName& name) {
    name.format("%.*s%s", static_cast<int>(output.leaf - output.name.c_str()), output.name.c_str(),
                leaf);
}

// The edit name N of an output: <name less .bmp>.edit<N>.bmp.
bool edit_name(const OutputSet::Output& output, int number, char (&name)[kLeafBytes]) {
    constexpr std::string_view kBmp = ".bmp";
    const std::string_view leaf = output.leaf;
    const std::size_t base = leaf.ends_with(kBmp) ? leaf.size() - kBmp.size() : leaf.size();
    const int length = std::snprintf(name, sizeof name, "%.*s.edit%d.bmp", static_cast<int>(base),
                                     leaf.data(), number);
    return length > 0 && static_cast<std::size_t>(length) < sizeof name;
}

// Gives the old file of `output` the second name `leaf`: a link, or where the file system has
// none, the file itself moved there.
int put_old_file_at(const OutputSet& set, OutputSet::Output& output, const char* leaf) {
    int result = link_file(set.folder, output.leaf, leaf);
    output.aside_made = Aside::kLinked;
    if (result == kNoHardLinks) {
        result = rename_to_free_name(set.folder, output.leaf, leaf);
        output.aside_made = Aside::kMoved;
    }
    if (result != kDone) output.aside_made = Aside::kNone;
    return result;
}

// Keeps the old file of `output` under the first free edit name.
bool keep_as_edit(OutputSet& set, OutputSet::Output& output) {
    for (int number = 1; number <= kMostEditNumber; ++number) {
        if (!edit_name(output, number, output.aside)) break;
        const FileLook edit = look_at(set.folder, output.aside);
        if (edit.identity != 0 && edit.identity == output.look.identity) {
            output.aside_made = Aside::kKept;
            return true;
        }
        if (edit.standing != Standing::kNothing) continue;
        const int result = put_old_file_at(set, output, output.aside);
        if (result == kDone) return true;
        if (result != kNameTaken) return false;
    }
    set.refusal = WriteRefusal::kEditNamesTaken;
    return false;
}

// What a dead run of slot `slot` left for `output`: its temporary goes; an old file at its
// .old name goes back, goes, or is kept (output_set.h).
void clear_dead_run(OutputSet& set, OutputSet::Output& output, int slot) {
    char leftover[kLeafBytes];
    if (slot_name(set, output.leaf, slot, ".tmp", leftover)) remove_name(set.folder, leftover);
    if (!slot_name(set, output.leaf, slot, ".old", leftover)) return;
    const FileLook old = look_at(set.folder, leftover);
    if (old.standing == Standing::kNothing) return;
    const FileLook now = look_at(set.folder, output.leaf);
    if (now.standing == Standing::kNothing &&
        rename_to_free_name(set.folder, leftover, output.leaf) == kDone)
        return;
    FileName old_name;
    beside(output, leftover, old_name);
    const bool same_file = old.identity != 0 && old.identity == now.identity;
    if (same_file || output.own == nullptr ||
        (old.standing == Standing::kFile && output.own(old_name.c_str()))) {
        remove_name(set.folder, leftover);
        return;
    }
    for (int number = 1; number <= kMostEditNumber; ++number) {
        char edit[kLeafBytes];
        if (!edit_name(output, number, edit) ||
            rename_to_free_name(set.folder, leftover, edit) != kNameTaken)
            return;
    }
}

// Whether nothing stands at the names of `slot` for the set's outputs: a file of the user's
// that happens to bear one is left alone, and the run takes another slot.
bool slot_names_free(const OutputSet& set, int slot) {
    for (int i = 0; i < set.count; ++i) {
        for (const char* ending : {".tmp", ".old"}) {
            char name[kLeafBytes];
            if (!slot_name(set, set.outputs[i].leaf, slot, ending, name) ||
                look_at(set.folder, name).standing != Standing::kNothing)
                return false;
        }
    }
    return true;
}

// Takes the first slot that no live run holds; a dead run's is cleared first. Every later slot
// that a dead run left is cleared too and its lock file removed.
bool take_slot(OutputSet& set) {
    const char* first = set.outputs[0].leaf;
    for (int slot = 1; slot <= kSlots; ++slot) {
        char lock_name[kLeafBytes];
        if (!slot_name(set, first, slot, ".lock", lock_name)) return false;
        const bool free_slot_wanted = set.slot == 0;
        bool found = false;
        const int lock = take_lock(set.folder, lock_name, free_slot_wanted, found);
        if (lock == kLockHeld || lock == kNoLock) continue;
        if (lock < 0) {
            if (free_slot_wanted) return false;
            continue;
        }
        if (found) {
            for (int i = 0; i < set.count; ++i)
                clear_dead_run(set, set.outputs[i], slot);
        }
        if (!free_slot_wanted || !slot_names_free(set, slot)) {
            give_up_lock(set.folder, lock_name, lock);
            continue;
        }
        set.slot = slot;
        set.lock = lock;
        std::memcpy(set.lock_name, lock_name, sizeof lock_name);
    }
    return set.slot != 0;
}

int fail(OutputSet& set, int output, WriteRefusal refusal = WriteRefusal::kNone) {
    if (set.failed < 0) {
        set.failed = output;
        if (set.refusal == WriteRefusal::kNone) set.refusal = refusal;
    }
    return kOutputFailed;
}

// Removes the temporaries not in place and the lock, and lets the folder go; `keep_lock`
// leaves the lock file for the next run to find, when an old file could not be put back.
void end_set(OutputSet& set, bool keep_lock = false) {
    const EndingSignalsHeld held;
    for (int i = 0; i < set.count; ++i) {
        if (set.outputs[i].temporary_made) remove_name(set.folder, set.outputs[i].temporary);
        set.outputs[i].temporary_made = 0;
    }
    if (set.lock >= 0 && keep_lock) close_descriptor(set.lock);
    if (set.lock >= 0 && !keep_lock) give_up_lock(set.folder, set.lock_name, set.lock);
    set.lock = -1;
    close_folder(set.folder);
    set.started = false;
    live_set = nullptr;
}

// Step 1 of the commit for one output: what stands at the name, judged again where it changed.
bool check(OutputSet& set, int i) {
    OutputSet::Output& output = set.outputs[i];
    const FileLook now = look_at(set.folder, output.leaf);
    if (output.own != nullptr && !(now == output.look)) {
        output.keep = now.standing == Standing::kOther ||
                      (now.standing == Standing::kFile && !output.own(output.name.c_str()));
    }
    output.look = now;
    if (now.standing == Standing::kFolder) return fail(set, i), false;
    if (now.write_protected) return fail(set, i, WriteRefusal::kWriteProtected), false;
    if (now.standing == Standing::kFile && held_elsewhere(set.folder, output.leaf))
        return fail(set, i, WriteRefusal::kOpenElsewhere), false;
    return true;
}

// Step 2: the old file's second name.
bool put_aside(OutputSet& set, int i) {
    OutputSet::Output& output = set.outputs[i];
    if (output.look.standing == Standing::kNothing) return true;
    const bool put = output.keep ? keep_as_edit(set, output)
                                 : slot_name(set, output.leaf, set.slot, ".old", output.aside) &&
                                       put_old_file_at(set, output, output.aside) == kDone;
    return put || (fail(set, i), false);
}

// Step 3: the new file over the name.
bool put_in_place(OutputSet& set, int i) {
    OutputSet::Output& output = set.outputs[i];
    bool held = false;
    if (!rename_over(set.folder, output.temporary, output.leaf, held))
        return fail(set, i, held ? WriteRefusal::kOpenElsewhere : WriteRefusal::kNone), false;
    output.temporary_made = 0;
    output.renamed = true;
    return true;
}

// Every output as before the commit, the last first. False where an old file could not go back
// to its name (it stays at its second name, for the next run to find).
bool roll_back(OutputSet& set) {
    bool all_back = true;
    for (int i = set.count - 1; i >= 0; --i) {
        OutputSet::Output& output = set.outputs[i];
        bool back = true;
        if (output.renamed && output.aside_made == Aside::kNone) {
            remove_name(set.folder, output.leaf);
        } else if (output.renamed || output.aside_made == Aside::kMoved) {
            // A file kept before the run loses that edit name, but is back at its own.
            bool held = false;
            back = rename_over(set.folder, output.aside, output.leaf, held);
        } else if (output.aside_made == Aside::kLinked) {
            remove_name(set.folder, output.aside);
        }
        all_back = all_back && back;
        output.renamed = false;
        output.aside_made = Aside::kNone;
    }
    return all_back;
}

}  // namespace

OutputSet::~OutputSet() {
    if (started) end_set(*this);
}

int add_output(OutputSet& set, const char* name, OwnFile own) {
    if (set.count == kMostOutputs || set.started) return -1;
    OutputSet::Output& output = set.outputs[set.count];
    if (!output.name.set(name)) return -1;
    output.leaf = output.name.c_str() + folder_part_length(name);
    const std::string_view folder(name,
                                  static_cast<std::size_t>(output.leaf - output.name.c_str()));
    if (set.count == 0) set.folder.path.set(folder);
    if (folder != set.folder.path.c_str()) return -1;
    output.own = own;
    return set.count++;
}

int start_outputs(OutputSet& set) {
    if (set.count == 0 || !open_folder(set.folder)) return fail(set, 0);
    set.started = true;
    live_set = &set;
    if (!take_slot(set)) return fail(set, 0);
    for (int i = 0; i < set.count; ++i) {
        OutputSet::Output& output = set.outputs[i];
        if (!slot_name(set, output.leaf, set.slot, ".tmp", output.temporary)) return fail(set, i);
        output.look = look_at(set.folder, output.leaf);
    }
    return kOutputWritten;
}

const FileLook& old_file(const OutputSet& set, int output) {
    return set.outputs[output].look;
}

void keep_old_file(OutputSet& set, int output) {
    set.outputs[output].keep = true;
}

std::FILE* open_output(OutputSet& set, int i) {
    OutputSet::Output& output = set.outputs[i];
    if (!set.started) return fail(set, i), nullptr;
    int result = kDone;
    int descriptor = -1;
    {
        const EndingSignalsHeld held;
        descriptor = create_exclusively(set.folder, output.temporary, result);
        output.temporary_made = descriptor >= 0;
    }
    if (descriptor < 0) return fail(set, i), nullptr;
    if (output.look.standing == Standing::kFile)
        set_permissions(descriptor, output.look.permissions);
    std::FILE* stream = stream_on(descriptor);
    if (stream == nullptr) {
        close_descriptor(descriptor);
        close_output(set, i, nullptr, false);
    }
    return stream;
}

bool close_output(OutputSet& set, int i, std::FILE* stream, bool writes_succeeded) {
    bool whole = writes_succeeded && stream != nullptr;
    if (stream != nullptr) {
        whole = std::fflush(stream) == 0 && !std::ferror(stream) && whole;
        whole = std::fclose(stream) == 0 && whole;
    }
    if (whole) return true;
    const EndingSignalsHeld held;
    remove_name(set.folder, set.outputs[i].temporary);
    set.outputs[i].temporary_made = 0;
    return fail(set, i), false;
}

bool write_output(OutputSet& set, int output, std::span<const std::uint8_t> bytes) {
    std::FILE* stream = open_output(set, output);
    return stream != nullptr &&
           close_output(set, output, stream,
                        std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size());
}

int commit_outputs(OutputSet& set) {
    if (!set.started || set.failed >= 0) return fail(set, 0);
    const EndingSignalsHeld held;
    bool done = true;
    for (int i = 0; done && i < set.count; ++i)
        done = check(set, i);
    for (int i = 0; done && i < set.count; ++i)
        done = put_aside(set, i);
    for (int i = 0; done && i < set.count; ++i)
        done = put_in_place(set, i);
    if (!done) {
        end_set(set, !roll_back(set));
        return kOutputFailed;
    }
    for (int i = 0; i < set.count; ++i) {
        OutputSet::Output& output = set.outputs[i];
        if (output.aside_made != Aside::kNone && output.keep)
            beside(output, output.aside, output.edit);
        if (output.aside_made != Aside::kNone && !output.keep)
            remove_name(set.folder, output.aside);
    }
    end_set(set);
    return kOutputWritten;
}

const char* kept_as(const OutputSet& set, int output) {
    const char* edit = set.outputs[output].edit.c_str();
    return *edit != '\0' ? edit : nullptr;
}

void print_write_failure(const OutputSet& set) {
    const OutputSet::Output& output = set.outputs[std::max(set.failed, 0)];
    const char* name = output.name.c_str();
    switch (set.refusal) {
        case WriteRefusal::kWriteProtected:
            std::printf("Could not write %s: it is write-protected.\n", name);
            break;
        case WriteRefusal::kOpenElsewhere:
            std::printf("Could not write %s: it is open in another program.\n", name);
            break;
        case WriteRefusal::kEditNamesTaken: {
            char last[kLeafBytes];
            edit_name(output, kMostEditNumber, last);
            std::printf("Could not write %s: every edit name up to %s is taken.\n", name, last);
            break;
        }
        case WriteRefusal::kNone:
            std::printf("Could not write %s.\n", name);
    }
}

void guard_outputs_against_signals() {
    on_ending_signals(remove_live_temporaries);
}

}  // namespace pg2
