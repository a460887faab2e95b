// The in-process server: object and lock counts behind DllCanUnloadNow.
#pragma once

namespace corvane {

void ServerObjectCreated();
void ServerObjectDestroyed();
long ServerObjectCount();

}  // namespace corvane
