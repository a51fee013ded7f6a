#pragma once

#include <QStringList>

#include <functional>

// What a later start of Velor hands over the single-instance socket: sign-in callback links
// first go to the waiting web sign-in; the running Velor then comes to the front.
namespace ForwardedArguments {

// Routes each argument (WebAuthCallbackRouter) and then calls `bringToFront`. Arguments are
// never logged: a callback link carries a session or a ticket.
void handle(const QStringList &arguments, const std::function<void()> &bringToFront);

// Overwrites the program's own argument strings after they were read, so the process table no
// longer shows a callback link while this start hands it over.
void hideFromProcessTable(int argc, char *argv[]);

} // namespace ForwardedArguments
