#pragma once

#include <functional>

// Who waits for the program's connection: a Transaction holds it until it ends, and work that could not
// begin meanwhile (live events during a download) goes on as soon as it does.
namespace Database {

// True while a Transaction is open on the program's connection: another one cannot begin until it ends.
bool inTransaction();
// Runs `hook` each time a Transaction ends (committed or rolled back); an empty hook removes the owner's.
void setTransactionEndHook(const void* owner, std::function<void()> hook);

} // namespace Database
