#pragma once
// Removes every queued mouse message (0x200..0x20E) of the calling thread.
void DiscardQueuedMouseMessages();
