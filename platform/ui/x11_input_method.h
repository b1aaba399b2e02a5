#pragma once
// X's own input method for the presenter's keys: the locale's dead keys
// and compose sequences (Xlib's local method), or the input-method server
// the user runs (XMODIFIERS "@im=NAME"). Xlib is included only by the
// presenter's files, compiled apart from the Windows-named files.
//
// A server comes and goes while the program runs (it starts after the
// program, it is restarted, it crashes): its going frees the method's
// handles inside Xlib, so they are dropped unused and keys go on through
// the local method until a server is there again, which is then used from
// the next key. A server that stops answering with a call of ours waiting
// on it is given up after a while (at once when the program ends): see
// X11MethodWatch. Once the X connection broke (a watched one, see
// x11_connections.h) the method is let go untouched: Xlib's wait for a
// server's answer on a dead connection would never end.
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ui {

// Keeps a call into the method's server from waiting for ever. Xlib waits
// for a server's answer without a time limit (a server stopped, or killed
// while it held a key, never answers); it waits for any message of the
// method's protocol, and one that carries nothing ends its wait as a
// failed read. A thread of the watch's own sends such a message when a
// call has waited longer than the watch allows, and the method is then
// given up. A connection that breaks under a call (a watched one, see
// x11_connections.h) gets such messages in its own queue at once: nothing
// reaches it through the X server any more. Made on the presenter's
// starting thread; Hurry from any thread.
class X11MethodWatch {
public:
    // How long a call may wait for the server while the program runs.
    static constexpr std::chrono::milliseconds kPatience{2000};

    X11MethodWatch();
    ~X11MethodWatch();
    X11MethodWatch(const X11MethodWatch&) = delete;
    X11MethodWatch& operator=(const X11MethodWatch&) = delete;

    // The program ends: a call that waits, or will, is ended at once.
    void Hurry();

    // Where the message that ends a wait goes: a window the connection
    // made, with the atoms of the message, read on the connection's thread.
    struct Wake {
        ::Display* display = nullptr;  // the waiting connection
        std::string server;            // the display's name
        ::Window window = 0;
        Atom protocol = 0;  // the method's protocol messages
        Atom nothing = 0;   // a property never set
        Atom connect = 0;   // the server's first answer
    };
    // A call that may wait for the server, on the connection's thread.
    // Null watch: not watched.
    class Call {
    public:
        Call(X11MethodWatch* watch, const Wake& wake);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        X11MethodWatch* watch_;
    };
    // Whether a call was ended since the last ask (and forgets it).
    bool TakeEnded() { return ended_.exchange(false); }

private:
    void Run();
    void SendEnd();  // under lock_

    std::mutex lock_;
    std::condition_variable changed_;
    bool stopping_ = false;                  // lock_
    bool hurried_ = false;                   // lock_
    Wake wake_;                              // lock_: the last call's
    bool waiting_ = false;                   // lock_: a call is under way
    xcb_connection_t* own_ = nullptr;        // the thread's connection, opened as it first sends
    std::chrono::steady_clock::time_point since_;  // lock_: when the call began
    std::atomic<bool> ended_{false};
    std::thread thread_;  // made by the first call, on the connection's thread
};

class X11InputMethod {
public:
    // Opens the method on the calling thread, which must be the only one
    // using the connection then. Xlib reads the method's locale (its compose
    // table, its text encoding) from the program's locale as it opens:
    // where that is not a UTF-8 one (unset, C), a UTF-8 locale stands in,
    // for the opening alone; the program's locale is as it was after.
    // Null where X has no method for any of them. `watch` (may be null)
    // keeps the server's calls from waiting for ever.
    static std::unique_ptr<X11InputMethod> Open(::Display* display,
                                                std::shared_ptr<X11MethodWatch> watch = nullptr);
    ~X11InputMethod();
    X11InputMethod(const X11InputMethod&) = delete;
    X11InputMethod& operator=(const X11InputMethod&) = delete;

    // Whether a server composes (its commits are an input method's
    // results), not Xlib's own compose table (whose are typed characters).
    bool FromServer() const { return fromServer_; }
    // The context of the window's keys, made on its first key and given
    // the method's focus; null where the method made none.
    XIC FocusOn(::Window window);
    // The window is gone: its context goes with it.
    void Forget(::Window window);
    // Every event other than a key passes here: the method's own messages,
    // its server's going and coming among them. True: the method took it.
    bool FilterEvent(XEvent& event);
    // A key through the window's context: `taken` when the method keeps it
    // (a dead key, a key of a composition); `context` is the one to read
    // the key through, which is another than before when the method
    // changed meanwhile (null: none).
    struct FilteredKey {
        bool taken = false;
        XIC context = nullptr;
    };
    FilteredKey FilterKey(XEvent& event);

    // The window's context as it stands, the method's focus left where it
    // is; null for none.
    XIC ContextOf(::Window window) const;
    // The window the method types in (0: none).
    ::Window Focused() const { return focused_; }
    // The keyboard left the window: the method no longer types there.
    void KeyboardLeft(::Window window);
    // Ends the window's open composition: the method's context starts
    // afresh. Some servers hand back what was composed (returned here),
    // others commit it as they would a key's result, afterwards.
    std::u32string Complete(::Window window);
    // Where the person types in the window (the caret's foot, in the
    // window's coordinates): a server that draws the composition itself
    // shows it there. Kept for a context made later. `again`: told to the
    // server even if unchanged (the window moved: a server keeps the spot
    // as a point of the screen).
    void PlaceSpot(::Window window, XPoint spot, bool again = false);
    // The style of the window's context (0: none yet, or none made).
    XIMStyle StyleOf(::Window window) const;

private:
    // The window's context of a server given up; null for none.
    XIC GivenUpContextOf(::Window window) const;
    // A context for the window in the best style the method takes.
    XIC Create(::Window window);
    X11InputMethod(::Display* display, std::shared_ptr<X11MethodWatch> watch);

    // Opens the server named by XMODIFIERS, else the locale's own method;
    // false for none. Under a UTF-8 character locale.
    bool OpenEither();
    bool OpenServer();
    bool OpenLocal();
    // Asks Xlib to say when a server named by XMODIFIERS starts.
    void AwaitServer();
    void StopAwaitingServer();
    // After a call that may have run the method's callbacks: a server gone
    // is let go, one that came is taken up, a stuck one given up.
    void Settle();
    bool Unsettled() const;
    // Drops the method's contexts and the method: `freed` when Xlib freed
    // them already (the server went away); else closed, or given up when
    // the server does not answer meanwhile.
    void Drop(bool freed);
    // Gives up a server that does not answer: its handles are never used
    // again, nor closed (Xlib frees them if the server goes).
    void GiveUp();
    // Holds no handle of the method any more: its contexts, styles and the
    // spots sent to it are forgotten, untouched.
    void ForgetAll();
    // True once the connection broke: every handle was let go untouched,
    // and nothing is opened again.
    bool Abandoned();

    static void ServerGone(XIM method, XPointer self, XPointer);
    static void ServerCame(::Display*, XPointer self, XPointer);

    ::Display* display_;
    std::shared_ptr<X11MethodWatch> watch_;
    X11MethodWatch::Wake wake_;  // where the watch's messages go
    XIM method_ = nullptr;   // null: none (between a server's going and the local one's opening)
    bool fromServer_ = false;
    XFontSet fonts_ = nullptr;  // the composition's fonts, where a server draws it over the spot; may be null
    std::map<::Window, XIMStyle> styles_;    // each context's style
    std::map<::Window, XPoint> spots_;       // where each window's person types
    std::map<::Window, XPoint> spotsSent_;   // as each context's server last heard it
    std::map<::Window, XIC> contexts_;
    ::Window focused_ = 0;
    std::string modifiers_;      // XMODIFIERS as the program started
    bool serverNamed_ = false;   // they name a server
    bool awaiting_ = false;      // the instantiate callback is registered
    bool awaitRefused_ = false;  // Xlib would not register it
    bool noLocal_ = false;       // the local method would not open
    bool serverCame_ = false;    // from the callback: a server is there to take up
    bool serverWent_ = false;    // from the callback: the method's handles are freed
    // The methods of servers given up, until Xlib frees them as their
    // server goes.
    std::vector<XIM> givenUp_;
    // The contexts of the servers given up while they answered, by window:
    // what such a server commits once it answers again is read through the
    // context it committed to (Xlib keeps it until the server goes).
    std::map<XIM, std::map<::Window, XIC>> givenUpContexts_;
};

// The styles a context is tried in, of those the method offers, best
// first: the composition drawn by the server at the caret (over the spot),
// else in a window of its own, or nowhere; then the styles that want the
// client's drawing (given callbacks that draw nothing, or an area), so that
// a method offering only those still types. Empty for none.
std::vector<XIMStyle> X11StylesToTry(const XIMStyle* offered, int count);

// Whether the server named by XMODIFIERS ("@im=NAME") runs on the display:
// its "@server=NAME" atom is in the root window's XIM_SERVERS and has an
// owner, as Xlib asks before it speaks to one. False without a name.
bool X11InputMethodServerRuns(::Display* display, const char* modifiers);

}  // namespace ui
