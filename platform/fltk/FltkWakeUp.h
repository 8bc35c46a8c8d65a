// Waking FLTK's event loop. A timer, a paint or a call from a timer's handler cannot end the
// wait that FLTK began before it: the loop would sleep until the next event. A pipe that the
// loop watches ends that wait at once.
#pragma once

// Makes the pipe and has the event loop watch it (once; later calls do nothing). Without a pipe
// (the system refused one) WakeEventLoop does nothing.
void StartWakeUps();
// Stops watching and closes the pipe.
void StopWakeUps();
// Makes the event loop return from its wait, to look at what changed.
void WakeEventLoop();
