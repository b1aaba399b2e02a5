#pragma once
// A key of the registry tree and the path rules every way into the tree
// shares. Only the tree's own sources use this header; every access holds
// the tree's lock.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/kernel/machine.h"
#include "platform/kernel/registry_tree.h"

namespace kernel {

// Key and value names hash and compare without case, so a name is found as
// given, with no folded copy made for each lookup.
struct RegistryNameHash {
    using is_transparent = void;
    size_t operator()(std::u16string_view name) const;
};
struct RegistryNameEqual {
    using is_transparent = void;
    bool operator()(std::u16string_view a, std::u16string_view b) const;
};

// A key is also what a handle to it names: opening one makes no object of
// its own.
class RegistryKey : public KernelObject, public std::enable_shared_from_this<RegistryKey> {
public:
    explicit RegistryKey(std::u16string keyName) : name(std::move(keyName)) {}

    RegistryKeyRef FindSubkey(std::u16string_view subkeyName) const;
    RegistryValue* FindValue(std::u16string_view valueName);
    // Appends a value (the caller has checked that the name is free).
    RegistryValue& AddValue(RegistryValue value);
    // Puts a value back at `position` (the caller has checked that the name
    // is free and the position within the values).
    void InsertValue(size_t position, RegistryValue value);
    // Takes the value at `position` out (the caller has checked the position).
    RegistryValue TakeValueAt(size_t position);
    // Keys from \Registry (depth 0) to this one.
    size_t Depth() const;
    std::u16string Path() const;
    // Appends a key (the caller has checked that the name is free).
    RegistryKeyRef AddSubkey(std::u16string_view subkeyName);
    // Takes the newest subkey out (the caller has checked there is one).
    void RemoveLastSubkey();

    std::u16string name;
    std::weak_ptr<RegistryKey> parent;
    std::vector<RegistryKeyRef> subkeys;  // in order of creation
    std::vector<RegistryValue> values;    // in order of creation
    LONGLONG lastWriteTime = 0;

private:
    // Positions by name, so that a key with many subkeys or values (a large
    // registry file) is still found at once.
    std::unordered_map<std::u16string, size_t, RegistryNameHash, RegistryNameEqual> subkeyIndex_;
    std::unordered_map<std::u16string, size_t, RegistryNameHash, RegistryNameEqual> valueIndex_;
};

// \Registry with its Machine and User keys.
RegistryKeyRef MakeRegistryRoot();

inline constexpr std::u16string_view kRegistryRootName = u"Registry";

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b);

// Checks a relative path's key names: names are 1 to 255 characters and the
// separator is a single backslash (STATUS_OBJECT_NAME_INVALID otherwise).
NTSTATUS CheckRegistryPath(std::u16string_view path);
// The first key name of a checked path, taken off `rest` with its separator;
// false once `rest` is empty. A walk by names copies nothing: every key
// opened or made walks its path.
bool TakeRegistryName(std::u16string_view& rest, std::u16string_view& name);

// The part of a full path below \Registry (STATUS_OBJECT_PATH_SYNTAX_BAD when
// the path does not start there).
NTSTATUS PathBelowRegistryRoot(std::u16string_view fullPath, std::u16string_view& relative);

}  // namespace kernel
