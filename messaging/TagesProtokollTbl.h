#pragma once
// The service's trace log as one text, sent to clients on request. One global
// instance, TagesProtokoll.
#include "persistence/StreamClasses.h"

class TTagesProtokoll : public TStreamableClass
{
    QUORVEX_CLASS(TTagesProtokoll, TStreamableClass);

public:
    // Text := the whole trace log.
    void Update();

    QByteArray Text;
};

extern TTagesProtokoll* TagesProtokoll;
