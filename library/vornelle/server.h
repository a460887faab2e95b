// The in-process server: the count of live objects behind DllCanUnloadNow (the entry points
// themselves are the platform's, automation/inproc_server.h).
#pragma once

namespace corvane {

void ServerObjectCreated();
void ServerObjectDestroyed();
long ServerObjectCount();

}  // namespace corvane
