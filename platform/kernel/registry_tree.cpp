/*
 * Holds the registry's keys and values in memory and applies reads and changes to them under one
 * lock. A change checks its arguments and reads the clock first, then takes the lock, finds its
 * target, asks WriteAllowed whether an injected failure applies, and hands KeepLocked a record of
 * the old state. After Mark those records pile up in `undo_`, and RollBack replays them backwards.
 * Each key keeps its children in vectors in order of creation, with hash maps from name to
 * position beside them; the two must change together.
 */
#include "platform/kernel/registry_tree.h"

#include <algorithm>

#include "platform/base/wide_string.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/registry_key.h"

namespace kernel {

bool RegistryNamesEqual(std::u16string_view a, std::u16string_view b) {
    return base::EqualsNoCase(a, b, base::CaseFold::Latin1);
}

// Must fold case exactly as RegistryNamesEqual does: two names that compare equal but hash
// differently would not be found in the maps.
size_t RegistryNameHash::operator()(std::u16string_view name) const {
    size_t hash = 14695981039346656037ull;  // FNV-1a over the upper-cased name
    for (char16_t c : name) hash = (hash ^ base::ToUpper(c, base::CaseFold::Latin1)) * 1099511628211ull;
    return hash;
}

bool RegistryNameEqual::operator()(std::u16string_view a, std::u16string_view b) const {
    return RegistryNamesEqual(a, b);
}

RegistryKeyRef RegistryKey::FindSubkey(std::u16string_view subkeyName) const {
    auto found = subkeyIndex_.find(subkeyName);
    return found == subkeyIndex_.end() ? nullptr : subkeys[found->second];
}

// The pointer leads into the `values` vector, so adding, inserting or taking out a value makes it
// invalid.
RegistryValue* RegistryKey::FindValue(std::u16string_view valueName) {
    auto found = valueIndex_.find(valueName);
    return found == valueIndex_.end() ? nullptr : &values[found->second];
}

RegistryValue& RegistryKey::AddValue(RegistryValue value) {
    // Indexed before the move below empties the name; the current size is the position the value
    // is about to get.
    valueIndex_.emplace(value.name, values.size());
    return values.emplace_back(std::move(value));
}

void RegistryKey::InsertValue(size_t position, RegistryValue value) {
    // Makes room in the index before the new entry joins it, or that entry would be shifted too.
    // With values at 0, 1 and 2, an insert at 1 moves the last two to 2 and 3.
    for (auto& [kept, at] : valueIndex_)
        if (at >= position) ++at;
    valueIndex_.emplace(value.name, position);
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(position), std::move(value));
}

RegistryValue RegistryKey::TakeValueAt(size_t position) {
    // The index entry goes first, while the name is still in place; the next line moves it out.
    valueIndex_.erase(values[position].name);
    RegistryValue value = std::move(values[position]);
    values.erase(values.begin() + static_cast<std::ptrdiff_t>(position));
    // Closes the gap: after taking position 1 of three, the value at 2 is now at 1.
    for (auto& [folded, index] : valueIndex_)
        if (index > position) --index;
    return value;
}

// Counts parents up to the root, which has none: \Registry\Machine\System has depth 2.
size_t RegistryKey::Depth() const {
    size_t depth = 0;
    for (auto up = parent.lock(); up != nullptr; up = up->parent.lock()) ++depth;
    return depth;
}

std::u16string RegistryKey::Path() const {
    std::u16string path = u"\\" + name;
    for (auto up = parent.lock(); up != nullptr; up = up->parent.lock()) path.insert(0, u"\\" + up->name);
    return path;
}

RegistryKeyRef RegistryKey::AddSubkey(std::u16string_view subkeyName) {
    auto subkey = std::make_shared<RegistryKey>(std::u16string(subkeyName));
    // A weak link upwards, since the parent already owns the subkey and two owning links would
    // keep both alive forever. It needs this key to be held by a shared_ptr, as keys made here and
    // in MakeRegistryRoot are.
    subkey->parent = weak_from_this();
    subkeyIndex_.emplace(subkeyName, subkeys.size());
    subkeys.push_back(subkey);
    return subkey;
}

// Only the last position goes, so no other index entry has to move. The name is erased from the
// index before pop_back may free the key that holds it.
void RegistryKey::RemoveLastSubkey() {
    subkeyIndex_.erase(subkeys.back()->name);
    subkeys.pop_back();
}

RegistryKeyRef MakeRegistryRoot() {
    auto root = std::make_shared<RegistryKey>(std::u16string(kRegistryRootName));
    for (std::u16string_view name : {u"Machine", u"User"}) root->AddSubkey(name);
    return root;
}

// An empty path is valid and means the base key itself. Empty names are refused wherever they
// occur, so a leading, doubled or trailing backslash fails.
NTSTATUS CheckRegistryPath(std::u16string_view path) {
    if (path.empty()) return STATUS_SUCCESS;
    size_t start = 0;
    for (;;) {
        const size_t end = std::min(path.find(u'\\', start), path.size());
        if (end == start || end - start > kRegistryMaxKeyNameLength) return STATUS_OBJECT_NAME_INVALID;
        if (end == path.size()) return STATUS_SUCCESS;
        start = end + 1;
    }
}

// System\Select gives System and leaves Select; the next call gives Select and leaves nothing.
// Both results are views into the caller's string.
bool TakeRegistryName(std::u16string_view& rest, std::u16string_view& name) {
    if (rest.empty()) return false;
    const size_t end = std::min(rest.find(u'\\'), rest.size());
    name = rest.substr(0, end);
    // The last name has no separator after it, so the count is held to what is left.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    return true;
}

NTSTATUS PathBelowRegistryRoot(std::u16string_view fullPath, std::u16string_view& relative) {
    // The leading backslash and the name: 1 + 8 = 9 characters.
    const size_t prefix = 1 + kRegistryRootName.size();
    if (fullPath.size() < prefix || fullPath[0] != u'\\' ||
        !RegistryNamesEqual(fullPath.substr(1, kRegistryRootName.size()), kRegistryRootName))
        return STATUS_OBJECT_PATH_SYNTAX_BAD;
    if (fullPath.size() == prefix) {
        relative = {};
        return STATUS_SUCCESS;
    }
    // Refuses a longer first name that merely starts the same way, such as \RegistryOther.
    if (fullPath[prefix] != u'\\') return STATUS_OBJECT_PATH_SYNTAX_BAD;
    relative = fullPath.substr(prefix + 1);
    return STATUS_SUCCESS;
}

namespace {
bool IsAtOrBelow(std::u16string_view path, std::u16string_view ancestor) {
    if (path.size() < ancestor.size() || !RegistryNamesEqual(path.substr(0, ancestor.size()), ancestor)) return false;
    // The match must end at a name's border: \Registry\Machine\Sys is not above
    // \Registry\Machine\System.
    return path.size() == ancestor.size() || path[ancestor.size()] == u'\\';
}
}  // namespace

RegistryTree::RegistryTree() : root_(MakeRegistryRoot()) {}
// The clock is made first, so it outlives the tree.
RegistryTree::RegistryTree(Machine& machine) : clock_(&machine.Get<Clock>()), root_(MakeRegistryRoot()) {}
RegistryTree::~RegistryTree() = default;

// The returned reference keeps that root alive even when LoadText puts another in its place.
RegistryKeyRef RegistryTree::Root() const {
    std::lock_guard guard(lock_);
    return root_;
}

// The path is checked in full before the walk, so a malformed one fails with its own status
// whether or not its first keys exist. `key` is set only on success; an empty path gives `base`.
NTSTATUS RegistryTree::OpenKey(const RegistryKeyRef& base, std::u16string_view path, RegistryKeyRef& key) const {
    if (NTSTATUS status = CheckRegistryPath(path); !NT_SUCCESS(status)) return status;
    std::lock_guard guard(lock_);
    RegistryKeyRef current = base;
    for (std::u16string_view name; TakeRegistryName(path, name);) {
        current = current->FindSubkey(name);
        if (current == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    key = std::move(current);
    return STATUS_SUCCESS;
}

// Opens the part of the path that exists and makes the rest, one key at a time. A refusal partway
// returns at once: keys made earlier in the same call stay, each with its own undo record when a
// mark is set.
NTSTATUS RegistryTree::CreateKey(const RegistryKeyRef& base, std::u16string_view path, MissingParents missing,
                                 RegistryKeyRef& key, KeyDisposition& disposition) {
    if (NTSTATUS status = CheckRegistryPath(path); !NT_SUCCESS(status)) return status;
    const LONGLONG now = SystemTime();
    std::lock_guard guard(lock_);
    RegistryKeyRef current = base;
    disposition = KeyDisposition::OpenedExisting;
    for (std::u16string_view name; TakeRegistryName(path, name);) {
        if (RegistryKeyRef found = current->FindSubkey(name)) {
            current = std::move(found);
            continue;
        }
        // `name` is already taken off `path`, so anything left means that the missing key is a
        // parent and not the one asked for.
        if (missing == MissingParents::Fail && !path.empty()) return STATUS_OBJECT_NAME_NOT_FOUND;
        if (current->Depth() + 1 > kRegistryMaxDepth) return STATUS_INVALID_PARAMETER;
        // Asked only when a key is really to be made, so opening an existing one never meets an
        // injected failure. It comes before the undo record, which must not exist for a change
        // that was refused.
        if (NTSTATUS status = WriteAllowed(*current, name); !NT_SUCCESS(status)) return status;
        // Names the parent, since undoing removes its newest subkey, and saves the parent's old
        // time before the next line overwrites it.
        KeepLocked({.kind = Undo::Kind::Subkey, .key = current, .lastWriteTime = current->lastWriteTime});
        current->lastWriteTime = now;  // its list of subkeys changed
        current = current->AddSubkey(name);
        current->lastWriteTime = now;
        disposition = KeyDisposition::CreatedNew;
    }
    key = std::move(current);
    return STATUS_SUCCESS;
}

NTSTATUS RegistryTree::OpenPath(std::u16string_view fullPath, RegistryKeyRef& key) const {
    std::u16string_view relative;
    if (NTSTATUS status = PathBelowRegistryRoot(fullPath, relative); !NT_SUCCESS(status)) return status;
    // Root takes and releases the lock itself before OpenKey takes it for the walk.
    return OpenKey(Root(), relative, key);
}

std::u16string RegistryTree::KeyName(const RegistryKeyRef& key) const {
    std::lock_guard guard(lock_);
    return key->name;
}

std::u16string RegistryTree::KeyPath(const RegistryKeyRef& key) const {
    std::lock_guard guard(lock_);
    return key->Path();
}

LONGLONG RegistryTree::KeyLastWriteTime(const RegistryKeyRef& key) const {
    std::lock_guard guard(lock_);
    return key->lastWriteTime;
}

// Read before the tree's lock is taken: the clock has a lock of its own.
LONGLONG RegistryTree::SystemTime() const {
    // A tree without a clock stamps its keys with 0.
    return clock_ != nullptr ? clock_->SystemTimeAtStart() + clock_->Now() : 0;
}

size_t RegistryTree::SubkeyCount(const RegistryKeyRef& key) const {
    std::lock_guard guard(lock_);
    return key->subkeys.size();
}

size_t RegistryTree::ValueCount(const RegistryKeyRef& key) const {
    std::lock_guard guard(lock_);
    return key->values.size();
}

NTSTATUS RegistryTree::QueryValue(const RegistryKeyRef& key, std::u16string_view name, RegistryValue& value) const {
    return ReadValue(key, name, [&value](const RegistryValue& found) {
        value = found;
        return STATUS_SUCCESS;
    });
}

NTSTATUS RegistryTree::EnumerateValue(const RegistryKeyRef& key, size_t index, RegistryValue& value) const {
    return ReadValueAt(key, index, [&value](const RegistryValue& found) {
        value = found;
        return STATUS_SUCCESS;
    });
}

// Sets an existing value in place, keeping its position and the spelling of its name, or appends a
// new one. Refusals come before the first change, so a failed call leaves the key and the undo log
// alone.
NTSTATUS RegistryTree::SetValue(const RegistryKeyRef& key, std::u16string_view name, ULONG type,
                                std::span<const std::uint8_t> data) {
    if (name.size() > kRegistryMaxValueNameLength) return STATUS_INVALID_PARAMETER;
    const LONGLONG now = SystemTime();
    std::lock_guard guard(lock_);
    if (NTSTATUS status = WriteAllowed(*key, {}); !NT_SUCCESS(status)) return status;
    RegistryValue* value = key->FindValue(name);
    // Starts as the record of an added value; the branch for an existing value changes its kind.
    // The old write time is kept in each case.
    Undo undo{.kind = Undo::Kind::ValueAdded, .key = key, .lastWriteTime = key->lastWriteTime};
    if (value == nullptr) {
        undo.position = key->values.size();
        value = &key->AddValue(RegistryValue{.name = std::u16string(name)});
    } else {
        // The pointer's distance from the start of the vector is the value's index.
        undo.position = static_cast<size_t>(value - key->values.data());
        // A driver writes its settings again and again as they are: the
        // undo of such a write keeps no copy.
        const bool same = value->type == type && std::equal(data.begin(), data.end(), value->data.begin(),
                                                            value->data.end());
        undo.kind = same ? Undo::Kind::Rewritten : Undo::Kind::ValueChanged;
        // Without a mark KeepLocked drops the record, so the old data is not copied for nothing.
        if (!same && marked_) {
            undo.value.type = value->type;
            undo.value.data = value->data;
        }
    }
    KeepLocked(std::move(undo));
    value->type = type;
    value->data.assign(data.begin(), data.end());
    key->lastWriteTime = now;
    return STATUS_SUCCESS;
}

// A missing name is reported before WriteAllowed is asked, so it never meets an injected failure.
NTSTATUS RegistryTree::DeleteValue(const RegistryKeyRef& key, std::u16string_view name) {
    const LONGLONG now = SystemTime();
    std::lock_guard guard(lock_);
    const RegistryValue* value = key->FindValue(name);
    if (value == nullptr) return STATUS_OBJECT_NAME_NOT_FOUND;
    if (NTSTATUS status = WriteAllowed(*key, {}); !NT_SUCCESS(status)) return status;
    // Worked out before TakeValueAt, which shifts the vector and leaves `value` pointing at
    // something else.
    const auto position = static_cast<size_t>(value - key->values.data());
    Undo undo{.kind = Undo::Kind::ValueDeleted, .key = key, .lastWriteTime = key->lastWriteTime};
    // The deleted value moves into the record, so undoing can restore it with its name, type and
    // data; without a mark it is freed with the record.
    undo.value = key->TakeValueAt(position);
    undo.position = position;
    KeepLocked(std::move(undo));
    key->lastWriteTime = now;
    return STATUS_SUCCESS;
}

// The caller holds the lock. Records must be kept in the order of the changes, because RollBack
// relies on it.
void RegistryTree::KeepLocked(Undo undo) {
    if (marked_) undo_.push_back(std::move(undo));
}

const RegistryValue* RegistryTree::FindValueLocked(const RegistryKeyRef& key, std::u16string_view name) const {
    return key->FindValue(name);
}

const RegistryValue* RegistryTree::ValueAtLocked(const RegistryKeyRef& key, size_t index) const {
    return index < key->values.size() ? &key->values[index] : nullptr;
}

// Marks do not nest: a new one forgets the earlier records, and what was changed before it can no
// longer be rolled back.
void RegistryTree::Mark() {
    std::lock_guard guard(lock_);
    marked_ = true;
    undo_.clear();
}

// Goes from the newest record to the oldest, because each position is right only in the state just
// after its change. Say a value is added at 3 and then the one at 0 is deleted: the added one sits
// at 2 until the deletion is undone, and only then does taking out position 3 hit it. The mark
// stays set, so later changes are recorded afresh.
void RegistryTree::RollBack() {
    std::lock_guard guard(lock_);
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
        if (undo->kind == Undo::Kind::Root) {
            root_ = std::move(undo->key);
            ++generation_;
            // A root record has no key whose time could be restored, and its reference has just
            // been moved away.
            continue;
        }
        RegistryKey& key = *undo->key;
        switch (undo->kind) {
            case Undo::Kind::Subkey:
                key.RemoveLastSubkey();
                ++generation_;
                break;
            case Undo::Kind::ValueAdded: key.TakeValueAt(undo->position); break;
            case Undo::Kind::ValueChanged:
                // The name did not change, so the index stays as it is and only type and data go
                // back.
                key.values[undo->position].type = undo->value.type;
                key.values[undo->position].data = std::move(undo->value.data);
                break;
            case Undo::Kind::ValueDeleted: key.InsertValue(undo->position, std::move(undo->value)); break;
            case Undo::Kind::Root:
            // A rewrite with the same content needs only its time restored, below; root records
            // were dealt with above.
            case Undo::Kind::Rewritten: break;
        }
        key.lastWriteTime = undo->lastWriteTime;
    }
    undo_.clear();
}

// Counts records, not differences: a rewrite with the same content counts as one, and so does
// loading a whole file.
size_t RegistryTree::ChangesSinceMark() const {
    std::lock_guard guard(lock_);
    return undo_.size();
}

// Grows when keys drop out of the tree, through LoadText or a rollback of a load or of a new key.
// Making keys and changing values leave it alone.
uint64_t RegistryTree::Generation() const {
    std::lock_guard guard(lock_);
    return generation_;
}

void RegistryTree::FailWrites(const InjectedFailure& failure) {
    std::lock_guard guard(lock_);
    countedFailure_.Arm(failure);
}

// Adds to the earlier paths instead of replacing them; where several cover a key, the one added
// first gives the status. Paths are full ones, starting with \Registry, since they are compared
// with Path().
void RegistryTree::FailWritesUnder(std::u16string_view fullPath, NTSTATUS status) {
    std::lock_guard guard(lock_);
    pathFailures_.push_back({std::u16string(fullPath), status});
}

void RegistryTree::ClearWriteFailures() {
    std::lock_guard guard(lock_);
    countedFailure_.Clear();
    pathFailures_.clear();
}

// `childName` names the key about to be made below `target`, if any.
NTSTATUS RegistryTree::WriteAllowed(const RegistryKey& target, std::u16string_view childName) {
    if (!pathFailures_.empty()) {
        std::u16string path = target.Path();
        // The new key is not in the tree yet, so its name is added by hand; a failure set for
        // exactly that key then refuses its creation while its parent stays writable.
        if (!childName.empty()) path.append(u"\\").append(childName);
        for (const PathFailure& failure : pathFailures_)
            if (IsAtOrBelow(path, failure.path)) return failure.status;
    }
    return countedFailure_.Next();
}

}  // namespace kernel
