#pragma once
// The reason a socket failed, in the operator's words: the lists show why an
// order waits ("Partner nicht erreichbar: Verbindung abgelehnt"), and Qt's
// own texts are English whatever translations are loaded.
#include <QAbstractSocket>
#include <QString>

namespace SocketErrorTexts {

// The German text of a socket error; every error of Qt's has one.
QString German(QAbstractSocket::SocketError Error);

} // namespace SocketErrorTexts
