#pragma once
// Scheduling priority of the calling thread: long work aside from the
// drawing (plans worked out for a picture) runs below the program's other
// threads, so that the drawing thread keeps its pace on a busy machine.

namespace platform {

// Lowers the calling thread's priority below that of the thread that
// started it (on Linux: a nice value 10 higher, at most 19).
void LowerThreadPriority();
// The calling thread's nice value (0 where there is none).
int ThreadNiceValue();

} // namespace platform
