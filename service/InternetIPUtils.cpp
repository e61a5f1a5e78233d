/*
 * Fetches a web page through an HTTP client and picks the first dotted IPv4 address out of its
 * text. GetInternetIP creates a TInternetIPLookup that belongs to the context object; its client
 * ends in Done or Failed, and both go through Finish, which schedules the lookup's deletion and
 * hands the result to the callback. GetInternetIPAddress wraps the same path and drops the Found
 * flag. ExtractIPAddress only scans text, so it needs neither network nor event loop.
 */
#include "service/InternetIPUtils.h"

#include "core/DebugUtils.h"
#include "core/ProtocolUtils.h"
#include "service/HTTPClientUtils.h"

#include <QCoreApplication>
#include <QObject>

#include <array>

namespace {

bool DebugSwitch(int Index)
{
    // Without a DebugManager the switch counts as off.
    return DebugManager && DebugManager->DisplayMessage(Index);
}

void Report(int Switch, TProtocolType Type, const QByteArray& Text)
{
    if (DebugSwitch(Switch) && ProtocolManager)
        ProtocolManager->SendToMainThread(Type, Text);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Four parts of decimal digits, each 0..255 (leading zeros allowed), to the
// normalised dotted text.
bool NormalisedAddress(const std::array<QByteArray, 4>& Parts, QByteArray& Address)
{
    QByteArray text;
    for (const QByteArray& part : Parts) {
        if (part.isEmpty())
            return false;
        int value = 0;
        for (char c : part) {
            value = value * 10 + (c - '0');
            // Checked after each digit, so value never exceeds 2559 and a very long run of digits
            // cannot overflow the int.
            if (value > 255)
                return false;
        }
        if (!text.isEmpty())
            text += '.';
        text += QByteArray::number(value);
    }
    // Address is written only when all four parts hold; ExtractIPAddress relies on this to leave
    // it empty after a failure.
    Address = text;
    return true;
}

// One lookup: holds the client for one request and frees itself at the end.
class TInternetIPLookup : public QObject
{
public:
    TInternetIPLookup(QObject* Parent, const QByteArray& URL, InternetIPUtils::TOnInternetIP OnDone,
                      int Timeout)
        : QObject(Parent), FClient(false, URL), FOnDone(std::move(OnDone))
    {
        FClient.SetTimeout(Timeout);
        // Offline the lookup fails at every start: that is told as a warning
        // in words, not as the client's bare error number.
        FClient.ActiveClient()->ReportErrors = false;
        // Capturing this is sound because FClient is a member and cannot outlive the lookup.
        FClient.OnGetResponseData = [this](QObject*, const QByteArray& Data) { Done(Data); };
        FClient.OnGetResponseError = [this](QObject*, int) { Failed(); };
    }

    void Start()
    {
        FClient.PrepareConnection();
        FClient.Get();
    }

private:
    void Done(const QByteArray& Page)
    {
        QByteArray address;
        const bool found = InternetIPUtils::ExtractIPAddress(Page, address);
        if (found)
            Report(200, ptInfoDetail, "IP-Adresse im Internet ist " + address);
        else
            Report(201, ptError, "IP-Adresse konnte nicht ermittelt werden!");
        Finish(found, address);
    }

    void Failed()
    {
        // Unlike the messages of Done, this warning depends on no debug switch.
        if (ProtocolManager)
            ProtocolManager->SendToMainThread(ptWarning,
                                              QStringLiteral("GetInternetIP... IP-Adresse im Internet nicht "
                                                             "ermittelt: ") +
                                                  FClient.ActiveClient()->ErrorText);
        Finish(false, {});
    }

    void Finish(bool Found, const QByteArray& Address)
    {
        // Finish runs inside a callback of FClient, which is part of this object. An immediate
        // delete would destroy the client while its own code is still on the call stack.
        deleteLater();
        // Last step: the caller may free its context, and this lookup with it.
        const InternetIPUtils::TOnInternetIP onDone = std::move(FOnDone);
        if (onDone)
            onDone(Found, Address);
    }

    TAnyHTTPClient FClient;
    InternetIPUtils::TOnInternetIP FOnDone;
};

} // namespace

namespace InternetIPUtils {

void GetInternetIP(QObject* Context, const QByteArray& aURL, bool ShowProtocol, TOnInternetIP OnDone,
                   int Timeout)
{
    Q_UNUSED(ShowProtocol);
    Report(205, ptDebug, "GetInternetIP...");
    const QByteArray url = aURL.isEmpty() ? QByteArray(DefaultPage) : aURL;
    // The parent ends the lookup early if it is destroyed first; otherwise Finish does, so nobody
    // has to keep the pointer.
    auto* lookup = new TInternetIPLookup(Context ? Context : QCoreApplication::instance(), url,
                                         std::move(OnDone), Timeout);
    lookup->Start();
}

void GetInternetIPAddress(QObject* Context, const QByteArray& aURL, bool ShowProtocol,
                          TOnInternetIPAddress OnDone, int Timeout)
{
    GetInternetIP(
        Context, aURL, ShowProtocol,
        [OnDone = std::move(OnDone)](bool, const QByteArray& Address) {
            // The wrapping lambda is never an empty function, so the check in Finish does not
            // cover an empty OnDone here.
            if (OnDone)
                OnDone(Address);
        },
        Timeout);
}

bool ExtractIPAddress(const QByteArray& Text, QByteArray& Address)
{
    Address.clear();
    std::array<QByteArray, 4> parts;
    int part = 0;
    bool inCandidate = false;
    for (char c : Text) {
        if (!inCandidate) {
            if (IsDigit(c)) {
                inCandidate = true;
                // Clears the digits of a rejected candidate, which would otherwise run into the
                // new one.
                parts = {};
                part = 0;
                parts[0] += c;
            }
            continue;
        }
        if (IsDigit(c)) {
            parts[std::size_t(part)] += c;
        } else if (c == '.') {
            // A fifth part: a version number or the like, not an address.
            if (part == 3)
                inCandidate = false;
            else
                ++part;
        } else {
            inCandidate = false;
            if (NormalisedAddress(parts, Address))
                return true;
        }
    }
    // An address may end the text (a plain-text answer often does).
    return inCandidate && NormalisedAddress(parts, Address);
}

} // namespace InternetIPUtils
