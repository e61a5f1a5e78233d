#pragma once
// Texts and file lists on the system clipboard. Files travel as file URLs
// ("text/uri-list"), which file managers paste, with their paths as text.
#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>

namespace ClipboardUtils {

// Puts the text on the clipboard. Never fails to the caller: without a
// clipboard it sounds the beep and writes "SetClipboardText... " with the reason
// to the protocol.
void SetClipboardText(const QString& Text);
QString ClipboardText();

// Puts the bytes on the clipboard under the format (a MIME type such as
// "application/x-quorvex-row"), replacing what it held; false without a
// clipboard or a format.
bool PutInClipboard(const QString& Format, const QByteArray& Data);

// The names are split at line breaks (CR, LF or both); empty lines are left out.
void SetFiles(const QString& Files);
// The local files on the clipboard, empty when it holds none.
QStringList GetFiles();

// Watches the clipboard: between Initialisize and UnInitialisize every
// change of the clipboard's content is told by Changed. Initialisize again
// while watching changes nothing.
class TClipboardManager : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void Initialisize();
    void UnInitialisize();
    bool Watching() const { return bool(FWatch); }
    // Nothing: the clipboard holds only what the other operations put there.
    void PutOwnData(const QString& Format, const QString& Data);

signals:
    void Changed();

private:
    QMetaObject::Connection FWatch;
};

} // namespace ClipboardUtils
