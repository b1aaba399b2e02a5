#pragma once
// The machine's registry: one tree of keys and values under \Registry (with
// Machine and User below it), held in memory and saved to or loaded from a
// text file. Key and value names compare without case (Latin-1 fold) and are
// kept as first written. Subkeys and values keep their order of creation, so
// a file loads and saves back byte for byte.
//
// The tree knows nothing of handles: the kernel's Zw* calls and the panel's
// user-mode registry calls are thin layers over this API. All calls are
// thread-safe.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ntstatus.h"
#include "platform/base/windows_types.h"
#include "platform/kernel/injected_failure.h"
#include "platform/kernel/registry_types.h"

namespace kernel {

class Clock;
class Machine;
class RegistryKey;
using RegistryKeyRef = std::shared_ptr<RegistryKey>;

struct RegistryValue {
    std::u16string name;
    ULONG type = REG_NONE;
    std::vector<std::uint8_t> data;
};

// Limits of the Windows registry, enforced on every path into the tree.
constexpr size_t kRegistryMaxKeyNameLength = 255;      // characters
constexpr size_t kRegistryMaxValueNameLength = 16383;  // characters
constexpr size_t kRegistryMaxDepth = 512;              // keys below \Registry

// What CreateKey does when a key on the way is missing: the kernel creates
// only the last key of a path, user mode every one.
enum class MissingParents { Fail, Create };
enum class KeyDisposition { CreatedNew, OpenedExisting };

struct RegistryLoadResult {
    bool Ok() const { return message.empty(); }
    size_t line = 0;  // 1-based line of the fault; 0 for the file as a whole
    std::string message;
};

class RegistryTree {
public:
    // Keys written in a machine's tree carry the machine's system time as
    // their last write time; a tree of its own carries 0.
    RegistryTree();
    explicit RegistryTree(Machine& machine);
    ~RegistryTree();
    RegistryTree(const RegistryTree&) = delete;
    RegistryTree& operator=(const RegistryTree&) = delete;

    // \Registry itself.
    RegistryKeyRef Root() const;

    // `path` is relative to `base`: names separated by single backslashes; an
    // empty path names `base`.
    NTSTATUS OpenKey(const RegistryKeyRef& base, std::u16string_view path, RegistryKeyRef& key) const;
    NTSTATUS CreateKey(const RegistryKeyRef& base, std::u16string_view path, MissingParents missing,
                       RegistryKeyRef& key, KeyDisposition& disposition);
    // Opens a full path such as u"\\Registry\\Machine\\System"
    // (STATUS_OBJECT_PATH_SYNTAX_BAD when it does not start at \Registry).
    NTSTATUS OpenPath(std::u16string_view fullPath, RegistryKeyRef& key) const;

    std::u16string KeyName(const RegistryKeyRef& key) const;
    std::u16string KeyPath(const RegistryKeyRef& key) const;
    // 100 ns since 1601; 0 for a key not written since the tree was loaded
    // (the file does not keep times).
    LONGLONG KeyLastWriteTime(const RegistryKeyRef& key) const;
    size_t SubkeyCount(const RegistryKeyRef& key) const;
    size_t ValueCount(const RegistryKeyRef& key) const;

    NTSTATUS QueryValue(const RegistryKeyRef& key, std::u16string_view name, RegistryValue& value) const;
    // STATUS_NO_MORE_ENTRIES past the last value.
    NTSTATUS EnumerateValue(const RegistryKeyRef& key, size_t index, RegistryValue& value) const;
    // As QueryValue and EnumerateValue, but `read(const RegistryValue&)`
    // gets the value where it stands, under the tree's lock (so it must not
    // call the tree), and returns what the call returns: a caller that
    // only lays the value out somewhere copies nothing.
    template <typename Read>
    NTSTATUS ReadValue(const RegistryKeyRef& key, std::u16string_view name, Read&& read) const {
        std::lock_guard guard(lock_);
        const RegistryValue* found = FindValueLocked(key, name);
        return found == nullptr ? STATUS_OBJECT_NAME_NOT_FOUND : read(*found);
    }
    template <typename Read>
    NTSTATUS ReadValueAt(const RegistryKeyRef& key, size_t index, Read&& read) const {
        std::lock_guard guard(lock_);
        const RegistryValue* found = ValueAtLocked(key, index);
        return found == nullptr ? STATUS_NO_MORE_ENTRIES : read(*found);
    }
    NTSTATUS SetValue(const RegistryKeyRef& key, std::u16string_view name, ULONG type,
                      std::span<const std::uint8_t> data);
    NTSTATUS DeleteValue(const RegistryKeyRef& key, std::u16string_view name);

    // Writes are value sets, value deletions and key creations.
    void FailWrites(const InjectedFailure& failure);
    // Every write to the key at `fullPath` or below it fails with `status`.
    void FailWritesUnder(std::u16string_view fullPath, NTSTATUS status);
    void ClearWriteFailures();

    // Replaces the whole tree with the file's, or changes nothing and tells
    // the first fault. Keys opened before keep working but leave the tree.
    RegistryLoadResult LoadText(std::string_view text);
    std::string SaveText() const;
    RegistryLoadResult LoadFile(const std::filesystem::path& path);
    // Writes a sibling file and renames it over `path`.
    NTSTATUS SaveFile(const std::filesystem::path& path) const;

    // Marks the tree as it stands; RollBack puts it back as it stood at the
    // mark (keys, values, their order and the keys' write times) by undoing
    // each change since, newest first: a machine reused run after run goes
    // back in the time its run took to change the tree, not in the time a
    // whole tree takes to reload. The mark stays for the next RollBack. As
    // after LoadText, a key opened before keeps working; one made since the
    // mark leaves the tree.
    void Mark();
    void RollBack();
    // Changes since the mark that RollBack would undo.
    size_t ChangesSinceMark() const;

    // Moves on whenever keys may have left the tree (a RollBack that undid a
    // key's creation, a LoadText): a key found while it stands still is the
    // tree's, so that a caller may keep the key it found instead of walking
    // its path again.
    uint64_t Generation() const;

private:
    struct PathFailure {
        std::u16string path;
        NTSTATUS status;
    };

    // What a change replaced, for RollBack. Undone newest first, each finds
    // its key as the change left it, so a value is found by its place.
    struct Undo {
        enum class Kind {
            Subkey,        // a subkey added (the key's newest)
            Root,          // the whole tree replaced (`key`: the root before)
            ValueAdded,    // a value added at `position`
            ValueChanged,  // the value at `position` was of `value`'s type and data
            ValueDeleted,  // `value` was at `position`
            Rewritten,     // a value set again as it was: only the write time moved
        } kind;
        RegistryKeyRef key;
        LONGLONG lastWriteTime = 0;  // the key's before the change
        RegistryValue value;
        size_t position = 0;
    };

    NTSTATUS WriteAllowed(const RegistryKey& target, std::u16string_view childName);
    LONGLONG SystemTime() const;
    void KeepLocked(Undo undo);
    const RegistryValue* FindValueLocked(const RegistryKeyRef& key, std::u16string_view name) const;
    const RegistryValue* ValueAtLocked(const RegistryKeyRef& key, size_t index) const;

    const Clock* clock_ = nullptr;
    mutable std::mutex lock_;
    RegistryKeyRef root_;
    InjectedFailureCounter countedFailure_;
    std::vector<PathFailure> pathFailures_;
    bool marked_ = false;
    std::vector<Undo> undo_;  // oldest first
    uint64_t generation_ = 0;
};

}  // namespace kernel
