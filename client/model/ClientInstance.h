#pragma once
// The client runs once per user. A second start asks the running client to
// bring its window up and tells the operator, in a window, why nothing else
// opens; a guard that cannot be used lets the client run all the same.
#include <QString>

class TModalQuestions;
class TSingleInstance;

namespace ClientInstance {

// What a second start tells the operator.
extern const QString AlreadyRunningText;

// True when this start is to run. False when another start of the user runs:
// its window WindowName was asked up and the operator told through Questions.
bool Acquire(TSingleInstance& Instance, const QString& WindowName, TModalQuestions& Questions);

} // namespace ClientInstance
