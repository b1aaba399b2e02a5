/*
 * Follows callback objects from creation to disposal: how names, references and permanence decide
 * how long one can be found, then how registration, notify and unregister behave together. Most
 * tests make an object through the fixture's Create, register plain functions with a context
 * pointer, notify, and compare what those functions wrote into state the test owns. Each test
 * takes back its registrations and references before it ends, and the fixture's destructor then
 * expects an empty leak report.
 */
#include "platform/kernel/callback_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel_fixture.h"
#include "platform/kernel/irql.h"

namespace kernel {
namespace {

class CallbackTest : public KernelTest {
protected:
    // Passes on the reference ExCreateCallback gave, so the test must drop it with
    // ObDereferenceObject. A status other than `expected` is recorded without ending the test.
    PCALLBACK_OBJECT Create(const char16_t* name, ULONG attributes, BOOLEAN create, BOOLEAN multiple,
                            NTSTATUS expected = STATUS_SUCCESS) {
        // Length is in bytes and leaves out the terminator: the 14 characters of \Callback\Skip
        // give 28.
        UNICODE_STRING text{.Length = static_cast<USHORT>(std::char_traits<char16_t>::length(name) * 2),
                            .MaximumLength = 0, .Buffer = const_cast<PWSTR>(name)};
        OBJECT_ATTRIBUTES attributesRecord;
        InitializeObjectAttributes(&attributesRecord, &text, attributes, nullptr, nullptr);
        PCALLBACK_OBJECT object = nullptr;
        EXPECT_EQ(ExCreateCallback(&object, &attributesRecord, create, multiple), expected);
        return object;
    }
};

// The defaulted equality lets a test compare a whole log at once, order included.
struct Call {
    int who;
    PVOID argument1;
    KIRQL irql;
    bool operator==(const Call&) const = default;
};
// Record's context is taken up by the number it checks, so it finds the log through this pointer.
// It must be set before any notify that reaches Record.
std::vector<Call>* gCalls = nullptr;

// Each number makes a distinct routine that expects the same number as its context, so Record<2>
// called with another registration's context fails.
template <int Who>
VOID Record(PVOID context, PVOID argument1, PVOID) {
    EXPECT_EQ(context, reinterpret_cast<PVOID>(Who));
    gCalls->push_back({Who, argument1, KeGetCurrentIrql()});
}

TEST_F(CallbackTest, OneNameOneObjectWhateverTheCase) {
    EXPECT_EQ(Create(u"\\Callback\\Missing", OBJ_CASE_INSENSITIVE, FALSE, TRUE, STATUS_OBJECT_NAME_NOT_FOUND), nullptr);
    PCALLBACK_OBJECT made = Create(u"\\Callback\\HalEvents", OBJ_CASE_INSENSITIVE, TRUE, TRUE);
    PCALLBACK_OBJECT opened = Create(u"\\CALLBACK\\halevents", OBJ_CASE_INSENSITIVE, FALSE, TRUE);
    EXPECT_EQ(made, opened);
    EXPECT_EQ(FindCallbackObject(machine, u"\\callback\\HALEVENTS"), made);
    // One reference from the create and one from the open; the lookup by FindCallbackObject added
    // none.
    EXPECT_EQ(machine.Get<ObjectManager>().References(made), 2);
    ObDereferenceObject(opened);
    ObDereferenceObject(made);
    EXPECT_EQ(FindCallbackObject(machine, u"\\Callback\\HalEvents"), nullptr) << "not permanent";

    PCALLBACK_OBJECT permanent = Create(u"\\Callback\\Kept", OBJ_PERMANENT | OBJ_CASE_INSENSITIVE, TRUE, TRUE);
    ObDereferenceObject(permanent);
    // No reference is left here, so only OBJ_PERMANENT keeps the name findable.
    EXPECT_EQ(FindCallbackObject(machine, u"\\Callback\\Kept"), permanent);
}

// A driver that names an object of its own at every start (an address in
// the name) and drops it at its stop leaves the namespace no larger.
TEST_F(CallbackTest, NamesOfGoneObjectsDoNotPileUp) {
    PCALLBACK_OBJECT kept = Create(u"\\Callback\\Kept", OBJ_PERMANENT | OBJ_CASE_INSENSITIVE, TRUE, TRUE);
    // The reference dropped is the only one, so each object is gone before the next name is made.
    for (const char16_t* name : {u"\\Callback\\Start1", u"\\Callback\\Start2", u"\\Callback\\Start3"})
        ObDereferenceObject(Create(name, OBJ_CASE_INSENSITIVE, TRUE, TRUE));
    EXPECT_EQ(CallbackNameCount(machine), 1u) << "only the kept object's name: a gone one's goes with it";
    ObDereferenceObject(kept);
    EXPECT_EQ(FindCallbackObject(machine, u"\\Callback\\Kept"), kept);
}

// Made temporary, a permanent object's name goes with its last reference;
// a second call, or one on a temporary object, changes nothing.
TEST_F(CallbackTest, ATemporaryObjectLosesItsNameWithItsLastReference) {
    PCALLBACK_OBJECT permanent = Create(u"\\Callback\\Owned", OBJ_PERMANENT | OBJ_CASE_INSENSITIVE, TRUE, TRUE);
    // The test's reference is still held, so neither call may remove the name yet; the dereference
    // below does.
    ObMakeTemporaryObject(permanent);
    ObMakeTemporaryObject(permanent);
    EXPECT_EQ(FindCallbackObject(machine, u"\\Callback\\Owned"), permanent) << "still referenced";
    ObDereferenceObject(permanent);
    EXPECT_EQ(FindCallbackObject(machine, u"\\Callback\\Owned"), nullptr);
}

// Five registrations, then four: more than a notify keeps in place, then as
// many as it does.
TEST_F(CallbackTest, NotifyCallsEveryRoutineInRegistrationOrderOnTheCallersThread) {
    std::vector<Call> calls;
    gCalls = &calls;
    PCALLBACK_OBJECT object = Create(u"\\Callback\\Order", OBJ_CASE_INSENSITIVE, TRUE, TRUE);
    // Registered as 2, 1, 3, 4, 5, so that calling in numeric order would not pass for
    // registration order.
    PVOID second = ExRegisterCallback(object, &Record<2>, reinterpret_cast<PVOID>(2));
    PVOID first = ExRegisterCallback(object, &Record<1>, reinterpret_cast<PVOID>(1));
    PVOID third = ExRegisterCallback(object, &Record<3>, reinterpret_cast<PVOID>(3));
    PVOID fourth = ExRegisterCallback(object, &Record<4>, reinterpret_cast<PVOID>(4));
    PVOID fifth = ExRegisterCallback(object, &Record<5>, reinterpret_cast<PVOID>(5));
    EXPECT_EQ(CallbackRegistrationCount(object), 5u);
    KIRQL old;
    // Record logs the IRQL it runs at, so the raised level shows up in the first five entries and
    // PASSIVE_LEVEL in the last four.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    ExNotifyCallback(object, &calls, nullptr);
    KeLowerIrql(old);
    // Takes out the second of five, so the next notify must close the gap and call 2, 3, 4, 5.
    ExUnregisterCallback(first);
    ExNotifyCallback(object, nullptr, nullptr);
    // The address of `calls` is only a recognisable argument that tells the first notify's entries
    // from the second's, which carry null.
    EXPECT_EQ(calls, (std::vector<Call>{{2, &calls, DISPATCH_LEVEL}, {1, &calls, DISPATCH_LEVEL},
                                        {3, &calls, DISPATCH_LEVEL}, {4, &calls, DISPATCH_LEVEL},
                                        {5, &calls, DISPATCH_LEVEL}, {2, nullptr, PASSIVE_LEVEL},
                                        {3, nullptr, PASSIVE_LEVEL}, {4, nullptr, PASSIVE_LEVEL},
                                        {5, nullptr, PASSIVE_LEVEL}}));
    for (PVOID registration : {second, third, fourth, fifth}) ExUnregisterCallback(registration);
    ObDereferenceObject(object);
    // `calls` is a local, so the global must not keep pointing at it.
    gCalls = nullptr;
}

// A routine may unregister a registration the same notify has yet to call:
// the unregister returns at once and that routine is not called.
struct Unregistering {
    // Known only once the second registration is made, so it is filled in after the first routine
    // already has this state as its context.
    PVOID later = nullptr;
    int laterCalls = 0;
};

VOID UnregisterTheLaterOne(PVOID context, PVOID, PVOID) {
    auto* state = static_cast<Unregistering*>(context);
    ExUnregisterCallback(state->later);
}

VOID CountLaterCall(PVOID context, PVOID, PVOID) { ++static_cast<Unregistering*>(context)->laterCalls; }

TEST_F(CallbackTest, ARoutineUnregisteringALaterOneSkipsIt) {
    Unregistering state;
    PCALLBACK_OBJECT object = Create(u"\\Callback\\Skip", 0, TRUE, TRUE);
    PVOID earlier = ExRegisterCallback(object, &UnregisterTheLaterOne, &state);
    state.later = ExRegisterCallback(object, &CountLaterCall, &state);
    ExNotifyCallback(object, nullptr, nullptr);
    EXPECT_EQ(state.laterCalls, 0);
    // Only the earlier registration is left, which is why it alone is unregistered below.
    EXPECT_EQ(CallbackRegistrationCount(object), 1u);
    ExUnregisterCallback(earlier);
    ObDereferenceObject(object);
}

TEST_F(CallbackTest, SingleRegistrationObjectRefusesASecond) {
    PCALLBACK_OBJECT object = Create(u"\\Callback\\Single", 0, TRUE, FALSE);
    // The null context would fail Record's check, but this object is never notified.
    PVOID registration = ExRegisterCallback(object, &Record<1>, nullptr);
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(ExRegisterCallback(object, &Record<2>, nullptr), nullptr);
    ExUnregisterCallback(registration);
    ObDereferenceObject(object);
}

// A handshake with a routine held in mid-call: `entered` says it is running, `release` lets it go
// on, and `returned` is set as its last act.
struct Blocking {
    KEVENT entered;
    KEVENT release;
    bool returned = false;
};

VOID BlockUntilReleased(PVOID context, PVOID, PVOID) {
    auto* blocking = static_cast<Blocking*>(context);
    KeSetEvent(&blocking->entered, IO_NO_INCREMENT, FALSE);
    KeWaitForSingleObject(&blocking->release, Executive, KernelMode, FALSE, nullptr);
    blocking->returned = true;
}

// One thread sits inside the routine while a second unregisters it; the unregister may return only
// after the routine has finished.
TEST_F(CallbackTest, UnregisterWaitsForTheRunningRoutine) {
    Blocking blocking;
    KeInitializeEvent(&blocking.entered, NotificationEvent, FALSE);
    KeInitializeEvent(&blocking.release, NotificationEvent, FALSE);
    PCALLBACK_OBJECT object = Create(u"\\Callback\\Busy", 0, TRUE, TRUE);
    PVOID registration = ExRegisterCallback(object, &BlockUntilReleased, &blocking);
    PKTHREAD notifier = StartThread([&] { ExNotifyCallback(object, nullptr, nullptr); });
    // Without this wait the unregister could come before the notify had reached the routine, and
    // there would be nothing to wait for.
    KeWaitForSingleObject(&blocking.entered, Executive, KernelMode, FALSE, nullptr);
    bool unregistered = false, returnedFirst = false;
    PKTHREAD unregisterer = StartThread([&] {
        ExUnregisterCallback(registration);
        returnedFirst = blocking.returned;
        unregistered = true;
    });
    // The count of 0 below holds only once the second thread is inside ExUnregisterCallback, so
    // that thread must get to run first.
    clock.Settle();
    EXPECT_FALSE(unregistered);
    // The registration leaves the count at once, although the unregister is still waiting.
    EXPECT_EQ(CallbackRegistrationCount(object), 0u);
    // Must come before the joins: both threads are held up until the routine returns.
    KeSetEvent(&blocking.release, IO_NO_INCREMENT, FALSE);
    Join(unregisterer);
    Join(notifier);
    EXPECT_TRUE(returnedFirst);
    ObDereferenceObject(object);
}

TEST(CallbackDeathTest, UnregisterFromItsOwnRoutineFailsLoudly) {
    // This style runs the test anew in a child process, which builds its own machine and
    // registration before it dies.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Machine machine;
    MachineScope scope(machine);
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, nullptr, 0, nullptr, nullptr);
    PCALLBACK_OBJECT object;
    ASSERT_EQ(ExCreateCallback(&object, &attributes, TRUE, TRUE), STATUS_SUCCESS);
    // Static, so that the lambda can use it without a capture; one with a capture would not
    // convert to a plain function pointer.
    static PVOID registration;
    registration = ExRegisterCallback(object, [](PVOID, PVOID, PVOID) { ExUnregisterCallback(registration); }, nullptr);
    EXPECT_DEATH(ExNotifyCallback(object, nullptr, nullptr), "would wait for ever");
    // The death took place in the child, so the registration and the reference still exist here.
    ExUnregisterCallback(registration);
    ObDereferenceObject(object);
}

}  // namespace
}  // namespace kernel
