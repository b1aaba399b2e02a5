#pragma once
// The handlers that exist now, by address. A message may carry a handler's
// address and arrive after the handler is gone: the address is followed
// only once it is found here. Every handler of the shell joins as it is
// made and leaves as it goes; any thread.
class IHandler;

void AddLiveHandler(const IHandler* handler);
void RemoveLiveHandler(const IHandler* handler);
// Compares addresses only: `address` may name an object that is gone.
bool IsLiveHandler(const void* address);
